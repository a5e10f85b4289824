// Fuzzes the strip decoder on arbitrary pictures: the first bytes choose the size and
// pixel format, the rest are the pixels.
#include <cstdint>
#include <cstring>
#include <vector>

#include "outside/rodaraduvid/StripDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    StripPicture picture;
    picture.format = data[0] & 1 ? StripPixelFormat::Bgra32 : StripPixelFormat::Rgb24;
    picture.width = 1 + (data[1] | (data[0] & 0x06) << 7);  // 1 to 1024
    picture.height = 1 + data[2];                           // 1 to 256
    const int padding = data[3] & 7;
    picture.stride = static_cast<std::ptrdiff_t>(picture.width) * picture.BytesPerPixel() + padding;
    // The pixels, repeated to fill the picture exactly (no byte behind it).
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(picture.stride) * picture.height);
    const std::size_t have = size - 4;
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = have ? data[4 + i % have] : 0;
    picture.pixels = pixels.data();

    CStripDecoder decoder;
    std::uint8_t block[109];
    if (decoder.Decode(picture, block)) {
        // Read again from the remembered place.
        std::uint8_t again[109];
        if (!decoder.Decode(picture, again) || std::memcmp(block, again, sizeof block) != 0) __builtin_trap();
    }
    return 0;
}
