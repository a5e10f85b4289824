#include "jovixserv/common/Scrambler.h"

#include "jovixserv/common/Base64.h"

std::string ScrambleString(const std::string& text) {
    if (text.empty()) return {};
    const size_t n = text.size();
    std::string b(n, '\0');
    // The first byte is chained with the last; a one-byte text has no other byte to chain
    // it with (it would come out as zero) and is kept as it is.
    b[0] = n == 1 ? text[0] : static_cast<char>(text[0] ^ text[n - 1]);
    for (size_t i = 1; i < n; ++i) b[i] = static_cast<char>(text[i] ^ b[i - 1]);
    return Base64Encode(b);
}

std::string UnscrambleString(const std::string& text) {
    if (text.empty()) return {};
    const std::string b = Base64Decode(text);
    const size_t m = b.size();
    if (m == 0) return {};
    if (m == 1) return b;
    std::string s(m, '\0');
    for (size_t i = m - 1; i >= 1; --i) s[i] = static_cast<char>(b[i] ^ b[i - 1]);
    s[0] = static_cast<char>(b[0] ^ s[m - 1]);
    return s;
}
