// Text conversion between UTF-8 (every 8-bit text) and wide text (UTF-32 wchar_t).
// Invalid input never fails: bad sequences become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view text);

}  // namespace platform
