// A font resolved through fontconfig and rendered by cairo: integer metrics in pixels
// and coverage masks of text lines.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/GdiTypes.h"

typedef struct _cairo_scaled_font cairo_scaled_font_t;

namespace platform {

class Font {
public:
    // The font that best matches the logical font; never null (falls back to the default sans face).
    static std::shared_ptr<Font> Create(const LOGFONTW& logFont);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    int Ascent() const { return m_ascent; }
    int Descent() const { return m_descent; }
    int Height() const { return m_ascent + m_descent; }
    int AverageCharWidth() const { return m_averageWidth; }
    int MaxCharWidth() const { return m_maxWidth; }
    int Weight() const { return m_weight; }
    bool Italic() const { return m_italic; }
    bool Underline() const { return m_underline; }

    // Advance width of a line of UTF-8 text, in pixels.
    int TextWidth(const std::string& utf8) const;
    // Coverage (0..255) of the text drawn with its cell's top-left corner at (0, 0):
    // `width` x Height() bytes, row by row.
    std::vector<BYTE> RenderMask(const std::string& utf8, int width) const;

private:
    Font() = default;

    cairo_scaled_font_t* m_font = nullptr;
    int m_ascent = 0;
    int m_descent = 0;
    int m_averageWidth = 0;
    int m_maxWidth = 0;
    int m_weight = FW_NORMAL;
    bool m_italic = false;
    bool m_underline = false;
};

}  // namespace platform
