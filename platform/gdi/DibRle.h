// Run-length compressed bitmaps (BI_RLE8 and BI_RLE4), as BMP files carry them: unpacked
// into the rows of the same bitmap without compression, so that everything that reads
// plain bitmaps reads them too.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/gdi/Dib.h"

namespace platform {

// RLE bitmaps are limited more tightly than plain ones: a few bytes can describe any
// number of pixels.
inline constexpr std::int64_t kMaxRlePixels = std::int64_t{1} << 24;

// True when the header asks for BI_RLE8 or BI_RLE4 compression.
bool IsRleDib(const BITMAPINFOHEADER& header);

// The layout of the unpacked bitmap (BI_RGB, rows bottom-up), or nullopt unless the
// header is an RLE one that DescribeDib would take without its compression: BI_RLE8 with
// 8 bits or BI_RLE4 with 4 bits a pixel, rows bottom-up (positive height), at most
// kMaxRlePixels pixels.
std::optional<DibLayout> DescribeRleDib(const BITMAPINFOHEADER& header);

// Unpacks `size` bytes of RLE data into `layout.imageBytes` bytes of rows (`layout` as
// DescribeRleDib gave it). Pixels the data skips (end of line, delta, end of bitmap, or
// data that ends early) are colour 0; runs beyond the right edge are cut, and data past
// the top row is ignored. Nothing is read outside the `size` bytes.
std::vector<BYTE> UnpackRle(const DibLayout& layout, DWORD compression, const BYTE* data, std::size_t size);

}  // namespace platform
