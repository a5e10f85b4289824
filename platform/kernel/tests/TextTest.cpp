/*
 * Checks the conversion between UTF-8 and wide strings in both directions, first with valid text
 * and then with malformed input, which must turn into U+FFFD and not fail.
 */
#include <gtest/gtest.h>

#include "platform/kernel/Text.h"

using platform::Utf8ToWide;
using platform::WideToUtf8;

TEST(Text, RoundTripsEveryPlane) {
    // One character for each UTF-8 length: 1 byte (a, z), 2, 3 and 4 bytes.
    const std::wstring text = L"a\u00e9\u20ac\U0001F600z";
    EXPECT_EQ(WideToUtf8(text), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z");
    EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
}

TEST(Text, InvalidInputBecomesReplacementCharacters) {
    struct Case {
        const char* utf8;
        // A malformed sequence gives one U+FFFD however many bytes it has, and a valid byte after
        // it survives.
        std::wstring wide;
    } cases[] = {
        {"a\xFFz", L"a\uFFFDz"},                // stray byte
        {"a\xC3", L"a\uFFFD"},                  // cut sequence at the end
        {"\xC3z", L"\uFFFDz"},                  // lead byte without continuation
        {"\xC0\xAF", L"\uFFFD"},                // overlong form
        {"\xED\xA0\x80x", L"\uFFFDx"},          // surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD"},        // beyond U+10FFFF
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << c.utf8;
    EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
}
