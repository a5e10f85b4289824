// The sender's link status: "STAT CN", "STAT RUN" or "STAT ERR" (never an answer).
#pragma once

#include "jovixserv/engine/link/DidiMessage.h"

class CSTATMessage : public CDidiMessage {
public:
    explicit CSTATMessage(bool response) : CDidiMessage(DIDI_MESSAGE_STAT, response) {}

    int Serialize(char* out) override;
};
