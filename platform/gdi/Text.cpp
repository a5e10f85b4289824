// Text: colours and modes, drawing of single lines and of formatted text, extents and metrics.
#include <string>
#include <vector>

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Raster.h"
#include "platform/kernel/Text.h"

using platform::DeviceContext;
using platform::DeviceContextOf;

namespace {

std::wstring WideText(LPCWSTR text, int length) {
    if (!text) return {};
    // A negative length means the text runs to its terminating null.
    return length < 0 ? std::wstring(text) : std::wstring(text, static_cast<std::size_t>(length));
}

std::wstring NarrowText(LPCSTR text, int length) {
    if (!text) return {};
    // Narrow text is decoded as UTF-8, and the length counts bytes, not characters.
    return platform::Utf8ToWide(length < 0 ? std::string_view(text) : std::string_view(text, static_cast<std::size_t>(length)));
}

// Draws one line with its cell's top-left at device (x, y); no alignment, no position update.
void DrawLine(DeviceContext& dc, LONG x, LONG y, const std::string& utf8, int width) {
    const platform::Font& font = dc.CurrentFont();
    const int height = font.Height();
    if (!dc.Target() || width <= 0 || height <= 0) return;
    // The background goes down first, so that the glyph edges below blend with it and not with the
    // old pixels.
    if (dc.St().bkMode == OPAQUE) {
        for (LONG row = y; row < y + height; ++row) dc.FillSpanCopy(row, x, x + width, dc.St().bkColor);
    }
    // The mask holds one coverage byte per pixel, in rows of exactly `width` bytes, which is how
    // the loop below indexes it.
    const std::vector<BYTE> mask = font.RenderMask(utf8, width);
    const std::uint32_t color = platform::PixelFromColor(dc.St().textColor);
    platform::Surface& surface = *dc.Target();
    for (int j = 0; j < height; ++j) {
        const BYTE* coverage = &mask[static_cast<std::size_t>(j) * width];
        dc.ForEachSpan(y + j, x, x + width, [&](int px, int py, int n) {
            // Spans arrive in surface coordinates, already clipped. Taking off the surface origin
            // and the text's x gives the mask column: with px 115, origin 100 and x 10, the span
            // starts at column 5.
            const LONG first = px - dc.SurfaceOrigin().x - x;
            for (int k = 0; k < n; ++k) {
                const unsigned c = coverage[first + k];
                if (c == 0) continue;
                const std::uint32_t d = surface.Get(px + k, py);
                std::uint32_t out = 0;
                for (int shift = 0; shift < 24; shift += 8) {
                    const unsigned dv = (d >> shift) & 0xFF;
                    const unsigned cv = (color >> shift) & 0xFF;
                    // Each channel is mixed by coverage, and the 127 rounds to nearest. Black at
                    // coverage 128 over a channel of 200 gives (200 * 127 + 127) / 255 = 100,
                    // where plain division would give 99.
                    out |= ((dv * (255 - c) + cv * c + 127) / 255) << shift;
                }
                // The text adds no alpha of its own, so alpha fades with coverage, and a fully
                // covered pixel ends with alpha 0.
                out |= (((d >> 24) * (255 - c) + 127) / 255) << 24;
                surface.Set(px + k, py, out);
            }
        });
    }
}

BOOL TextOutImpl(HDC hdc, int x, int y, const std::wstring& text) {
    auto dc = DeviceContextOf(hdc);
    if (!dc) return FALSE;
    const std::string utf8 = platform::WideToUtf8(text);
    const platform::Font& font = dc->CurrentFont();
    const int width = font.TextWidth(utf8);
    const UINT align = dc->St().textAlign;
    POINT p{x, y};
    // In this mode the x and y arguments are ignored and the text starts at the stored current
    // position.
    if (align & TA_UPDATECP) p = dc->St().position;
    POINT d = dc->ToDevice(p.x, p.y);
    // TA_CENTER contains the TA_RIGHT bit, and TA_BASELINE contains the TA_BOTTOM bit. The wider
    // values must therefore be compared in full and tested first, or centred text would be taken
    // for right-aligned.
    if ((align & TA_CENTER) == TA_CENTER) {
        d.x -= width / 2;
    } else if (align & TA_RIGHT) {
        d.x -= width;
    }
    if ((align & TA_BASELINE) == TA_BASELINE) {
        d.y -= font.Ascent();
    } else if (align & TA_BOTTOM) {
        d.y -= font.Height();
    }
    DrawLine(*dc, d.x, d.y, utf8, width);
    if (align & TA_UPDATECP) dc->St().position.x += width;
    return TRUE;
}

BOOL ExtentImpl(HDC hdc, const std::wstring& text, LPSIZE size) {
    auto dc = DeviceContextOf(hdc);
    if (!dc || !size) return FALSE;
    const platform::Font& font = dc->CurrentFont();
    size->cx = font.TextWidth(platform::WideToUtf8(text));
    // The height comes from the font alone, so it does not depend on the text.
    size->cy = font.Height();
    return TRUE;
}

// Drops the "&" that marks a shortcut letter and keeps the character after it, so "Save && E&xit"
// becomes "Save & Exit". A lone "&" at the end disappears.
std::wstring StripPrefixes(const std::wstring& text) {
    std::wstring out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&' && i + 1 < text.size()) ++i;
        else if (text[i] == L'&') continue;
        out.push_back(text[i]);
    }
    return out;
}

// Splits text into the lines DrawText shows.
std::vector<std::wstring> LayoutLines(const platform::Font& font, std::wstring text, UINT format, LONG maxWidth) {
    // Prefixes go before any splitting or measuring, so that widths are those of the text actually
    // shown.
    if (!(format & DT_NOPREFIX)) text = StripPrefixes(text);
    if (format & DT_EXPANDTABS) {
        std::wstring expanded;
        // A tab becomes eight spaces wherever it stands; it does not advance to a column.
        for (wchar_t c : text) expanded += c == L'\t' ? std::wstring(8, L' ') : std::wstring(1, c);
        text = expanded;
    }
    std::vector<std::wstring> paragraphs;
    if (format & DT_SINGLELINE) {
        std::wstring line;
        for (wchar_t c : text) {
            // Line breaks are dropped without a space in their place: "a\r\nb" becomes "ab".
            if (c != L'\r' && c != L'\n') line.push_back(c);
        }
        paragraphs.push_back(line);
    } else {
        std::wstring line;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Skipping the CR of a CR LF pair leaves the LF to end the line, so the pair counts
            // once. A lone CR or LF also ends a line.
            if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') continue;
            if (text[i] == L'\n' || text[i] == L'\r') {
                paragraphs.push_back(line);
                line.clear();
            } else {
                line.push_back(text[i]);
            }
        }
        // What follows the last break is always a line, so "a\n" gives "a" and an empty line, and
        // empty text gives one empty line.
        paragraphs.push_back(line);
    }
    if (!(format & DT_WORDBREAK) || (format & DT_SINGLELINE)) return paragraphs;

    std::vector<std::wstring> lines;
    for (const auto& paragraph : paragraphs) {
        std::wstring current;
        std::size_t i = 0;
        bool any = false;
        // Words are packed greedily: if "aa bb" fits and "aa bb cc" does not, the lines are "aa
        // bb" and "cc". Leading spaces vanish, because an empty `current` takes the next word
        // without a separator, while repeated spaces inside a line are kept.
        while (i < paragraph.size()) {
            std::size_t end = paragraph.find(L' ', i);
            if (end == std::wstring::npos) end = paragraph.size();
            const std::wstring word = paragraph.substr(i, end - i);
            const std::wstring candidate = current.empty() ? word : current + L" " + word;
            // A first word is accepted whatever its width, so a word wider than the box stays
            // whole on its line and runs over.
            if (!current.empty() && font.TextWidth(platform::WideToUtf8(candidate)) > maxWidth) {
                lines.push_back(current);
                current = word;
            } else {
                current = candidate;
            }
            any = true;
            // Steps over the space. After the last word this lands past the end and stops the
            // loop.
            i = end + 1;
        }
        if (any || paragraph.empty()) lines.push_back(current);
    }
    return lines;
}

// Lays out and measures all lines first, then either reports the size for DT_CALCRECT or draws
// them under a temporary clip. It returns the text height, or 0 for a bad device context or a null
// rectangle.
int DrawTextImpl(HDC hdc, const std::wstring& text, LPRECT rect, UINT format) {
    auto dc = DeviceContextOf(hdc);
    if (!dc || !rect) return 0;
    const platform::Font& font = dc->CurrentFont();
    const LONG boxWidth = rect->right - rect->left;
    std::vector<std::wstring> lines = LayoutLines(font, text, format, boxWidth);
    const int lineHeight = font.Height();
    std::vector<std::string> utf8;
    std::vector<int> widths;
    int widest = 0;
    for (auto& line : lines) {
        std::string u = platform::WideToUtf8(line);
        int w = font.TextWidth(u);
        if ((format & DT_END_ELLIPSIS) && w > boxWidth) {
            std::wstring cut = line;
            // Characters come off the end until the rest plus the dots fits. If nothing fits, the
            // line ends up as "..." alone, even when that is wider than the box.
            while (!cut.empty()) {
                cut.pop_back();
                u = platform::WideToUtf8(cut) + "...";
                w = font.TextWidth(u);
                if (w <= boxWidth) break;
            }
        }
        widest = std::max(widest, w);
        utf8.push_back(std::move(u));
        widths.push_back(w);
    }
    const int total = lineHeight * static_cast<int>(lines.size());
    // Only the right and bottom edges are changed, and nothing is drawn. This must come before the
    // clip is touched, since the clip is restored only at the end.
    if (format & DT_CALCRECT) {
        rect->right = rect->left + widest;
        rect->bottom = rect->top + total;
        return total;
    }
    LONG top = rect->top;
    // Vertical placement applies to single lines only: a 16-pixel line centred in a box 40 high
    // starts 12 below the top.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER) {
            top = rect->top + (rect->bottom - rect->top - total) / 2;
        } else if (format & DT_BOTTOM) {
            top = rect->bottom - total;
        }
    }
    // The copy also records that no clip was set, so restoring it brings back that state too.
    std::optional<platform::Region> savedClip = dc->St().clip;
    if (!(format & DT_NOCLIP)) {
        const POINT a = dc->ToDevice(rect->left, rect->top);
        const POINT b = dc->ToDevice(rect->right, rect->bottom);
        platform::Region box(RECT{a.x, a.y, b.x, b.y});
        // Intersecting with the caller's clip keeps the text from spreading beyond what the caller
        // allowed.
        dc->SetClip(savedClip ? platform::Region::Combine(*savedClip, box, RGN_AND) : box);
    }
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        LONG left = rect->left;
        if (format & DT_CENTER) {
            // A line of 30 in a box of 100 starts 35 in. For a line wider than the box the offset
            // is negative, and it overhangs on both sides.
            left = rect->left + (boxWidth - widths[i]) / 2;
        } else if (format & DT_RIGHT) {
            left = rect->right - widths[i];
        }
        const POINT d = dc->ToDevice(left, top + static_cast<LONG>(i) * lineHeight);
        DrawLine(*dc, d.x, d.y, utf8[i], widths[i]);
    }
    if (!(format & DT_NOCLIP)) dc->SetClip(std::move(savedClip));
    // The result runs from the top of the rectangle to the bottom of the text: 16 + 12 = 28 in the
    // centred example above.
    if (format & DT_SINGLELINE && (format & (DT_VCENTER | DT_BOTTOM))) return total + static_cast<int>(top - rect->top);
    return total;
}

// The member pointer selects which state field is exchanged, so the setters below share one lookup
// and one failure path. The old value is returned, or `failure` when the handle has no device
// context.
template <typename T>
T SwapState(HDC hdc, T DeviceContext::State::*field, T value, T failure) {
    auto dc = DeviceContextOf(hdc);
    if (!dc) return failure;
    const T old = dc->St().*field;
    dc->St().*field = value;
    return old;
}

template <typename T>
T ReadState(HDC hdc, T DeviceContext::State::*field, T failure) {
    auto dc = DeviceContextOf(hdc);
    return dc ? dc->St().*field : failure;
}

}  // namespace

COLORREF SetTextColor(HDC hdc, COLORREF color) { return SwapState(hdc, &DeviceContext::State::textColor, color, CLR_INVALID); }
COLORREF GetTextColor(HDC hdc) { return ReadState(hdc, &DeviceContext::State::textColor, CLR_INVALID); }
COLORREF SetBkColor(HDC hdc, COLORREF color) { return SwapState(hdc, &DeviceContext::State::bkColor, color, CLR_INVALID); }
COLORREF GetBkColor(HDC hdc) { return ReadState(hdc, &DeviceContext::State::bkColor, CLR_INVALID); }
int SetBkMode(HDC hdc, int mode) {
    // Neither valid mode is 0, so 0 can serve as the failure value.
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    return SwapState(hdc, &DeviceContext::State::bkMode, mode, 0);
}
int GetBkMode(HDC hdc) { return ReadState(hdc, &DeviceContext::State::bkMode, 0); }
UINT SetTextAlign(HDC hdc, UINT align) { return SwapState(hdc, &DeviceContext::State::textAlign, align, GDI_ERROR); }
UINT GetTextAlign(HDC hdc) { return ReadState(hdc, &DeviceContext::State::textAlign, GDI_ERROR); }

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int length) {
    // A negative length is refused here, because WideText would take it to mean null-terminated
    // text, which only the DrawText functions accept.
    if (!text || length < 0) return FALSE;
    return TextOutImpl(hdc, x, y, WideText(text, length));
}
BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int length) {
    if (!text || length < 0) return FALSE;
    return TextOutImpl(hdc, x, y, NarrowText(text, length));
}
int DrawTextW(HDC hdc, LPCWSTR text, int length, LPRECT rect, UINT format) {
    if (!text) return 0;
    return DrawTextImpl(hdc, WideText(text, length), rect, format);
}
int DrawTextA(HDC hdc, LPCSTR text, int length, LPRECT rect, UINT format) {
    if (!text) return 0;
    return DrawTextImpl(hdc, NarrowText(text, length), rect, format);
}
BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int length, LPSIZE size) {
    if (!text || length < 0) return FALSE;
    return ExtentImpl(hdc, WideText(text, length), size);
}
BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int length, LPSIZE size) {
    if (!text || length < 0) return FALSE;
    return ExtentImpl(hdc, NarrowText(text, length), size);
}

BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* metrics) {
    auto dc = DeviceContextOf(hdc);
    if (!dc || !metrics) return FALSE;
    const platform::Font& font = dc->CurrentFont();
    *metrics = {};
    // The record was cleared just above, so fields not set below read as zero.
    metrics->tmHeight = font.Height();
    metrics->tmAscent = font.Ascent();
    metrics->tmDescent = font.Descent();
    metrics->tmAveCharWidth = font.AverageCharWidth();
    metrics->tmMaxCharWidth = font.MaxCharWidth();
    metrics->tmWeight = font.Weight();
    metrics->tmItalic = font.Italic() ? 1 : 0;
    metrics->tmUnderlined = font.Underline() ? 1 : 0;
    metrics->tmDigitizedAspectX = 96;
    metrics->tmDigitizedAspectY = 96;
    metrics->tmFirstChar = L' ';
    metrics->tmLastChar = 0xFFFF;
    metrics->tmDefaultChar = L'?';
    metrics->tmBreakChar = L' ';
    metrics->tmCharSet = DEFAULT_CHARSET;
    return TRUE;
}
