/*
 * Checks the conversion between GUIDs and their braced text in both directions, including buffer
 * limits, ownership of returned strings and what a failed parse leaves in the output.
 */
#include <gtest/gtest.h>

#include "platform/com/GuidText.h"
#include "platform/com/TaskMem.h"

namespace {
constexpr CLSID kCamera = {0xF5A89F32, 0xCD54, 0x4CDD, {0x9A, 0x49, 0x6C, 0x3C, 0x88, 0xF0, 0xCC, 0x2B}};
}

TEST(GuidText, FormatsTheRegistryForm) {
    wchar_t buffer[CHARS_IN_GUID];
    // The returned count includes the closing null: 36 characters of digits and hyphens, two
    // braces and the null make 39.
    EXPECT_EQ(StringFromGUID2(kCamera, buffer, CHARS_IN_GUID), CHARS_IN_GUID);
    EXPECT_STREQ(buffer, L"{F5A89F32-CD54-4CDD-9A49-6C3C88F0CC2B}");
    EXPECT_EQ(StringFromGUID2(GUID_NULL, buffer, CHARS_IN_GUID), CHARS_IN_GUID);
    EXPECT_STREQ(buffer, L"{00000000-0000-0000-0000-000000000000}");

    // One character short: the call returns 0 and writes nothing, rather than a cut-off text.
    wchar_t small[CHARS_IN_GUID - 1] = L"untouched";
    EXPECT_EQ(StringFromGUID2(kCamera, small, CHARS_IN_GUID - 1), 0);
    EXPECT_STREQ(small, L"untouched");
    EXPECT_EQ(platform::GuidString(kCamera), L"{F5A89F32-CD54-4CDD-9A49-6C3C88F0CC2B}");

    LPOLESTR text = nullptr;
    ASSERT_EQ(StringFromCLSID(kCamera, &text), S_OK);
    EXPECT_STREQ(text, L"{F5A89F32-CD54-4CDD-9A49-6C3C88F0CC2B}");
    // The text was allocated for the caller, who must free it before the pointer is used again for
    // the next call.
    CoTaskMemFree(text);
    ASSERT_EQ(StringFromIID(IID_IUnknown, &text), S_OK);
    EXPECT_STREQ(text, L"{00000000-0000-0000-C000-000000000046}");
    CoTaskMemFree(text);
}

TEST(GuidText, ParsesEitherCaseAndRoundTrips) {
    CLSID parsed{};
    ASSERT_EQ(CLSIDFromString(L"{f5a89f32-cd54-4cdd-9a49-6c3c88f0cc2b}", &parsed), S_OK);
    EXPECT_EQ(parsed, kCamera);
    IID iid{};
    ASSERT_EQ(IIDFromString(L"{00000000-0000-0000-C000-000000000046}", &iid), S_OK);
    EXPECT_EQ(iid, IID_IUnknown);
    // A null text is no error: it stands for the null id and succeeds.
    ASSERT_EQ(CLSIDFromString(nullptr, &parsed), S_OK);
    EXPECT_EQ(parsed, CLSID_NULL);
}

TEST(GuidText, RejectsMalformedText) {
    const wchar_t* bad[] = {
        L"",
        L"F5A89F32-CD54-4CDD-9A49-6C3C88F0CC2B",     // no braces
        L"{F5A89F32-CD54-4CDD-9A49-6C3C88F0CC2B",    // no closing brace
        L"{F5A89F32-CD54-4CDD-9A49-6C3C88F0CC2B} ",  // trailing text
        L"{F5A89F32-CD54-4CDD-9A496-C3C88F0CC2B}",   // hyphen misplaced
        L"{G5A89F32-CD54-4CDD-9A49-6C3C88F0CC2B}",   // not hexadecimal
        L"{+5A89F32-CD54-4CDD-9A49-6C3C88F0CC2B}",   // sign
        L"Razazaza.Engine",                          // program ids are not read here
    };
    for (const wchar_t* text : bad) {
        // Starts as a valid id, so the check below proves that a failed parse clears the output
        // instead of leaving an old class id in it.
        CLSID clsid = kCamera;
        EXPECT_EQ(CLSIDFromString(text, &clsid), CO_E_CLASSSTRING) << text;
        EXPECT_EQ(clsid, CLSID_NULL) << text;
        IID iid = kCamera;
        // The same bad text gives a different error here than from CLSIDFromString, so callers
        // cannot test for one code with both.
        EXPECT_EQ(IIDFromString(text, &iid), E_INVALIDARG) << text;
    }
}
