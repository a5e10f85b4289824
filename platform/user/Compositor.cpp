// Composing top-level windows into one picture of the screen.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/gdi/Png.h"
#include "platform/user/DisplayDriver.h"
#include "platform/user/WindowState.h"

namespace platform {
namespace {

// COLORREF keeps red in its lowest byte while a pixel keeps blue there, so the outer two bytes
// change places: key 0x00112233 becomes 0x00332211. The top byte is dropped, so a pixel must be
// masked with 0xFFFFFF before it is compared.
std::uint32_t KeyPixel(COLORREF key) { return ((key & 0xFF) << 16) | (key & 0xFF00) | ((key >> 16) & 0xFF); }

// Two 8-bit channels packed at bits 0 and 16, each times `factor` / 255, rounded.
inline std::uint32_t ScalePair(std::uint32_t pair, std::uint32_t factor) {
    // Division by 255 without a divide: 200 * 128 = 25600, plus 128 is 25728, plus its own high
    // byte (100) is 25828, and the high byte of that is 100. The largest value, 255 * 255 + 128 =
    // 65153, fits 16 bits, so the lower channel never carries into the upper one.
    const std::uint32_t t = pair * factor + 0x00800080u;
    return ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// Four channels times `factor` / 255.
inline std::uint32_t Scale(std::uint32_t pixel, std::uint32_t factor) {
    // Alpha and green are moved down first, which gives each channel the eight free bits above it
    // that ScalePair needs.
    return ScalePair(pixel & 0x00FF00FFu, factor) | (ScalePair((pixel >> 8) & 0x00FF00FFu, factor) << 8);
}

// dst = src over dst, src premultiplied; `alpha` scales src first.
inline std::uint32_t Over(std::uint32_t src, std::uint32_t dst, unsigned alpha) {
    // Scaling a premultiplied pixel scales its alpha too, so the weight of dst below follows:
    // opaque white at alpha 128 leaves dst a weight of 127. The sum cannot overflow a channel as
    // long as no colour channel of src exceeds its alpha.
    if (alpha != 255) src = Scale(src, alpha);
    return src + Scale(dst, 255 - (src >> 24));
}

void ComposeSpan(const Layer& layer, const std::uint32_t* src, std::uint32_t* dst, int count) {
    // The colour key counts only when the flag of the layer's own mode asks for it, and not for an
    // Update layer with per-pixel alpha.
    const bool keyed = (layer.mode == LayeredMode::Attributes && (layer.flags & LWA_COLORKEY) != 0) ||
                       (layer.mode == LayeredMode::Update && (layer.flags & ULW_COLORKEY) != 0 && !layer.perPixel);
    const std::uint32_t key = KeyPixel(layer.key);
    if (layer.perPixel && layer.alpha == 255) {
        // Without branches, so that the loop runs on vectors.
        for (int i = 0; i < count; ++i) {
            const std::uint32_t s = src[i];
            const std::uint32_t d = dst[i];
            dst[i] = (s + Scale(d, 255 - (s >> 24))) | 0xFF000000u;
        }
        return;
    }
    if (layer.perPixel) {
        // A pixel with zero alpha leaves the screen untouched.
        for (int i = 0; i < count; ++i)
            if ((src[i] >> 24) != 0) dst[i] = Over(src[i], dst[i], layer.alpha) | 0xFF000000u;
        return;
    }
    if (layer.alpha != 255) {
        for (int i = 0; i < count; ++i) {
            if (keyed && (src[i] & 0xFFFFFFu) == key) continue;
            // The top byte of such a surface is no alpha, so it is set to opaque first and only
            // the layer's alpha decides the blend.
            dst[i] = Over(src[i] | 0xFF000000u, dst[i], layer.alpha) | 0xFF000000u;
        }
        return;
    }
    if (keyed) {
        for (int i = 0; i < count; ++i) {
            const std::uint32_t s = src[i];
            dst[i] = (s & 0xFFFFFFu) != key ? (s | 0xFF000000u) : dst[i];
        }
        return;
    }
    for (int i = 0; i < count; ++i) dst[i] = src[i] | 0xFF000000u;
}

}  // namespace

// Collects under the window lock what ComposeLayers needs, so that composing itself does not take
// that lock.
std::vector<Layer> SnapshotLayers() {
    std::vector<Layer> layers;
    std::lock_guard guard(WindowLock());
    const auto& order = TopLevelOrder();
    // Walked from back to front: the first entry of the order is composed last and so ends up on
    // top.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        auto window = LookupWindow(*it);
        if (!window || (window->style.load() & WS_VISIBLE) == 0) continue;
        WindowState& state = StateOf(*window);
        // A layered window stays off the screen until its layered mode has been set.
        if ((window->exStyle.load() & WS_EX_LAYERED) != 0 && state.layered == LayeredMode::Off) continue;
        Layer layer;
        layer.surface = SurfaceOf(*window);
        if (!layer.surface) continue;
        layer.rect = RectOf(*window);
        layer.region = state.region;
        layer.mode = (window->exStyle.load() & WS_EX_LAYERED) != 0 ? state.layered : LayeredMode::Off;
        layer.key = state.key;
        layer.alpha = layer.mode == LayeredMode::Off ? 255 : state.alpha;
        layer.flags = state.layeredFlags;
        layer.perPixel = layer.mode == LayeredMode::Update && state.perPixelAlpha;
        layers.push_back(std::move(layer));
    }
    return layers;
}

// Draws the layers in the order given, within `area` cut to the screen. Nothing is cleared first:
// pixels under no layer keep their old value.
void ComposeLayers(Surface& screen, const std::vector<Layer>& layers, const RECT& area) {
    if (screen.BitsPerPixel() != 32) return;
    const RECT bounds{std::max<LONG>(area.left, 0), std::max<LONG>(area.top, 0),
                      std::min<LONG>(area.right, screen.Width()), std::min<LONG>(area.bottom, screen.Height())};
    for (const Layer& layer : layers) {
        const Surface& pixels = *layer.surface;
        if (pixels.BitsPerPixel() != 32) continue;
        // The smaller of window and surface counts, so no row is read past the end of the surface
        // when the two sizes differ for a while.
        const LONG width = std::min<LONG>(layer.rect.right - layer.rect.left, pixels.Width());
        const LONG height = std::min<LONG>(layer.rect.bottom - layer.rect.top, pixels.Height());
        const LONG top = std::max(bounds.top, layer.rect.top);
        const LONG bottom = std::min(bounds.bottom, layer.rect.top + height);
        const LONG left = std::max(bounds.left, layer.rect.left);
        const LONG right = std::min(bounds.right, layer.rect.left + width);
        if (top >= bottom || left >= right) continue;
        for (LONG y = top; y < bottom; ++y) {
            const LONG ly = y - layer.rect.top;
            const auto* src = reinterpret_cast<const std::uint32_t*>(pixels.Row(static_cast<int>(ly)));
            auto* dst = reinterpret_cast<std::uint32_t*>(screen.Row(static_cast<int>(y)));
            if (!layer.region) {
                ComposeSpan(layer, src + (left - layer.rect.left), dst + left, static_cast<int>(right - left));
                continue;
            }
            // The region is in window coordinates. A row without a band lies wholly outside it.
            const Region::Band* band = layer.region->BandAt(ly);
            if (band == nullptr) continue;
            for (const auto& span : band->spans) {
                // A span 10..50 of a window at x = 100 is 110..150 on the screen; with `left` at
                // 120 it is drawn from 120, starting at source pixel 20.
                const LONG a = std::max(left, span.left + layer.rect.left);
                const LONG b = std::min(right, span.right + layer.rect.left);
                if (a < b) ComposeSpan(layer, src + (a - layer.rect.left), dst + a, static_cast<int>(b - a));
            }
        }
    }
}

std::shared_ptr<Surface> WindowPixels(HWND hwnd) {
    auto window = LookupWindow(hwnd);
    if (!window) return nullptr;
    std::lock_guard guard(WindowLock());
    auto top = TopLevelOf(window);
    if (!top) return nullptr;
    auto surface = SurfaceOf(*top);
    if (!surface) return nullptr;
    const POINT origin = ScreenOrigin(*window);
    const POINT topOrigin = ScreenOrigin(*top);
    const RECT r = RectOf(*window);
    // At least 1 x 1, so that an empty window still gives a picture.
    auto copy = Surface::Create(std::max<LONG>(1, r.right - r.left), std::max<LONG>(1, r.bottom - r.top));
    if (!copy) return nullptr;
    for (int y = 0; y < copy->Height(); ++y) {
        for (int x = 0; x < copy->Width(); ++x) {
            // A child has no surface of its own here: with its origin at (130, 240) and the
            // top-level window's at (100, 200), its pixel (0, 0) is read at (30, 40).
            const int sx = x + origin.x - topOrigin.x;
            const int sy = y + origin.y - topOrigin.y;
            if (!surface->Contains(sx, sy)) continue;
            std::uint32_t pixel = surface->Get(sx, sy);
            if (StateOf(*top).layered != LayeredMode::Update || !StateOf(*top).perPixelAlpha) pixel |= 0xFF000000u;
            copy->Set(x, y, pixel);
        }
    }
    return copy;
}

bool SavePicturePng(const Surface& surface, const std::string& path) { return SavePngFile(surface, true, path); }

}  // namespace platform
