// Costs of the drawing calls a full 800 x 600 skin repaint makes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "jovixserv/skin/Dib.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Gdiplus.h"
#include "platform/gdi/Surface.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// A memory DC with an 800 x 600 DIB section selected into it. It owns the DC and the bitmap; bits_
// points into the bitmap's memory and ends with it.
struct Section {
    Section(int bits = 32) {
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, kHeight, 1, static_cast<WORD>(bits), BI_RGB, 0, 0, 0, 0, 0};
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
        old = SelectObject(dc, bitmap);
    }
    ~Section() {
        // A bitmap must not be deleted while selected into a DC, so the old one goes back first.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
    void* bits_ = nullptr;
};

// A packed 24-bit skin: a rounded frame of artwork on the key colour, with holes.
std::vector<BYTE> SkinDib() {
    // Rows round up to whole 32-bit words: 800 x 24 = 19200 bits, so 2400 bytes.
    const int stride = ((kWidth * 24 + 31) / 32) * 4;
    // At 24 bits there is no colour table, so the pixels follow the header directly.
    std::vector<BYTE> block(sizeof(BITMAPINFOHEADER) + static_cast<std::size_t>(stride) * kHeight);
    BITMAPINFOHEADER header{sizeof(BITMAPINFOHEADER), kWidth, kHeight, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    std::memcpy(block.data(), &header, sizeof(header));
    BYTE* bits = block.data() + sizeof(header);
    for (int y = 0; y < kHeight; ++y) {
        // A positive height means bottom-up rows: y = 0, the top, is stored last.
        BYTE* row = bits + static_cast<std::size_t>(kHeight - 1 - y) * stride;
        for (int x = 0; x < kWidth; ++x) {
            // Distances to the nearest edge, so one corner test serves all four corners.
            const int dx = std::min(x, kWidth - 1 - x);
            const int dy = std::min(y, kHeight - 1 - y);
            // In each 20 x 20 corner, pixels outside the radius 20 arc are key: (5, 5) gives 450 >
            // 400, (6, 6) gives 392 and stays artwork. The holes are 40-pixel cells away from the
            // border, such as the one at x = 200, y = 80, where 5 + 2 = 7.
            const bool key = (dx < 20 && dy < 20 && (20 - dx) * (20 - dx) + (20 - dy) * (20 - dy) > 400) ||
                             ((x / 40 + y / 40) % 7 == 0 && dx > 60 && dy > 60);
            // Bytes run blue, green, red. Artwork has red 90, so it never equals the key's 255, 0,
            // 255.
            row[3 * x] = key ? 255 : static_cast<BYTE>(x);
            row[3 * x + 1] = key ? 0 : static_cast<BYTE>(y);
            row[3 * x + 2] = key ? 255 : 90;
        }
    }
    return block;
}

void BM_BitBltCopy(benchmark::State& state) {
    Section src, dst;
    for (auto _ : state) BitBlt(dst.dc, 0, 0, kWidth, kHeight, src.dc, 0, 0, SRCCOPY);
}
BENCHMARK(BM_BitBltCopy)->Unit(benchmark::kMillisecond);

// Unlike the plain copy, XOR must read the destination as well as the source.
void BM_BitBltInvert(benchmark::State& state) {
    Section src, dst;
    for (auto _ : state) BitBlt(dst.dc, 0, 0, kWidth, kHeight, src.dc, 0, 0, SRCINVERT);
}
BENCHMARK(BM_BitBltInvert)->Unit(benchmark::kMillisecond);

void BM_StretchDIBitsSkin(benchmark::State& state) {
    const std::vector<BYTE> skin = SkinDib();
    Section dst;
    const auto* info = reinterpret_cast<const BITMAPINFO*>(skin.data());
    for (auto _ : state) {
        // Source and target sizes match, so nothing is scaled, but each 24-bit pixel has to become
        // a 32-bit one.
        StretchDIBits(dst.dc, 0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, skin.data() + sizeof(BITMAPINFOHEADER),
                      info, DIB_RGB_COLORS, SRCCOPY);
    }
}
BENCHMARK(BM_StretchDIBitsSkin)->Unit(benchmark::kMillisecond);

void BM_KeyColourRegion(benchmark::State& state) {
    std::vector<BYTE> skin = SkinDib();
    CDib dib;
    dib.Attach(reinterpret_cast<BITMAPINFO*>(skin.data()), false, nullptr);
    for (auto _ : state) {
        HRGN region = dib.CreateRegion(0xFF00FF, 0x101010);
        benchmark::DoNotOptimize(region);
        // Each pass makes a new region, so it is freed here and its deletion is part of the
        // measured time.
        DeleteObject(region);
    }
}
BENCHMARK(BM_KeyColourRegion)->Unit(benchmark::kMillisecond);

void BM_DrawImageFullScreen(benchmark::State& state) {
    Section src;
    // Made once outside the loop, so only the drawing is timed.
    Gdiplus::Bitmap* image = Gdiplus::Bitmap::FromHBITMAP(src.bitmap, nullptr);
    Section dst;
    Gdiplus::Graphics graphics(dst.dc);
    graphics.SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
    for (auto _ : state) graphics.DrawImage(image, 0, 0, kWidth, kHeight);
    delete image;
}
BENCHMARK(BM_DrawImageFullScreen)->Unit(benchmark::kMillisecond);

void BM_TextLine(benchmark::State& state) {
    Section dst;
    SetBkMode(dst.dc, TRANSPARENT);
    // 28 is the text's length in characters, so it must change with the string.
    for (auto _ : state) TextOutW(dst.dc, 10, 10, L"0:42,50  The quick brown fox", 28);
}
BENCHMARK(BM_TextLine)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
