// CGetNewToolsJov: the "Get New Tools!" entry at the end of the tool lists.
#pragma once

#include "jovixserv/engine/tools/FixedJov.h"

class CGetNewToolsJov : public CFixedJov {
public:
    std::string GetName() override { return "Get New Tools!"; }
    std::string GetKey() override { return "Temp_DownloadingJov"; }
    int GetType() override { return JOV_GET_NEW_TOOLS; }
    std::string GetCaption() override { return "Get New Tools!"; }
    std::string GetDescription() override { return "Get New Tools!"; }
};
