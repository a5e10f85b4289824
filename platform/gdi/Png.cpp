/*
 * Converts between PNG data and surfaces through libpng's simplified API. Loading reads a whole
 * file and passes it to DecodePng, which multiplies colours by alpha; saving goes through
 * EncodePng, which can divide them again, before the file is opened. Both directions use BGRA
 * bytes, matching the surface's pixel words. Failures come back as null or false.
 */
#include "platform/gdi/Png.h"

#include <png.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace platform {

std::shared_ptr<Surface> DecodePng(const void* data, std::size_t size) {
    // The PNG signature alone takes 8 bytes.
    if (!data || size < 8) return nullptr;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) return nullptr;
    // The sizes are unsigned 32-bit and could turn negative as int. Capping at one above the limit
    // keeps them positive yet still too large for a surface.
    auto surface = Surface::Create(static_cast<int>(std::min<png_uint_32>(image.width, kMaxSurfaceSide + 1)),
                                   static_cast<int>(std::min<png_uint_32>(image.height, kMaxSurfaceSide + 1)));
    if (!surface) {
        // A started read holds libpng memory, which must be freed when it is abandoned.
        png_image_free(&image);
        return nullptr;
    }
    image.format = PNG_FORMAT_BGRA;
    if (!png_image_finish_read(&image, nullptr, surface->Bits(), surface->Stride(), nullptr)) {
        png_image_free(&image);
        return nullptr;
    }
    for (int y = 0; y < surface->Height(); ++y) {
        BYTE* p = surface->Row(y);
        for (int x = 0; x < surface->Width(); ++x, p += 4) {
            const unsigned a = p[3];
            if (a == 255) continue;
            // PNG colours are not premultiplied. Opaque pixels were skipped above because they
            // would not change, and alpha 0 clears the colour.
            for (int c = 0; c < 3; ++c) p[c] = static_cast<BYTE>((p[c] * a + 127) / 255);
        }
    }
    return surface;
}

std::shared_ptr<Surface> LoadPngFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return DecodePng(bytes.data(), bytes.size());
}

bool EncodePng(const Surface& surface, bool premultiplied, std::vector<BYTE>& out) {
    std::vector<BYTE> pixels(static_cast<std::size_t>(surface.Width()) * surface.Height() * 4);
    for (int y = 0; y < surface.Height(); ++y) {
        for (int x = 0; x < surface.Width(); ++x) {
            std::uint32_t v = surface.Get(x, y);
            BYTE* p = &pixels[(static_cast<std::size_t>(y) * surface.Width() + x) * 4];
            p[0] = static_cast<BYTE>(v);
            p[1] = static_cast<BYTE>(v >> 8);
            p[2] = static_cast<BYTE>(v >> 16);
            p[3] = surface.BitsPerPixel() == 32 ? static_cast<BYTE>(v >> 24) : 255;
            // Alpha 0 cannot be divided by, and 255 needs no change.
            if (premultiplied && p[3] != 0 && p[3] != 255) {
                for (int c = 0; c < 3; ++c) p[c] = static_cast<BYTE>(std::min(255, (p[c] * 255 + p[3] / 2) / p[3]));
            }
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(surface.Width());
    image.height = static_cast<png_uint_32>(surface.Height());
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    // The first call, without a buffer, only reports the size needed; the second writes. The row
    // stride of 0 means tightly packed rows, as `pixels` is laid out.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) return false;
    out.resize(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr)) return false;
    out.resize(size);
    return true;
}

bool SavePngFile(const Surface& surface, bool premultiplied, const std::string& path) {
    std::vector<BYTE> bytes;
    // Encoding comes first so that a failure leaves an existing file untouched.
    if (!EncodePng(surface, premultiplied, bytes)) return false;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream's state covers both a failed open and a failed write.
    return static_cast<bool>(file);
}

}  // namespace platform
