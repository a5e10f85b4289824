// BMP files: the file header, a checked bitmap info and the pixel rows, all inside the
// bytes they came in. Info headers of 40 bytes and the longer ones (108 and 124 bytes)
// are read; run-length compressed rows (BI_RLE8, BI_RLE4) are unpacked, and the info then
// describes the unpacked rows (BI_RGB).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/gdi/Dib.h"
#include "platform/gdi/Surface.h"

namespace platform {

struct BmpFile {
    std::vector<std::uint32_t> info;  // the bitmap info, masks and colours, aligned
    DibLayout layout;
    const BYTE* stored = nullptr;     // the rows, inside the caller's bytes, when not compressed
    std::vector<BYTE> unpacked;       // the rows of a compressed file

    const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
    const BYTE* Bits() const { return unpacked.empty() ? stored : unpacked.data(); }
};

// The parts of a BMP file, or nullopt when it is not a BMP whose headers, colours and
// rows all lie inside `size` bytes.
std::optional<BmpFile> ParseBmp(const BYTE* data, std::size_t size);
// The picture of a BMP file as an opaque top-down 32-bit surface, or null.
std::shared_ptr<Surface> DecodeBmp(const BYTE* data, std::size_t size);

}  // namespace platform
