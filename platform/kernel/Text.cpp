/*
 * Converts between UTF-8 and wide strings that hold one code point per wchar_t. Neither direction
 * reports an error: input that is no valid code point or sequence becomes U+FFFD, and the
 * conversion goes on behind it. Both directions share one validity test and keep no state between
 * calls.
 */
#include "platform/kernel/Text.h"

namespace platform {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// Surrogates are refused, so a UTF-16 pair in a wide string comes out as two U+FFFD, not as one
// character.
bool IsValidScalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

void AppendUtf8(std::string& out, char32_t c) {
    if (!IsValidScalar(c)) c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC, for example, gives E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}
}  // namespace

std::string WideToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text) AppendUtf8(out, static_cast<char32_t>(w));
    return out;
}

std::wstring Utf8ToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 < 0x80) {
            out += static_cast<wchar_t>(b0);
            ++i;
            continue;
        }
        int extra = 0;
        char32_t c = 0;
        // The smallest value that needs this length; it rejects overlong forms: C0 80 decodes to
        // 0, below 0x80, and gives U+FFFD.
        char32_t minimum = 0;
        if ((b0 & 0xE0) == 0xC0) {
            extra = 1, c = b0 & 0x1F, minimum = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            extra = 2, c = b0 & 0x0F, minimum = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            extra = 3, c = b0 & 0x07, minimum = 0x10000;
        } else {
            out += static_cast<wchar_t>(kReplacement);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < extra; ++k, ++j) {
            // The byte that breaks a sequence is not consumed, so it is decoded afresh: E2 82 41
            // gives U+FFFD, then 'A'.
            if (j >= text.size() || (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
        }
        if (!ok || c < minimum || !IsValidScalar(c)) {
            out += static_cast<wchar_t>(kReplacement);
            i = j;  // skip the lead byte and the continuation bytes read so far
            continue;
        }
        out += static_cast<wchar_t>(c);
        i = j;
    }
    return out;
}

}  // namespace platform
