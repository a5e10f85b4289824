// Fuzz target: the country list over arbitrary bytes. The list is a system file, but a damaged
// or hand-edited one must give no list or a list of well-formed entries, never a crash or an
// exception.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/kernel/CountryList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto list = platform::CountryList::FromJson(text)) {
        for (const auto& country : list->Countries())
            if (list->ById(country.id) != &country || list->ByAlpha2(country.alpha2) != &country)
                __builtin_trap();
    }
    return 0;
}
