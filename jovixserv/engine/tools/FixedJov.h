// CFixedJov: the common answers of the fixed entries of the tool lists ("Back", the
// connecting entry, "Get New Tools!"): no record, no folder or icon, never enabled or
// active; SetActive answers S_FALSE and changes nothing.
#pragma once

#include "jovixserv/engine/tools/JovItem.h"

class CFixedJov : public CJovItem {
public:
    bool IsActive() override { return false; }
    std::string GetFolder() override { return {}; }
    std::string GetIconPath() override { return {}; }
    bool IsEnabled() override { return false; }
    HRESULT SetActive(bool) override { return S_FALSE; }

protected:
    CFixedJov() = default;
};
