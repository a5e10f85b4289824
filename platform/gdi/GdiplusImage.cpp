// GDI+ start-up and pictures.
#include <algorithm>
#include <atomic>
#include <iterator>
#include <vector>

#include "platform/com/Stream.h"
#include "platform/gdi/BitmapObject.h"
#include "platform/gdi/Bmp.h"
#include "platform/gdi/Gdiplus.h"
#include "platform/gdi/Png.h"
#include "platform/gdi/Surface.h"
#include "platform/kernel/Text.h"

namespace Gdiplus {
namespace {

// Counting from 1 keeps 0 from being handed out as a token at start-up; atomic so that concurrent
// start-ups get different ones.
std::atomic<ULONG_PTR> g_nextToken{1};

constexpr std::size_t kMaxStreamBytes = 256u << 20;

// The bytes from the stream's position to its end; false when a read fails or there are
// more than kMaxStreamBytes.
bool ReadRest(IStream* stream, std::vector<BYTE>& bytes) {
    constexpr ULONG kChunk = 64u << 10;
    for (;;) {
        // Tested before growing, so the buffer exceeds the limit by at most one chunk.
        if (bytes.size() > kMaxStreamBytes) return false;
        const std::size_t at = bytes.size();
        bytes.resize(at + kChunk);
        ULONG read = 0;
        const HRESULT hr = stream->Read(bytes.data() + at, kChunk, &read);
        // A stream claiming more bytes than it was offered room for is refused, since the count is
        // used as the new length.
        if (FAILED(hr) || read > kChunk) return false;
        bytes.resize(at + read);
        // A short read alone does not end the loop; only zero bytes or S_FALSE does. The last
        // chunk may have passed the limit, hence the second test.
        if (read == 0 || hr == S_FALSE) return bytes.size() <= kMaxStreamBytes;
    }
}

std::shared_ptr<platform::Surface> DecodeStream(IStream* stream) {
    std::vector<BYTE> bytes;
    if (!ReadRest(stream, bytes)) return nullptr;
    static constexpr BYTE kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The length is compared first so that a short stream is not read past its end. Whatever lacks
    // the PNG signature goes to the BMP decoder.
    if (bytes.size() >= sizeof kPng && std::equal(std::begin(kPng), std::end(kPng), bytes.begin()))
        return platform::DecodePng(bytes.data(), bytes.size());
    return platform::DecodeBmp(bytes.data(), bytes.size());
}

}  // namespace

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
    if (!token || !input) return InvalidParameter;
    if (input->GdiplusVersion != 1) return InvalidParameter;
    if (output) *output = {};
    *token = g_nextToken++;
    return Ok;
}

// Start-up only hands out a number, so there is nothing to release.
void GdiplusShutdown(ULONG_PTR) {}

Image::~Image() = default;

// Sets pixels and status together: the status is Ok exactly when there are pixels, and `failure`
// is used only when there are none.
void Image::Set(std::shared_ptr<platform::Surface> pixels, Status failure) {
    m_pixels = std::move(pixels);
    m_status = m_pixels ? Ok : failure;
}

// The caller owns the result. A load that fails still returns an object, with no pixels and the
// failure in its status.
Image* Image::FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement) {
    return new Bitmap(filename, useEmbeddedColorManagement);
}

Image* Image::FromStream(IStream* stream, BOOL useEmbeddedColorManagement) {
    return new Bitmap(stream, useEmbeddedColorManagement);
}

UINT Image::GetWidth() const { return m_pixels ? static_cast<UINT>(m_pixels->Width()) : 0; }
UINT Image::GetHeight() const { return m_pixels ? static_cast<UINT>(m_pixels->Height()) : 0; }

Bitmap::Bitmap(const WCHAR* filename, BOOL) {
    if (!filename) {
        Set(nullptr, InvalidParameter);
        return;
    }
    // Files are decoded as PNG only, while the stream constructor also accepts BMP.
    Set(platform::LoadPngFile(platform::WideToUtf8(filename)), InvalidParameter);
}

Bitmap::Bitmap(IStream* stream, BOOL) {
    if (!stream) {
        Set(nullptr, InvalidParameter);
        return;
    }
    Set(DecodeStream(stream), InvalidParameter);
}

Bitmap::Bitmap(HBITMAP bitmap, HPALETTE) {
    auto object = platform::LookupGdiAs<platform::BitmapObject>(bitmap);
    if (!object) {
        Set(nullptr, InvalidParameter);
        return;
    }
    // The pixels are copied, so later drawing on the HBITMAP does not show in this picture.
    const platform::Surface& source = *object->GetSurface();
    auto pixels = platform::Surface::Create(source.Width(), source.Height());
    if (pixels) {
        for (int y = 0; y < source.Height(); ++y) {
            // GDI drawing generally does not maintain the alpha byte, so it is forced to 255; a
            // leftover 0 would make the pixel invisible to Graphics::Draw.
            for (int x = 0; x < source.Width(); ++x) pixels->Set(x, y, source.Get(x, y) | 0xFF000000u);
        }
    }
    Set(std::move(pixels), OutOfMemory);
}

// The pixel format is ignored; the surface depends on the size alone.
Bitmap::Bitmap(INT width, INT height, PixelFormat) { Set(platform::Surface::Create(width, height), InvalidParameter); }

Bitmap* Bitmap::FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement) {
    return new Bitmap(filename, useEmbeddedColorManagement);
}

Bitmap* Bitmap::FromStream(IStream* stream, BOOL useEmbeddedColorManagement) {
    return new Bitmap(stream, useEmbeddedColorManagement);
}

Bitmap* Bitmap::FromHBITMAP(HBITMAP bitmap, HPALETTE palette) { return new Bitmap(bitmap, palette); }

Status Bitmap::GetPixel(INT x, INT y, Color* color) const {
    if (!m_pixels || !color || !m_pixels->Contains(x, y)) return InvalidParameter;
    const std::uint32_t v = m_pixels->Get(x, y);
    const unsigned a = v >> 24;
    auto channel = [&](int shift) -> BYTE {
        const unsigned c = (v >> shift) & 0xFF;
        // Undoes the premultiplication with rounding: 100 at alpha 128 gives (25500 + 64) / 128 =
        // 199. Alpha 0 would divide by zero and reports black, and the clamp covers a colour
        // larger than its alpha.
        return a == 0 ? 0 : static_cast<BYTE>(std::min(255u, (c * 255 + a / 2) / a));
    };
    *color = Color(static_cast<BYTE>(a), channel(16), channel(8), channel(0));
    return Ok;
}

}  // namespace Gdiplus
