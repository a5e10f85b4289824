/*
 * Converts by the length stored in the prefix rather than searching for a terminator.
 */
#include "platform/com/BstrText.h"

#include <string_view>

#include "platform/kernel/Text.h"

namespace platform {

std::string BstrToUtf8(BSTR text) {
    if (text == nullptr) return std::string();
    return WideToUtf8(std::wstring_view(text, SysStringLen(text)));
}

}  // namespace platform
