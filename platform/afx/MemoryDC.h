// Double buffering for one paint: drawing goes into an off-screen bitmap that covers `area`
// (coordinates of the target), with the same coordinates as the target, and the destructor
// copies it to the target in one blit. When no bitmap can be made for the area (empty, or
// larger than a surface may be), drawing goes straight to the target instead.
//
// The bitmap is a 32-bit top-down DIB section, so a caller that draws many single pixels
// may write them itself: Bits() is the pixel of the area's top-left corner, each pixel a
// 32-bit word 0x00RRGGBB, rows Stride() bytes apart.
#pragma once

#include "platform/afx/Dc.h"

class CMemoryDC : public CDC {
public:
    CMemoryDC(HDC target, const RECT& area);
    ~CMemoryDC() override;

    // True while drawing goes to the off-screen bitmap.
    bool Buffered() const { return m_bitmap != nullptr; }
    // The buffer's pixels (null when drawing goes straight to the target) and row length.
    BYTE* Bits() const { return m_bits; }
    int Stride() const { return (m_area.right - m_area.left) * 4; }

private:
    HDC m_target;
    RECT m_area;
    HBITMAP m_bitmap = nullptr;
    BYTE* m_bits = nullptr;
    HGDIOBJ m_oldBitmap = nullptr;
};
