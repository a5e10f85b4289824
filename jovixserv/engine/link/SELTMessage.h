// Tool selection: a request carries the tool's name as the parameter "N" ("SELT Nname"),
// an answer "OK" or "REJ" as "Response".
#pragma once

#include "jovixserv/engine/link/DidiMessage.h"

class CSELTMessage : public CDidiMessage {
public:
    explicit CSELTMessage(bool response) : CDidiMessage(DIDI_MESSAGE_SELT, response) {}

    int Serialize(char* out) override;
};
