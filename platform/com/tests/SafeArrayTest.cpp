/*
 * Takes one-dimensional arrays of strings and bytes through their whole life: creation, access by
 * index, direct access to the data, copying and destruction. Element calls receive the index by
 * pointer and count it in the array's own bounds, so a vector with lower bound 1 starts at 1, not
 * 0. Strings cross the array's border as copies, so the test frees what it puts in as well as what
 * it gets out.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/SafeArray.h"

TEST(SafeArray, StringsAreCopiedInAndOut) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 1, 3);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(SafeArrayGetDim(array), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(array), sizeof(BSTR));
    VARTYPE vt = VT_EMPTY;
    ASSERT_EQ(SafeArrayGetVartype(array, &vt), S_OK);
    EXPECT_EQ(vt, VT_BSTR);
    LONG lower = 0, upper = 0;
    ASSERT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(upper, 3);
    // The read loop below starts from `lower`, so it relies on this failed call leaving the 1 in
    // place.
    EXPECT_EQ(SafeArrayGetLBound(array, 2, &lower), DISP_E_BADINDEX);

    const wchar_t* names[] = {L"Microphone", L"", L"Line in"};
    for (LONG i = 1; i <= 3; ++i) {
        BSTR name = SysAllocString(names[i - 1]);
        ASSERT_EQ(SafeArrayPutElement(array, &i, name), S_OK);
        SysFreeString(name);  // the array keeps its own copy
    }
    // The valid indices are 1 to 3; 4 and 0 are their nearest neighbours on either side.
    LONG beyond = 4, before = 0;
    EXPECT_EQ(SafeArrayPutElement(array, &beyond, nullptr), DISP_E_BADINDEX);
    BSTR out = nullptr;
    EXPECT_EQ(SafeArrayGetElement(array, &before, &out), DISP_E_BADINDEX);

    for (LONG i = lower; i <= upper; ++i) {
        ASSERT_EQ(SafeArrayGetElement(array, &i, &out), S_OK);
        // Index 2 holds the empty string, which must come back as a real BSTR of length 0, not as
        // null.
        ASSERT_NE(out, nullptr);
        EXPECT_STREQ(out, names[i - 1]);
        SysFreeString(out);
    }
    // Putting a null string frees the old one.
    LONG two = 2;
    ASSERT_EQ(SafeArrayPutElement(array, &two, nullptr), S_OK);
    ASSERT_EQ(SafeArrayGetElement(array, &two, &out), S_OK);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(SafeArray, BytesThroughAccessData) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 5);
    ASSERT_NE(array, nullptr);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
    std::memcpy(data, "PK\x03\x04!", 5);
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);  // locked arrays stay
    ASSERT_EQ(SafeArrayUnaccessData(array), S_OK);
    // The unaccess call has already taken back the one lock, so there is nothing left to unlock.
    EXPECT_EQ(SafeArrayUnlock(array), E_UNEXPECTED);
    LONG index = 4;
    BYTE b = 0;
    ASSERT_EQ(SafeArrayGetElement(array, &index, &b), S_OK);
    EXPECT_EQ(b, '!');

    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(array, &copy), S_OK);
    ASSERT_EQ(SafeArrayAccessData(copy, &data), S_OK);
    EXPECT_EQ(std::memcmp(data, "PK\x03\x04!", 5), 0);
    SafeArrayUnaccessData(copy);
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(SafeArray, CreationLimits) {
    SAFEARRAY* empty = SafeArrayCreateVector(VT_UI1, 0, 0);
    ASSERT_NE(empty, nullptr);
    LONG upper = 0;
    ASSERT_EQ(SafeArrayGetUBound(empty, 1, &upper), S_OK);
    // The upper bound is lower + count - 1, here 0 + 0 - 1 = -1, so a loop from lower to upper
    // runs zero times.
    EXPECT_EQ(upper, -1);
    EXPECT_EQ(SafeArrayDestroy(empty), S_OK);

    EXPECT_EQ(SafeArrayCreateVector(VT_I4, 0, 3), nullptr);  // element type not supported
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_BSTR, 2, bounds), nullptr);  // one dimension only
    // This many pointers need more bytes than 32 bits can count; the answer must be null, not an
    // array with a shorter block.
    EXPECT_EQ(SafeArrayCreateVector(VT_BSTR, 0, 0xFFFFFFFFu), nullptr);
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(SafeArray, VariantClearDestroysTheArrayAndItsStrings) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_BSTR;
    v.parray = SafeArrayCreateVector(VT_BSTR, 0, 2);
    LONG i = 0;
    BSTR name = SysAllocString(L"device");
    ASSERT_EQ(SafeArrayPutElement(v.parray, &i, name), S_OK);
    SysFreeString(name);
    EXPECT_EQ(VariantClear(&v), S_OK);  // the sanitizer build finds a leak here if not
    EXPECT_EQ(v.vt, VT_EMPTY);
}
