// Fuzz target: unscrambling any text is safe, and scrambling the result gives the same
// bytes back whenever there are any.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "jovixserv/common/Base64.h"
#include "jovixserv/common/Scrambler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string clear = UnscrambleString(text);
    if (!clear.empty() && Base64Decode(ScrambleString(clear)) != Base64Decode(text)) std::abort();
    return 0;
}
