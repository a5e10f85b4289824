/*
 * Holds a copy of a LOGBRUSH as a GDI object, so that a device context can ask its style and
 * colour.
 */
#pragma once

#include "platform/gdi/GdiObject.h"

namespace platform {

class BrushObject : public GdiObject {
public:
    explicit BrushObject(const LOGBRUSH& brush) : m_brush(brush) {}
    UINT Kind() const override { return OBJ_BRUSH; }
    const LOGBRUSH& Brush() const { return m_brush; }
    bool IsNull() const { return m_brush.lbStyle == BS_NULL; }

private:
    LOGBRUSH m_brush;
};

}  // namespace platform
