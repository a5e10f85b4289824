// Fuzz target: the JSON reader and the country list over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/kernel/CountryList.h"
#include "platform/kernel/JsonValue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::JsonValue::Parse(text);
    platform::CountryList::FromJson(text);
    return 0;
}
