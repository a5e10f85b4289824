#pragma once

#include <optional>

#include "platform/gdi/GdiObject.h"
#include "platform/gdi/Region.h"

namespace platform {

class RegionObject : public GdiObject {
public:
    explicit RegionObject(Region region = {}) : m_region(std::move(region)) {}
    UINT Kind() const override { return OBJ_REGION; }
    Region& Get() { return m_region; }
    const Region& Get() const { return m_region; }

private:
    Region m_region;
};

// A copy of the region behind a handle (for the window layer, which keeps window regions).
std::optional<Region> RegionOfHandle(HRGN handle);

}  // namespace platform
