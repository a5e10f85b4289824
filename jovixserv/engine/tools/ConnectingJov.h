// CConnectingJov: the entry shown while the catalogue is being fetched.
#pragma once

#include "jovixserv/engine/tools/FixedJov.h"

class CConnectingJov : public CFixedJov {
public:
    std::string GetName() override { return "Dezodu Connecting"; }
    std::string GetKey() override { return "Temp_ConnectingJov"; }
    int GetType() override { return JOV_CONNECTING; }
    std::string GetCaption() override { return "Dezodu Connecting"; }
    std::string GetDescription() override { return "Connecting to Dezodu server"; }
};
