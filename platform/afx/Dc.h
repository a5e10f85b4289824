// A device context object over an HDC: a memory context it creates and deletes, or one
// it only borrows (Attach). UI thread only.
#pragma once

#include "platform/gdi/Gdi.h"

class CBitmap;

class CDC {
public:
    CDC() = default;
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    BOOL CreateCompatibleDC(CDC* dc);
    BOOL DeleteDC();
    void Attach(HDC hdc) { m_hDC = hdc; m_owned = false; }
    HDC Detach();
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }

    HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
    HGDIOBJ SelectObject(CBitmap* bitmap);
    BOOL BitBlt(int x, int y, int width, int height, CDC* src, int srcX, int srcY, DWORD rop) {
        return ::BitBlt(m_hDC, x, y, width, height, src != nullptr ? src->m_hDC : nullptr, srcX, srcY, rop);
    }
    void FillSolidRect(const RECT* rect, COLORREF color);
    COLORREF SetBkColor(COLORREF color) { return ::SetBkColor(m_hDC, color); }

    HDC m_hDC = nullptr;

private:
    bool m_owned = false;
};
