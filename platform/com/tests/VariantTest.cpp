/*
 * Checks how variants own, copy, convert and hand over their contents, through the plain Variant
 * calls as well as through CComVariant. References to interfaces are watched with Counted, whose
 * count must be back at 1 once the variants holding it are gone. Conversions from text run from a
 * table of input, wanted type and expected answer, and a failed one must leave the destination
 * untouched.
 */
#include <gtest/gtest.h>

#include "platform/com/ComVariant.h"
#include "platform/com/SafeArray.h"

namespace {

// A counted object to watch references held by variants.
class Counted final : public IDispatch {
public:
    // The 1 stands for the test's own reference; anything above it is held by a variant.
    ULONG refs = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (riid != IID_IUnknown && riid != IID_IDispatch) return E_NOINTERFACE;
        *object = static_cast<IDispatch*>(this);
        ++refs;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Only counts and deletes nothing: the objects are locals of the tests, and `refs` is still
    // read after the variants have let go.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
};

}  // namespace

TEST(Variant, ClearFreesWhatTheVariantOwns) {
    Counted object;
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(v.vt, VT_EMPTY);
    v.vt = VT_DISPATCH;
    v.pdispVal = &object;
    // The fields are filled by hand, so the variant's reference must be added by hand too. The
    // count goes from 1 to 2, and VariantClear brings it back to 1.
    object.AddRef();
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(object.refs, 1u);
    EXPECT_EQ(v.vt, VT_EMPTY);

    LONG target = 5;
    v.vt = VT_BYREF | VT_I4;
    v.plVal = &target;
    EXPECT_EQ(VariantClear(&v), S_OK);  // by reference: nothing is owned
    EXPECT_EQ(target, 5);

    v.vt = 72;  // a type this layer does not know
    // Without knowing the type, the call cannot tell what to free, so it fails and leaves the type
    // as it was.
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
    EXPECT_EQ(v.vt, 72);
}

TEST(Variant, CopyIsDeep) {
    Counted object;
    {
        CComVariant text(L"abc");
        CComVariant copy(text);
        // Each variant frees its string when destroyed, so a shared pointer would be freed twice.
        EXPECT_NE(copy.bstrVal, text.bstrVal);
        EXPECT_STREQ(copy.bstrVal, L"abc");

        CComVariant unknown(static_cast<IUnknown*>(&object));
        CComVariant second = unknown;
        // One reference for the test and one for each of the two variants.
        EXPECT_EQ(object.refs, 3u);

        CComVariant nullText(static_cast<LPCOLESTR>(nullptr));
        CComVariant nullCopy(nullText);
        EXPECT_EQ(nullCopy.vt, VT_BSTR);
        EXPECT_EQ(nullCopy.bstrVal, nullptr);  // null stays null, not empty

        CComVariant array;
        array.vt = VT_ARRAY | VT_BSTR;
        array.parray = SafeArrayCreateVector(VT_BSTR, 0, 1);
        LONG index = 0;
        CComBSTR x(L"x");
        // The array stores a copy, so `x` still owns and frees its own string. Copying the array
        // must in turn copy the element, which is read back below.
        ASSERT_EQ(SafeArrayPutElement(array.parray, &index, x.m_str), S_OK);
        CComVariant arrayCopy(array);
        ASSERT_NE(arrayCopy.parray, array.parray);
        BSTR element = nullptr;
        ASSERT_EQ(SafeArrayGetElement(arrayCopy.parray, &index, &element), S_OK);
        EXPECT_STREQ(element, L"x");
        SysFreeString(element);
    }
    // Leaving the scope destroyed both variants, and each gave back its reference.
    EXPECT_EQ(object.refs, 1u);
}

TEST(Variant, ChangeTypeFromText) {
    // The rows test the edges of each type: 2147483647 is the largest LONG and one more overflows,
    // while -2147483648 still fits; 40000 is above the 32767 of VT_I2. Spaces around a number are
    // accepted, but not inside it.
    struct Case {
        const wchar_t* text;
        VARTYPE vt;
        HRESULT hr;
        LONG value;  // VT_I4, VT_I2 value, or VT_BOOL as 0 / -1
    } cases[] = {
        {L"42", VT_I4, S_OK, 42},
        {L"-17", VT_I4, S_OK, -17},
        {L"+8", VT_I4, S_OK, 8},
        {L"  12 ", VT_I4, S_OK, 12},
        {L"2147483647", VT_I4, S_OK, 2147483647},
        {L"-2147483648", VT_I4, S_OK, INT32_MIN},
        {L"2147483648", VT_I4, DISP_E_OVERFLOW, 0},
        {L"99999999999999999999", VT_I4, DISP_E_OVERFLOW, 0},
        {L"12a", VT_I4, DISP_E_TYPEMISMATCH, 0},
        {L"", VT_I4, DISP_E_TYPEMISMATCH, 0},
        {L"-", VT_I4, DISP_E_TYPEMISMATCH, 0},
        {L"1 2", VT_I4, DISP_E_TYPEMISMATCH, 0},
        {L"0x1F", VT_I4, DISP_E_TYPEMISMATCH, 0},
        {L"40000", VT_I2, DISP_E_OVERFLOW, 0},
        {L"-300", VT_I2, S_OK, -300},
        {L"true", VT_BOOL, S_OK, -1},
        {L"False", VT_BOOL, S_OK, 0},
        {L" TRUE ", VT_BOOL, S_OK, -1},
        {L"0", VT_BOOL, S_OK, 0},
        {L"-5", VT_BOOL, S_OK, -1},
        {L"yes", VT_BOOL, DISP_E_TYPEMISMATCH, 0},
        {L"", VT_BOOL, DISP_E_TYPEMISMATCH, 0},
    };
    for (const auto& c : cases) {
        CComVariant source(c.text);
        // No row expects 7, so finding it afterwards shows that nothing was written.
        CComVariant dest(7);  // a failed conversion must leave it as it was
        const HRESULT hr = VariantChangeType(&dest, &source, 0, c.vt);
        EXPECT_EQ(hr, c.hr) << c.text;
        if (FAILED(c.hr)) {
            EXPECT_EQ(dest.vt, VT_I4) << c.text;
            EXPECT_EQ(dest.lVal, 7) << c.text;
            continue;
        }
        ASSERT_EQ(dest.vt, c.vt) << c.text;
        // VARIANT_TRUE is -1 and stays -1 when widened to LONG. Text with any nonzero number gives
        // that same value: "-5" becomes -1, not -5.
        const LONG got = c.vt == VT_I4 ? dest.lVal : c.vt == VT_I2 ? dest.iVal : static_cast<LONG>(dest.boolVal);
        EXPECT_EQ(got, c.value) << c.text;
    }
}

TEST(Variant, ChangeTypeBetweenOtherTypes) {
    CComVariant v(static_cast<SHORT>(-3));
    // Source and destination are the same variant here, so the number must be read before the
    // string replaces it.
    ASSERT_EQ(v.ChangeType(VT_BSTR), S_OK);  // in place
    EXPECT_STREQ(v.bstrVal, L"-3");

    CComVariant flag(true);
    CComVariant text;
    // The flag asks for the word; without it, as in the next call, the text is the number behind
    // VARIANT_TRUE.
    ASSERT_EQ(VariantChangeType(&text, &flag, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
    EXPECT_STREQ(text.bstrVal, L"True");
    ASSERT_EQ(VariantChangeType(&text, &flag, 0, VT_BSTR), S_OK);
    EXPECT_STREQ(text.bstrVal, L"-1");

    LONG target = 300;
    CComVariant byRef(&target);
    CComVariant value;
    // The source holds only the address of `target`, so the conversion has to read through it and
    // leave a plain value. 300 fits VT_I4 and VT_I2, but not VT_UI1, which ends at 255.
    ASSERT_EQ(VariantChangeType(&value, &byRef, 0, VT_I4), S_OK);
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 300);
    EXPECT_EQ(VariantChangeType(&value, &byRef, 0, VT_I2), S_OK);
    EXPECT_EQ(value.iVal, 300);
    EXPECT_EQ(VariantChangeType(&value, &byRef, 0, VT_UI1), DISP_E_OVERFLOW);

    CComVariant empty;
    ASSERT_EQ(VariantChangeType(&value, &empty, 0, VT_BSTR), S_OK);
    // An empty variant turns into a string of length 0, not into a null BSTR.
    ASSERT_NE(value.bstrVal, nullptr);
    EXPECT_EQ(SysStringLen(value.bstrVal), 0u);

    VARIANT null;
    VariantInit(&null);
    null.vt = VT_NULL;
    // VT_NULL differs from VT_EMPTY: it stands for a missing value and has no number to give.
    EXPECT_EQ(VariantChangeType(&value, &null, 0, VT_I4), DISP_E_TYPEMISMATCH);

    Counted object;
    {
        CComVariant unknown(static_cast<IUnknown*>(&object));
        CComVariant dispatch;
        ASSERT_EQ(VariantChangeType(&dispatch, &unknown, 0, VT_DISPATCH), S_OK);
        // Counted returns the same pointer for both interfaces, so the converted variant must hold
        // the object's own address. Its reference is accounted for after the scope.
        EXPECT_EQ(dispatch.pdispVal, static_cast<IDispatch*>(&object));
        EXPECT_EQ(VariantChangeType(&value, &unknown, 0, VT_I4), DISP_E_TYPEMISMATCH);
    }
    EXPECT_EQ(object.refs, 1u);
}

TEST(ComVariant, OwnershipMovesWithAttachAndDetach) {
    VARIANT raw;
    VariantInit(&raw);
    raw.vt = VT_BSTR;
    raw.bstrVal = SysAllocString(L"moved");
    CComVariant owner;
    ASSERT_EQ(owner.Attach(&raw), S_OK);
    // The string has moved, not been copied. Emptying `raw` leaves a single owner, so `raw` needs
    // no clearing.
    EXPECT_EQ(raw.vt, VT_EMPTY);
    EXPECT_STREQ(owner.bstrVal, L"moved");
    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(owner.Detach(&out), S_OK);
    EXPECT_EQ(owner.vt, VT_EMPTY);
    EXPECT_STREQ(out.bstrVal, L"moved");
    // A plain VARIANT has no destructor, so after Detach the test has to free the string itself.
    VariantClear(&out);

    CComVariant a(L"x");
    CComVariant b(std::move(a));
    // The moved-from variant must be empty, or both destructors would free the same string.
    EXPECT_EQ(a.vt, VT_EMPTY);
    EXPECT_STREQ(b.bstrVal, L"x");
    EXPECT_EQ(CComVariant(VARIANT_TRUE).boolVal, VARIANT_TRUE);
    EXPECT_EQ(CComVariant(static_cast<BYTE>(200)).vt, VT_UI1);
}
