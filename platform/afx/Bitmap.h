// A bitmap object that deletes its bitmap with it. UI thread only.
#pragma once

#include "platform/gdi/Gdi.h"

class CDC;

class CBitmap {
public:
    CBitmap() = default;
    ~CBitmap() { DeleteObject(); }
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
    BOOL DeleteObject();
    operator HBITMAP() const { return m_hObject; }

    HBITMAP m_hObject = nullptr;
};
