// GDI+ drawing of pictures onto device contexts and pictures.
#include <cmath>

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Gdiplus.h"
#include "platform/gdi/Surface.h"

namespace Gdiplus {
namespace {

// Scales each colour channel by alpha, rounding to nearest, and keeps alpha itself: at alpha 128 a
// channel of 200 becomes (200 * 128 + 127) / 255 = 100. Alpha 0 turns the whole word into 0.
std::uint32_t Premultiply(ARGB argb) {
    const unsigned a = argb >> 24;
    std::uint32_t out = static_cast<std::uint32_t>(a) << 24;
    for (int shift = 0; shift < 24; shift += 8) out |= ((((argb >> shift) & 0xFF) * a + 127) / 255) << shift;
    return out;
}

// Source over, premultiplied.
std::uint32_t Over(std::uint32_t s, std::uint32_t d) {
    const unsigned inverse = 255 - (s >> 24);
    // An opaque source hides the destination entirely, so the word can be returned as it is.
    if (inverse == 0) return s;
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // For a colour no larger than its alpha the sum stays within 255. The clamp below is for
        // words that break that rule, whose excess would otherwise carry into the next channel.
        const unsigned value = ((s >> shift) & 0xFF) + (((d >> shift) & 0xFF) * inverse + 127) / 255;
        out |= std::min(255u, value) << shift;
    }
    return out;
}

// Calls fn(surface, surfaceX, surfaceY, count, firstDeviceX) for the drawable pieces of
// device row y in [x0, x1) of the graphics' target.
template <typename F>
bool ForTargetSpans(HDC hdc, Image* image, LONG y, LONG x0, LONG x1, F&& fn) {
    // The device context takes precedence over the image. False means there is nothing to draw on;
    // a row that is merely clipped away still gives true.
    if (hdc) {
        auto dc = platform::DeviceContextOf(hdc);
        if (!dc || !dc->Target()) return false;
        platform::Surface& surface = *dc->Target();
        // Spans arrive in surface coordinates; taking off the surface origin gives the caller back
        // the device x it asked about.
        dc->ForEachSpan(y, x0, x1, [&](int sx, int sy, int n) { fn(surface, sx, sy, n, sx - dc->SurfaceOrigin().x); });
        return true;
    }
    if (!image || !image->Pixels()) return false;
    platform::Surface& surface = *image->Pixels();
    if (y < 0 || y >= surface.Height()) return true;
    // On an image, device and surface coordinates are the same, so clipping to the width is
    // enough: [-5, 10) on a width of 8 becomes x 0 with a count of 8.
    const LONG a = std::max<LONG>(x0, 0);
    const LONG b = std::min<LONG>(x1, surface.Width());
    if (a < b) fn(surface, static_cast<int>(a), static_cast<int>(y), static_cast<int>(b - a), a);
    return true;
}

}  // namespace

// Only the handle is kept, and each drawing call looks the context up again. A constructor cannot
// return a failure, so it is left in m_status, where Draw checks for it.
Graphics::Graphics(HDC hdc) : m_hdc(hdc) {
    if (!platform::DeviceContextOf(hdc)) m_status = InvalidParameter;
}

// The image is held as a plain pointer and not deleted here, so it must outlive the drawing done
// through this object.
Graphics::Graphics(Image* image) : m_image(image) {
    if (!image || !image->Pixels()) m_status = InvalidParameter;
}

Graphics::~Graphics() = default;

Status Graphics::SetPageScale(REAL scale) {
    // Written as a negation so that NaN is refused along with zero and negative scales; the
    // previous scale then stays in force.
    if (!(scale > 0)) return m_status = InvalidParameter;
    m_pageScale = scale;
    return m_status = Ok;
}

Status Graphics::SetPageUnit(Unit unit) {
    // A refused unit leaves the old one in place. NotImplemented does not block later drawing,
    // since Draw stops only on InvalidParameter.
    if (unit != UnitPixel && unit != UnitDisplay) return m_status = NotImplemented;
    m_pageUnit = unit;
    return m_status = Ok;
}

Status Graphics::SetSmoothingMode(SmoothingMode mode) {
    m_smoothing = mode;
    return m_status = Ok;
}

Status Graphics::SetInterpolationMode(InterpolationMode mode) {
    // Draw tells only nearest neighbour apart; every other mode is drawn bilinearly when the size
    // changes.
    m_interpolation = mode;
    return m_status = Ok;
}

Status Graphics::SetPixelOffsetMode(PixelOffsetMode mode) {
    m_pixelOffset = mode;
    return m_status = Ok;
}

// Overwrites pixels instead of blending, so a colour with alpha 0 makes the target transparent
// rather than leaving it unchanged.
Status Graphics::Clear(const Color& color) {
    const std::uint32_t pixel = Premultiply(color.GetValue());
    LONG width = 0;
    LONG height = 0;
    LONG left = 0;
    LONG top = 0;
    if (m_hdc) {
        auto dc = platform::DeviceContextOf(m_hdc);
        if (!dc) return m_status = InvalidParameter;
        // The bounds only limit the rows and columns visited. ForTargetSpans narrows each row to
        // its drawable pieces, so gaps inside the region are not painted.
        const RECT r = dc->DrawableRegion().Bounds();
        left = r.left;
        top = r.top;
        width = r.right - r.left;
        height = r.bottom - r.top;
    } else if (m_image && m_image->Pixels()) {
        width = m_image->Pixels()->Width();
        height = m_image->Pixels()->Height();
    } else {
        return m_status = InvalidParameter;
    }
    for (LONG y = top; y < top + height; ++y) {
        ForTargetSpans(m_hdc, m_image, y, left, left + width, [&](platform::Surface& s, int sx, int sy, int n, LONG) {
            for (int k = 0; k < n; ++k) s.Set(sx + k, sy, pixel);
        });
    }
    return m_status = Ok;
}

Status Graphics::DrawImage(Image* image, INT x, INT y) {
    // Checked here as well as in Draw because the picture's size is read before Draw is entered.
    if (!image) return m_status = InvalidParameter;
    return Draw(image, x, y, image->GetWidth(), image->GetHeight());
}

Status Graphics::DrawImage(Image* image, INT x, INT y, INT width, INT height) { return Draw(image, x, y, width, height); }

Status Graphics::DrawImage(Image* image, REAL x, REAL y, REAL width, REAL height) {
    return Draw(image, x, y, width, height);
}

// Scales the rectangle by the page scale, rounds its edges to device pixels and then samples the
// source for each one, by nearest neighbour here or through DrawBilinear. Source pixels are
// blended over the target, not copied.
Status Graphics::Draw(Image* image, double x, double y, double width, double height) {
    if (!image || !image->Pixels() || m_status == InvalidParameter) return m_status = InvalidParameter;
    const platform::Surface& source = *image->Pixels();
    const double s = m_pageScale;
    double left = x * s;
    double top = y * s;
    double right = (x + width) * s;
    double bottom = (y + height) * s;
    bool mirrorX = false;
    bool mirrorY = false;
    // A negative size means a mirrored picture: x 10 with width -4 spans 10 to 6, which is swapped
    // to 6 to 10 and read from right to left.
    if (right < left) { std::swap(left, right); mirrorX = true; }
    if (bottom < top) { std::swap(top, bottom); mirrorY = true; }
    POINT origin{0, 0};
    if (m_hdc) {
        auto dc = platform::DeviceContextOf(m_hdc);
        if (!dc) return m_status = InvalidParameter;
        // Only the context's offset is taken, and it is added when rows are addressed; the
        // sampling below works without it. For an image target it stays at zero.
        origin = dc->ToDevice(0, 0);
    }
    // Edges are rounded rather than the size, so pictures that share an edge meet on the same
    // pixel with no gap or overlap.
    const LONG dx0 = static_cast<LONG>(std::lround(left));
    const LONG dx1 = static_cast<LONG>(std::lround(right));
    const LONG dy0 = static_cast<LONG>(std::lround(top));
    const LONG dy1 = static_cast<LONG>(std::lround(bottom));
    // A rectangle that rounds to nothing counts as success. This also keeps a zero width or height
    // out of the divisions below.
    if (dx1 <= dx0 || dy1 <= dy0) return m_status = Ok;
    // Source pixels per device pixel, taken from the unrounded rectangle so that the rounding of
    // the edges does not stretch the picture.
    const double scaleX = source.Width() / (right - left);
    const double scaleY = source.Height() / (bottom - top);
    // When the pixel size matches the source, nearest sampling copies pixel for pixel; bilinear
    // weights at a fractional position would blur it.
    const bool nearest = m_interpolation == InterpolationModeNearestNeighbor ||
                         (dx1 - dx0 == source.Width() && dy1 - dy0 == source.Height());
    if (!nearest) {
        DrawBilinear(source, left, top, scaleX, scaleY, {dx0, dy0, dx1, dy1}, origin, mirrorX, mirrorY);
        return m_status = Ok;
    }
    for (LONG j = dy0; j < dy1; ++j) {
        // Samples at the pixel centre: 2 source rows over 4 device rows have scale 0.5, giving
        // 0.25, 0.75, 1.25 and 1.75, hence rows 0, 0, 1, 1.
        int sy = static_cast<int>(std::floor((j + 0.5 - top) * scaleY));
        // Rounded edges can put a centre just on the end of the picture: with top 0 and bottom
        // 3.5, row 3 has its centre at 3.5, which maps to Height().
        sy = std::clamp(sy, 0, source.Height() - 1);
        if (mirrorY) sy = source.Height() - 1 - sy;
        ForTargetSpans(m_hdc, m_image, j + origin.y, dx0 + origin.x, dx1 + origin.x,
                       [&](platform::Surface& target, int tx, int ty, int n, LONG deviceX) {
                           for (int k = 0; k < n; ++k) {
                               // The spans report device x with the origin included, so it is
                               // taken off again before mapping into the source.
                               const LONG dx = deviceX + k - origin.x;
                               int sx = static_cast<int>(std::floor((dx + 0.5 - left) * scaleX));
                               sx = std::clamp(sx, 0, source.Width() - 1);
                               if (mirrorX) sx = source.Width() - 1 - sx;
                               const std::uint32_t pixel = source.Get(sx, sy);
                               if ((pixel >> 24) == 0) continue;
                               target.Set(tx + k, ty, Over(pixel, target.Get(tx + k, ty)));
                           }
                       });
    }
    return m_status = Ok;
}

// Takes the values Draw has prepared: left, top and the scales belong to the unrounded rectangle,
// dest is in rounded pixels without the origin, and the origin is added only to address the
// target.
void Graphics::DrawBilinear(const platform::Surface& source, double left, double top, double scaleX, double scaleY,
                            RECT dest, POINT origin, bool mirrorX, bool mirrorY) {
    // Each destination pixel centre maps into the source; the four nearest source pixels
    // are weighted by distance, in premultiplied space.
    auto axis = [](double centre, double start, double scale, int size, bool mirror, int& i0, int& i1, double& f) {
        // The half pixel taken off puts whole numbers on source pixel centres: 2 pixels over 4
        // give -0.25, 0.25, 0.75 and 1.25.
        double u = (centre - start) * scale - 0.5;
        if (mirror) u = size - 1 - u;
        // Positions beyond the outer centres repeat the edge pixel. At u = size - 1 both indexes
        // are the same and f is 0, which also makes a source one pixel wide work.
        u = std::clamp(u, 0.0, static_cast<double>(size - 1));
        i0 = static_cast<int>(std::floor(u));
        i1 = std::min(i0 + 1, size - 1);
        f = u - i0;
    };
    for (LONG j = dest.top; j < dest.bottom; ++j) {
        int y0 = 0, y1 = 0;
        double fy = 0;
        // The vertical position is the same along the row, so it is worked out once, outside the
        // span callback.
        axis(j + 0.5, top, scaleY, source.Height(), mirrorY, y0, y1, fy);
        ForTargetSpans(m_hdc, m_image, j + origin.y, dest.left + origin.x, dest.right + origin.x,
                       [&](platform::Surface& target, int tx, int ty, int n, LONG deviceX) {
                           for (int k = 0; k < n; ++k) {
                               int x0 = 0, x1 = 0;
                               double fx = 0;
                               axis(deviceX + k - origin.x + 0.5, left, scaleX, source.Width(), mirrorX, x0, x1, fx);
                               const std::uint32_t p00 = source.Get(x0, y0), p10 = source.Get(x1, y0);
                               const std::uint32_t p01 = source.Get(x0, y1), p11 = source.Get(x1, y1);
                               std::uint32_t pixel = 0;
                               // Alpha is interpolated like the colours. Being premultiplied,
                               // transparent neighbours add no colour: halfway between 0xFFFF0000
                               // and 0 the result is 0x80800000, still pure red.
                               for (int shift = 0; shift < 32; shift += 8) {
                                   auto c = [shift](std::uint32_t p) { return static_cast<double>((p >> shift) & 0xFF); };
                                   const double v = (c(p00) * (1 - fx) + c(p10) * fx) * (1 - fy) +
                                                    (c(p01) * (1 - fx) + c(p11) * fx) * fy;
                                   pixel |= static_cast<std::uint32_t>(std::lround(v)) << shift;
                               }
                               if ((pixel >> 24) == 0) continue;
                               target.Set(tx + k, ty, Over(pixel, target.Get(tx + k, ty)));
                           }
                       });
    }
}

}  // namespace Gdiplus
