// Double buffering for one paint: drawing goes into an off-screen bitmap that covers `area`
// (coordinates of the target), with the same coordinates as the target, and the destructor
// copies it to the target in one blit. When no bitmap can be made for the area (empty, or
// larger than a surface may be), drawing goes straight to the target instead.
#pragma once

#include "platform/afx/Dc.h"

class CMemoryDC : public CDC {
public:
    CMemoryDC(HDC target, const RECT& area);
    ~CMemoryDC() override;

    // True while drawing goes to the off-screen bitmap.
    bool Buffered() const { return m_bitmap != nullptr; }

private:
    HDC m_target;
    RECT m_area;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_oldBitmap = nullptr;
};
