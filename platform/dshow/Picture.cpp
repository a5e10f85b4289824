/*
 * Decodes PNG data into tightly packed three-byte pixels. Files and the built-in image both end in
 * LoadPng, which empties the picture before it decodes, so a failed load leaves no old pixels
 * behind. The built-in image is decoded once, on first use, and shared afterwards.
 */
#include "platform/dshow/Picture.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/gdi/Png.h"

extern const unsigned char kDezoduFacePng[];
extern const std::size_t kDezoduFacePngSize;

namespace platform {
namespace {
constexpr int kMaxSide = 8192;
}

bool Picture::LoadPng(const BYTE* data, size_t size) {
    width = height = 0;
    pixels.clear();
    // The drawing layer decodes; its colours are premultiplied, which is the picture
    // composited over black where it has transparency.
    const auto surface = DecodePng(data, size);
    // The limit caps the buffer at 8192 * 8192 * 3 = 201,326,592 bytes.
    if (!surface || surface->Width() > kMaxSide || surface->Height() > kMaxSide) return false;
    width = surface->Width();
    height = surface->Height();
    pixels.resize(static_cast<size_t>(width) * height * 3);
    BYTE* out = pixels.data();
    for (int y = 0; y < height; ++y) {
        const BYTE* in = surface->Row(y);
        // The surface has four bytes per pixel and the fourth is dropped: a row 2 pixels wide
        // reads 8 bytes and writes 6.
        for (int x = 0; x < width; ++x, in += 4, out += 3) std::memcpy(out, in, 3);
    }
    return true;
}

bool Picture::LoadPngFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::vector<BYTE> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return LoadPng(data.data(), data.size());
}

const Picture& BuiltInFacePicture() {
    static const Picture picture = [] {
        Picture loaded;
        loaded.LoadPng(kDezoduFacePng, kDezoduFacePngSize);
        return loaded;
    }();
    return picture;
}

}  // namespace platform
