// GDI+ start-up and pictures.
#include <atomic>

#include "platform/gdi/BitmapObject.h"
#include "platform/gdi/Gdiplus.h"
#include "platform/gdi/Png.h"
#include "platform/gdi/Surface.h"
#include "platform/kernel/Text.h"

namespace Gdiplus {
namespace {

std::atomic<ULONG_PTR> g_nextToken{1};

}  // namespace

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
    if (!token || !input) return InvalidParameter;
    if (input->GdiplusVersion != 1) return InvalidParameter;
    if (output) *output = {};
    *token = g_nextToken++;
    return Ok;
}

void GdiplusShutdown(ULONG_PTR) {}

Image::~Image() = default;

void Image::Set(std::shared_ptr<platform::Surface> pixels, Status failure) {
    m_pixels = std::move(pixels);
    m_status = m_pixels ? Ok : failure;
}

Image* Image::FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement) {
    return new Bitmap(filename, useEmbeddedColorManagement);
}

UINT Image::GetWidth() const { return m_pixels ? static_cast<UINT>(m_pixels->Width()) : 0; }
UINT Image::GetHeight() const { return m_pixels ? static_cast<UINT>(m_pixels->Height()) : 0; }

Bitmap::Bitmap(const WCHAR* filename, BOOL) {
    if (!filename) {
        Set(nullptr, InvalidParameter);
        return;
    }
    Set(platform::LoadPngFile(platform::WideToUtf8(filename)), InvalidParameter);
}

Bitmap::Bitmap(HBITMAP bitmap, HPALETTE) {
    auto object = platform::LookupGdiAs<platform::BitmapObject>(bitmap);
    if (!object) {
        Set(nullptr, InvalidParameter);
        return;
    }
    const platform::Surface& source = *object->GetSurface();
    auto pixels = platform::Surface::Create(source.Width(), source.Height());
    if (pixels) {
        for (int y = 0; y < source.Height(); ++y) {
            for (int x = 0; x < source.Width(); ++x) pixels->Set(x, y, source.Get(x, y) | 0xFF000000u);
        }
    }
    Set(std::move(pixels), OutOfMemory);
}

Bitmap::Bitmap(INT width, INT height, PixelFormat) { Set(platform::Surface::Create(width, height), InvalidParameter); }

Bitmap* Bitmap::FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement) {
    return new Bitmap(filename, useEmbeddedColorManagement);
}

Bitmap* Bitmap::FromHBITMAP(HBITMAP bitmap, HPALETTE palette) { return new Bitmap(bitmap, palette); }

Status Bitmap::GetPixel(INT x, INT y, Color* color) const {
    if (!m_pixels || !color || !m_pixels->Contains(x, y)) return InvalidParameter;
    const std::uint32_t v = m_pixels->Get(x, y);
    const unsigned a = v >> 24;
    auto channel = [&](int shift) -> BYTE {
        const unsigned c = (v >> shift) & 0xFF;
        return a == 0 ? 0 : static_cast<BYTE>(std::min(255u, (c * 255 + a / 2) / a));
    };
    *color = Color(static_cast<BYTE>(a), channel(16), channel(8), channel(0));
    return Ok;
}

}  // namespace Gdiplus
