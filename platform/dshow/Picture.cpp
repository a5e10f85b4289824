#include "platform/dshow/Picture.h"

#include <png.h>

#include <cstring>
#include <fstream>
#include <iterator>

extern const unsigned char kDezoduFacePng[];
extern const std::size_t kDezoduFacePngSize;

namespace platform {
namespace {
constexpr png_uint_32 kMaxSide = 8192;
}

bool Picture::LoadPng(const BYTE* data, size_t size) {
    width = height = 0;
    pixels.clear();
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) return false;
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_BGR;
    std::vector<BYTE> buffer(PNG_IMAGE_SIZE(image));
    // Composited over black where the picture has transparency.
    if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    pixels = std::move(buffer);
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
