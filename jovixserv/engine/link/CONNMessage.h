// Connection request ("CONN") and its answer ("CONN OK").
#pragma once

#include "jovixserv/engine/link/DidiMessage.h"

class CCONNMessage : public CDidiMessage {
public:
    explicit CCONNMessage(bool response) : CDidiMessage(DIDI_MESSAGE_CONN, response) {}

    int Serialize(char* out) override;
};
