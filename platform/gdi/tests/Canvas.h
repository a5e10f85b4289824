// A memory device context with a 32-bit top-down DIB section selected, for tests.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/gdi/Gdi.h"

namespace testing_support {

// Drawing through Dc() lands in the memory that At() and Color() read, so a test sees the stored
// bytes and not GDI's own reading of them. Copying is deleted because two destructors would
// otherwise release the same handles.
class Canvas {
public:
    Canvas(int width, int height, int bits = 32, bool bottomUp = false) : m_width(width), m_height(height), m_bitCount(bits) {
        BITMAPINFO info{};
        // A negative height makes the section top-down, a positive one bottom-up.
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, bottomUp ? height : -height, 1, static_cast<WORD>(bits),
                          BI_RGB, 0, 0, 0, 0, 0};
        m_dc = CreateCompatibleDC(nullptr);
        m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &m_bits, nullptr, 0);
        m_old = SelectObject(m_dc, m_bitmap);
        // Rows are rounded up to whole 32-bit words: 3 pixels at 24 bits are 72 bits, (72 + 31) /
        // 32 = 3 words, 12 bytes.
        m_stride = ((width * bits + 31) / 32) * 4;
        m_bottomUp = bottomUp;
    }
    ~Canvas() {
        // The old bitmap goes back first, since a bitmap still selected into a device context must
        // not be deleted.
        SelectObject(m_dc, m_old);
        DeleteObject(m_bitmap);
        DeleteDC(m_dc);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC Dc() const { return m_dc; }
    HBITMAP Bitmap() const { return m_bitmap; }
    BYTE* Bits() const { return static_cast<BYTE*>(m_bits); }
    int Stride() const { return m_stride; }

    // The pixel word 0xAARRGGBB at (x, y) from the top.
    std::uint32_t At(int x, int y) const {
        const BYTE* row = Bits() + static_cast<std::size_t>(m_bottomUp ? m_height - 1 - y : y) * m_stride;
        const BYTE* p = row + x * (m_bitCount / 8);
        std::uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
        // With 24 bits p[3] belongs to the next pixel or the padding, so the top byte stays 0.
        if (m_bitCount == 32) v |= static_cast<std::uint32_t>(p[3]) << 24;
        return v;
    }
    // The colour at (x, y) as a COLORREF, alpha ignored.
    COLORREF Color(int x, int y) const {
        const std::uint32_t v = At(x, y);
        return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
    // Goes through GDI, so a clip region or viewport origin set on the device context applies here
    // too.
    void Fill(COLORREF color) {
        HBRUSH brush = CreateSolidBrush(color);
        RECT all{0, 0, m_width, m_height};
        FillRect(m_dc, &all, brush);
        DeleteObject(brush);
    }

private:
    int m_width;
    int m_height;
    int m_bitCount;
    int m_stride = 0;
    bool m_bottomUp = false;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
    void* m_bits = nullptr;
};

}  // namespace testing_support
