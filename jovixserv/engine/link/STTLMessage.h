// Stop the running tool ("STTL") and its answer ("STTL OK", "STTL FAIL").
#pragma once

#include "jovixserv/engine/link/DidiMessage.h"

class CSTTLMessage : public CDidiMessage {
public:
    explicit CSTTLMessage(bool response) : CDidiMessage(DIDI_MESSAGE_STTL, response) {}

    int Serialize(char* out) override;
};
