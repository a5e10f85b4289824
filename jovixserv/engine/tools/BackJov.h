// CBackJov: the "Back" entry that leads back to the main menu.
#pragma once

#include "jovixserv/engine/tools/FixedJov.h"

class CBackJov : public CFixedJov {
public:
    std::string GetName() override { return "Back"; }
    std::string GetKey() override { return "Temp_BackJov"; }
    int GetType() override { return JOV_BACK; }
    std::string GetCaption() override { return "Back"; }
    std::string GetDescription() override { return "Back to Dezodu menu"; }
};
