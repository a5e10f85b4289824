// NameEquals: whether two member or program names are the same, case not counting (as
// late binding and object creation by program id compare them).
#pragma once

#include <cwctype>
#include <string_view>

namespace platform::soap {

inline bool NameEquals(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
    return true;
}

}  // namespace platform::soap
