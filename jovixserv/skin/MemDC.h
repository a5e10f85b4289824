// An off-screen device context standing for a rectangle of a target context: drawing
// goes into a compatible bitmap, copied back to the target when the object goes.
#pragma once

#include "platform/afx/Bitmap.h"
#include "platform/afx/Dc.h"

class CMemDC : public CDC {
public:
    CMemDC(CDC* target, const RECT& rect);
    ~CMemDC() override;

private:
    CBitmap m_bitmap;
    HGDIOBJ m_oldBitmap = nullptr;
    CDC* m_target;
    RECT m_rect;
};
