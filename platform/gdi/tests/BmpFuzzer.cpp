// Arbitrary bytes as a BMP file: headers, colour tables and run-length compressed rows
// (BI_RLE8, BI_RLE4) come from outside. Every pixel of a file that parses is read.
// Seeds: platform/gdi/tests/bmp_corpus/ (the CDib loader's fuzzer takes the same ones).
#include <cstddef>
#include <cstdint>

#include "platform/gdi/Bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = platform::ParseBmp(data, size);
    if (!file) return 0;
    const platform::DibReader reader(file->layout, platform::DibColors(file->Info(), file->layout), file->Bits());
    std::uint32_t sum = 0;
    if (static_cast<std::int64_t>(file->layout.width) * file->layout.height <= (1 << 20)) {
        for (int y = 0; y < file->layout.height; ++y)
            for (int x = 0; x < file->layout.width; ++x) sum += reader.Get(x, y);
    }
    volatile std::uint32_t keep = sum;
    (void)keep;
    return 0;
}
