// PNG pictures in and out of 32-bit surfaces whose colours are premultiplied by alpha.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/Surface.h"

namespace platform {

// A top-down premultiplied surface of the picture; null when the bytes are not a PNG
// that decodes, or when the picture is larger than a surface may be.
std::shared_ptr<Surface> DecodePng(const void* data, std::size_t size);
std::shared_ptr<Surface> LoadPngFile(const std::string& path);

// Encodes a 32-bit surface. With `premultiplied` the colours are divided by alpha first;
// without it, alpha is written as it is stored. 24-bit surfaces are written opaque.
bool EncodePng(const Surface& surface, bool premultiplied, std::vector<BYTE>& out);
bool SavePngFile(const Surface& surface, bool premultiplied, const std::string& path);

}  // namespace platform
