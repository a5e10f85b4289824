// Lengths of UTF-8 text in characters (code points), for the limits that count characters.
#pragma once

#include <cstddef>
#include <string_view>

namespace service {

// The characters of valid UTF-8 text: every byte that does not continue a sequence.
inline size_t CharacterCount(std::string_view utf8) {
    size_t count = 0;
    for (const char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace service
