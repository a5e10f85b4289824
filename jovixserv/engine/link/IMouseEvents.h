// The preview window's mouse reports to the peer link.
#pragma once

#include "platform/com/Unknown.h"

inline constexpr IID IID_IMouseEvents = {
    0xB5E74735, 0xC44B, 0x4A6B, {0x85, 0x92, 0xA5, 0xAD, 0xB2, 0x9E, 0x38, 0x73}};

struct IMouseEvents : public IUnknown {
    // A pointer position on the picture; flags 0x100 while the left button is down.
    virtual HRESULT STDMETHODCALLTYPE OnMouseEvent(int x, int y, int flags) = 0;

protected:
    ~IMouseEvents() = default;
};
