/*
 * Keeps a copy of a LOGPEN as a GDI object that identifies itself as OBJ_PEN.
 */
#pragma once

#include "platform/gdi/GdiObject.h"

namespace platform {

class PenObject : public GdiObject {
public:
    explicit PenObject(const LOGPEN& pen) : m_pen(pen) {}
    UINT Kind() const override { return OBJ_PEN; }
    const LOGPEN& Pen() const { return m_pen; }
    // The mask drops the end cap, join and type bits.
    int Style() const { return static_cast<int>(m_pen.lopnStyle) & PS_STYLE_MASK; }

private:
    LOGPEN m_pen;
};

}  // namespace platform
