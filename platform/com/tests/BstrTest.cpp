/*
 * Checks how length-prefixed strings are allocated, measured, resized, freed and turned into
 * UTF-8, first through the raw Sys functions and then through the owning wrapper CComBSTR. Strings
 * made with the Sys functions are freed by hand, and so are those that CopyTo or Detach hands out,
 * because they belong to the caller from then on. Null and empty are told apart throughout,
 * although both have length zero.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/BstrText.h"
#include "platform/com/ComBSTR.h"

TEST(Bstr, NullIsDistinctFromEmpty) {
    BSTR empty = SysAllocString(L"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    EXPECT_EQ(empty[0], L'\0');
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(empty);
    SysFreeString(nullptr);
}

TEST(Bstr, LengthPrefixCountsBytesAndEmbeddedZeros) {
    const wchar_t text[] = {L'a', L'\0', L'b', L'\u00e9'};
    BSTR b = SysAllocStringLen(text, 4);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 4u);
    EXPECT_EQ(SysStringByteLen(b), 4u * sizeof(OLECHAR));
    DWORD prefix = 0;
    // The DWORD just before the first character holds the length in bytes without the terminator,
    // so four characters give 8 with a two-byte OLECHAR and 16 with a four-byte one.
    std::memcpy(&prefix, reinterpret_cast<const char*>(b) - sizeof(DWORD), sizeof(DWORD));
    EXPECT_EQ(prefix, 4u * sizeof(OLECHAR));
    EXPECT_EQ(std::wmemcmp(b, text, 4), 0);
    EXPECT_EQ(b[4], L'\0');  // terminated although the text holds a zero
    SysFreeString(b);

    BSTR zeros = SysAllocStringLen(nullptr, 3);
    ASSERT_NE(zeros, nullptr);
    EXPECT_EQ(SysStringLen(zeros), 3u);
    for (int i = 0; i <= 3; ++i) EXPECT_EQ(zeros[i], L'\0');
    SysFreeString(zeros);
}

// That many characters take more bytes than the 32-bit length prefix can express, so the call has
// to return null rather than a shorter string.
TEST(Bstr, ImpossibleLengthFails) { EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr); }

TEST(Bstr, ReAllocFromItsOwnText) {
    BSTR b = SysAllocString(L"Hello world");
    // The source lies inside the string being replaced, so the new text must be copied before the
    // old block is freed. Skipping the six characters of "Hello " leaves "world".
    ASSERT_TRUE(SysReAllocString(&b, b + 6));
    EXPECT_STREQ(b, L"world");
    EXPECT_EQ(SysStringLen(b), 5u);
    ASSERT_TRUE(SysReAllocStringLen(&b, b, 2));
    EXPECT_STREQ(b, L"wo");
    ASSERT_TRUE(SysReAllocString(&b, nullptr));
    EXPECT_EQ(b, nullptr);
    EXPECT_FALSE(SysReAllocString(nullptr, L"x"));
}

TEST(ComBSTR, OwnsCopiesAndKeepsNullApartFromEmpty) {
    CComBSTR none;
    CComBSTR empty(L"");
    EXPECT_TRUE(!none);
    EXPECT_FALSE(!empty);
    EXPECT_EQ(none.Length(), 0u);
    EXPECT_TRUE(none == empty);  // same characters

    CComBSTR a(L"abc");
    CComBSTR b = a;
    EXPECT_NE(static_cast<BSTR>(a), static_cast<BSTR>(b));
    EXPECT_TRUE(a == b);
    CComBSTR moved = std::move(b);
    EXPECT_EQ(static_cast<BSTR>(b), nullptr);
    EXPECT_STREQ(moved, L"abc");

    // A non-null start value shows that copying a null string really writes null to the out
    // pointer.
    BSTR out = reinterpret_cast<BSTR>(0x1);
    EXPECT_EQ(none.CopyTo(&out), S_OK);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(empty.CopyTo(&out), S_OK);
    ASSERT_NE(out, nullptr);
    SysFreeString(out);
    EXPECT_EQ(a.CopyTo(nullptr), E_POINTER);
}

TEST(ComBSTR, AppendUtf8AndLengths) {
    // Narrow text is read as UTF-8: the two bytes C3 A9 become one character, so five bytes give
    // length 4.
    CComBSTR text("Caf\xC3\xA9");
    EXPECT_EQ(text.Length(), 4u);
    EXPECT_EQ(text.ByteLength(), 4u * sizeof(OLECHAR));
    EXPECT_EQ(text.Append(L" au lait"), S_OK);
    EXPECT_TRUE(text == L"Caf\u00e9 au lait");
    CComBSTR none;
    EXPECT_EQ(none.Append(L"", 0), S_OK);
    EXPECT_FALSE(!none);  // appending to null gives an empty string
    const wchar_t withZero[] = {L'x', L'\0', L'y'};
    EXPECT_EQ(none.Append(withZero, 3), S_OK);
    EXPECT_EQ(none.Length(), 3u);
    BSTR detached = none.Detach();
    EXPECT_TRUE(!none);
    SysFreeString(detached);
}

TEST(Bstr, TextAsUtf8KeepsEveryCharacter) {
    EXPECT_EQ(platform::BstrToUtf8(nullptr), "");
    EXPECT_EQ(platform::BstrToUtf8(CComBSTR(L"")), "");
    // The last character lies beyond the 16-bit range and must come out as one four-byte sequence,
    // whether wchar_t holds it whole or as a surrogate pair.
    EXPECT_EQ(platform::BstrToUtf8(CComBSTR(L"Caf\u00e9 \U0001F3B5")), "Caf\xC3\xA9 \xF0\x9F\x8E\xB5");
    const wchar_t withZero[] = {L'a', L'\0', L'b'};
    EXPECT_EQ(platform::BstrToUtf8(CComBSTR(3, withZero)),
              std::string("a\0b", 3));  // the length counts, not the NUL
}
