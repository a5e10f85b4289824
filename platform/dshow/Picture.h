// Picture: an RGB24 picture, rows top-down, bytes blue, green, red (the order of a DIB),
// loaded from PNG data with libpng.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/kernel/WinTypes.h"

namespace platform {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<BYTE> pixels;  // width * 3 bytes per row, no padding

    bool Empty() const { return pixels.empty(); }
    // False (and an empty picture) for data that is no PNG or larger than 8192 x 8192.
    bool LoadPng(const BYTE* data, size_t size);
    bool LoadPngFile(const std::string& path);
};

// The face photograph built into the library.
const Picture& BuiltInFacePicture();

}  // namespace platform
