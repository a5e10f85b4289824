/*
 * Turns a logical font into a scaled cairo font and answers measuring and rendering requests from
 * it. Font::Create asks MatchFace for a face through fontconfig, works out the em size in pixels,
 * and lets MakeScaled build the font that the object then owns until its destructor. The metrics
 * are computed once at creation, while TextWidth and RenderMask go back to the scaled font on each
 * call. RenderMask places the baseline by the stored ascent, so its rows agree with Height().
 */
#include "platform/gdi/Font.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/kernel/Text.h"

namespace platform {
namespace {

// Size 0 stands for the default height of a logical font.
constexpr double kDefaultPixelSize = 12.0;

struct FontFaceDeleter {
    void operator()(cairo_font_face_t* face) const { cairo_font_face_destroy(face); }
};
using FontFacePtr = std::unique_ptr<cairo_font_face_t, FontFaceDeleter>;

FontFacePtr MatchFace(const LOGFONTW& lf) {
    // A name may fill all LF_FACESIZE characters without a terminator, hence the bounded length.
    std::wstring face(lf.lfFaceName, wcsnlen(lf.lfFaceName, LF_FACESIZE));
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return nullptr;
    if (!face.empty()) {
        const std::string family = WideToUtf8(face);
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    }
    // Added after the requested family, so it serves as the second choice.
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    // The weight is reduced to two steps: 600 and above asks for bold, anything below for regular.
    FcPatternAddInteger(pattern, FC_WEIGHT, lf.lfWeight >= FW_SEMIBOLD ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, lf.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Both substitutions have to run before FcFontMatch, which expects a completed pattern.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return nullptr;
    FontFacePtr cairoFace(cairo_ft_font_face_create_for_pattern(match));
    FcPatternDestroy(match);
    if (cairo_font_face_status(cairoFace.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    return cairoFace;
}

// The caller owns the result. It holds its own reference to the face, so the face may be released
// afterwards; the identity matrix makes `size` a size in pixels.
cairo_scaled_font_t* MakeScaled(cairo_font_face_t* face, double size, bool hinted) {
    cairo_matrix_t fontMatrix;
    cairo_matrix_t ctm;
    cairo_matrix_init_scale(&fontMatrix, size, size);
    cairo_matrix_init_identity(&ctm);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_metrics(options, hinted ? CAIRO_HINT_METRICS_ON : CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_scaled_font_t* scaled = cairo_scaled_font_create(face, &fontMatrix, &ctm, options);
    cairo_font_options_destroy(options);
    return scaled;
}

}  // namespace

std::shared_ptr<Font> Font::Create(const LOGFONTW& lf) {
    static const bool initialised = FcInit() != 0;
    (void)initialised;
    FontFacePtr face = MatchFace(lf);
    if (!face) face.reset(cairo_toy_font_face_create("sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL));

    // A negative height is the character height (the em size); a positive one the cell
    // height (ascent plus descent); 0 the default.
    double size = kDefaultPixelSize;
    if (lf.lfHeight < 0) {
        // Converting before negating avoids overflow for the lowest LONG value.
        size = -static_cast<double>(lf.lfHeight);
    } else if (lf.lfHeight > 0) {
        // Measures the cell at size 100 without metric rounding and scales in proportion: if the
        // cell is 125 there, a height of 20 gives size 16.
        cairo_scaled_font_t* probe = MakeScaled(face.get(), 100.0, false);
        cairo_font_extents_t e{};
        cairo_scaled_font_extents(probe, &e);
        cairo_scaled_font_destroy(probe);
        const double cell = e.ascent + e.descent;
        size = cell > 0 ? lf.lfHeight * 100.0 / cell : lf.lfHeight;
    }
    size = std::clamp(size, 1.0, 2000.0);

    std::shared_ptr<Font> font(new Font());
    // Must be set before TextWidth is called below, which measures with it.
    font->m_font = MakeScaled(face.get(), size, true);
    cairo_font_extents_t e{};
    cairo_scaled_font_extents(font->m_font, &e);
    font->m_ascent = static_cast<int>(std::ceil(e.ascent));
    font->m_descent = static_cast<int>(std::ceil(e.descent));
    font->m_maxWidth = static_cast<int>(std::ceil(e.max_x_advance));
    font->m_weight = lf.lfWeight == FW_DONTCARE ? FW_NORMAL : lf.lfWeight;
    font->m_italic = lf.lfItalic != 0;
    font->m_underline = lf.lfUnderline != 0;
    // The average width of the lower-case letters, as a font's average character width is measured.
    const int letters = font->TextWidth("abcdefghijklmnopqrstuvwxyz");
    // Adding 13, half of 26, rounds to the nearest pixel: 195 gives 8, 190 gives 7.
    font->m_averageWidth = (letters + 13) / 26;
    return font;
}

Font::~Font() {
    if (m_font) cairo_scaled_font_destroy(m_font);
}

int Font::TextWidth(const std::string& utf8) const {
    if (utf8.empty()) return 0;
    cairo_text_extents_t te{};
    cairo_scaled_font_text_extents(m_font, utf8.c_str(), &te);
    return static_cast<int>(std::lround(te.x_advance));
}

std::vector<BYTE> Font::RenderMask(const std::string& utf8, int width) const {
    const int height = Height();
    std::vector<BYTE> mask(static_cast<std::size_t>(std::max(width, 0)) * height, 0);
    if (width <= 0 || height <= 0) return mask;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_scaled_font(cr, m_font);
    // Cairo positions text by its baseline, so starting at the ascent puts the top of the cell in
    // row 0.
    cairo_move_to(cr, 0, m_ascent);
    cairo_show_text(cr, utf8.c_str());
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    if (data) {
        // Copied row by row because cairo may pad its rows beyond `width`. If the surface has no
        // data, the mask stays zero.
        for (int y = 0; y < height; ++y) std::memcpy(&mask[static_cast<std::size_t>(y) * width], data + y * stride, width);
    }
    cairo_surface_destroy(surface);
    if (m_underline) {
        // One row below the baseline, but kept inside the mask when the descent is too small; the
        // line spans the full mask width.
        const int y = std::min(height - 1, m_ascent + 1);
        std::fill_n(&mask[static_cast<std::size_t>(y) * width], width, BYTE{255});
    }
    return mask;
}

}  // namespace platform
