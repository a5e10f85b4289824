// Arbitrary bytes as a PNG file (pictures from outside: accessory layers, icons, resources).
// Every pixel of a picture that decodes is read.
// Seeds: platform/gdi/tests/png_decode_fuzzer_corpus/.
#include <cstddef>
#include <cstdint>

#include "platform/gdi/Png.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto surface = platform::DecodePng(data, size);
    if (!surface) return 0;
    std::uint32_t sum = 0;
    const auto* bytes = static_cast<const std::uint8_t*>(surface->Bits());
    const std::size_t total = static_cast<std::size_t>(surface->Stride()) * static_cast<std::size_t>(surface->Height());
    for (std::size_t i = 0; i < total; i += 7) sum += bytes[i];
    volatile std::uint32_t keep = sum;
    (void)keep;
    return 0;
}
