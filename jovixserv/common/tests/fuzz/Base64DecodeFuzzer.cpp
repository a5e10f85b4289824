// Fuzz target: decoding any text is safe, and what it decodes to encodes and decodes back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "jovixserv/common/Base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes = Base64Decode(std::string_view(reinterpret_cast<const char*>(data), size));
    if (bytes.size() > size) std::abort();
    if (Base64Decode(Base64Encode(bytes)) != bytes) std::abort();
    return 0;
}
