// A bitmap: its pixel surface and, for a DIB section, the header it was made from.
#pragma once

#include <memory>

#include "platform/gdi/GdiObject.h"
#include "platform/gdi/Surface.h"

namespace platform {

class BitmapObject : public GdiObject {
public:
    explicit BitmapObject(std::shared_ptr<Surface> surface, bool dibSection = false)
        : m_surface(std::move(surface)), m_dibSection(dibSection) {}
    UINT Kind() const override { return OBJ_BITMAP; }
    const std::shared_ptr<Surface>& GetSurface() const { return m_surface; }
    bool IsDibSection() const { return m_dibSection; }

private:
    std::shared_ptr<Surface> m_surface;
    bool m_dibSection;
};

}  // namespace platform
