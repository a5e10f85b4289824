/*
 * Converts text between the wide strings of the DOM and the UTF-8 of libxml2, with null read as
 * empty text in both directions. Content goes through an additional filter that replaces
 * characters XML 1.0 cannot hold.
 */
#include "platform/xml/XmlText.h"

#include <cstdint>

#include "platform/kernel/Text.h"

namespace platform {

// Does not filter, so it suits names and queries rather than content.
std::string XmlUtf8(const wchar_t* text) { return text ? WideToUtf8(text) : std::string(); }

std::string XmlContentUtf8(const wchar_t* text) {
    if (text == nullptr) return std::string();
    std::wstring clean(text);
    // Each wchar_t is judged alone as a whole code point, so U+1F600 passes through the last
    // range, while a lone surrogate such as 0xD800 falls between the ranges.
    for (wchar_t& c : clean) {
        const auto code = static_cast<std::uint32_t>(c);
        const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                             (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
        // One character replaces one character, so the length stays the same: "x", 0x01, "y"
        // becomes "x", U+FFFD, "y", and a tab stays as it is.
        if (!allowed) c = L'\uFFFD';
    }
    return WideToUtf8(clean);
}

std::wstring XmlWide(const xmlChar* text) {
    return text ? Utf8ToWide(reinterpret_cast<const char*>(text)) : std::wstring();
}

std::wstring XmlWideFree(xmlChar* text) {
    // The conversion has to come before xmlFree, because it reads the buffer that is about to go.
    std::wstring result = XmlWide(text);
    xmlFree(text);
    return result;
}

}  // namespace platform
