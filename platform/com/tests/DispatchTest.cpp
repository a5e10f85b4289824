/*
 * Calls a small dual-interface object through IDispatch and checks name lookup, argument order and
 * conversion, property access, refusals and error reporting. The table kCalcMembers ties dispids
 * to the methods of ICalc, and IDispatchImpl uses it to turn an Invoke into a virtual call on
 * CCalc. The fixture makes a fresh object for each of its tests and reaches it two ways: directly,
 * with DISPPARAMS built by hand, or through CComDispatchDriver. The last test makes its own object
 * and reads a static count of live ones, so it also needs the earlier tests to have released
 * theirs.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/com/ComDispatchDriver.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComVariant.h"
#include "platform/com/IDispatchImpl.h"

namespace {

constexpr IID IID_ICalc = {0x6A1B0C3E, 0x11D2, 0x4B7A, {0x9E, 0x10, 0x3C, 0x55, 0x01, 0xAB, 0xCD, 0xEF}};

// A dual interface as the system's servers declare them.
struct ICalc : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE Join(BSTR first, BSTR second, SHORT times, BSTR* joined) = 0;
    virtual HRESULT STDMETHODCALLTYPE Double(LONG* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Fail() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Name(BSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Flag(VARIANT_BOOL* flag) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Flag(VARIANT_BOOL flag) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Self(ICalc** self) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Setting(BSTR key, VARIANT value) = 0;

protected:
    // Protected and not virtual: nobody can delete through an ICalc pointer, so the object's life
    // is ruled by Release.
    ~ICalc() = default;
};

// A get and a put of one property share a dispid, so the dispid alone does not pick a row: 4 means
// get_Name or put_Name depending on the invoke flags. Self has a get row and no put row, which
// makes it read-only. The Retval form hands the last parameter back as the call's result, so Join
// takes three arguments from the caller; Double uses the plain form and its pointer stays an
// argument that must come by reference.
inline constexpr DispMember<ICalc> kCalcMembers[] = {
    DispMethodRetval<&ICalc::Join>(L"Join", 1),
    DispMethod<&ICalc::Double>(L"Double", 2),
    DispMethod<&ICalc::Fail>(L"Fail", 3),
    DispPropGet<&ICalc::get_Name>(L"Name", 4),
    DispPropPut<&ICalc::put_Name>(L"Name", 4),
    DispPropGet<&ICalc::get_Flag>(L"Flag", 5),
    DispPropPut<&ICalc::put_Flag>(L"Flag", 5),
    DispPropGet<&ICalc::get_Self>(L"Self", 6),
    DispPropPut<&ICalc::put_Setting>(L"Setting", 0x60020008),
};

class CCalc final : public ComObject<ComInterface<IDispatchImpl<ICalc, kCalcMembers>, IID_ICalc, IID_IDispatch>> {
public:
    // Shared by all instances: the constructor adds one and the destructor takes one away, so 0
    // shows that the last Release really destroyed the object.
    static inline int alive = 0;
    CCalc() { ++alive; }

    // The result shows both the order of the strings and the count: "a", "b" and 2 give "a|ba|b",
    // with nothing between the rounds. A null BSTR reads as empty text, and a count of zero or
    // less gives an empty string. The caller frees the result.
    HRESULT STDMETHODCALLTYPE Join(BSTR first, BSTR second, SHORT times, BSTR* joined) override {
        std::wstring text;
        for (SHORT i = 0; i < times; ++i) text += std::wstring(first ? first : L"") + L"|" + (second ? second : L"");
        *joined = SysAllocString(text.c_str());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Double(LONG* value) override {
        *value *= 2;
        return S_OK;
    }
    // Leaves a description and a source on the calling thread before returning the failure, which
    // is where Invoke finds them. SetErrorInfo keeps its own reference, so the local pointers may
    // go at the end of the method.
    HRESULT STDMETHODCALLTYPE Fail() override {
        CComPtr<ICreateErrorInfo> create;
        CreateErrorInfo(&create);
        create->SetDescription(const_cast<LPOLESTR>(L"Disk on fire"));
        create->SetSource(const_cast<LPOLESTR>(L"Calc"));
        CComPtr<IErrorInfo> info;
        create.QueryInterface(IID_IErrorInfo, &info);
        SetErrorInfo(0, info);
        return E_ACCESSDENIED;
    }
    HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override { return m_name.CopyTo(name); }
    HRESULT STDMETHODCALLTYPE put_Name(BSTR name) override {
        m_name = name;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Flag(VARIANT_BOOL* flag) override {
        *flag = m_flag ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Flag(VARIANT_BOOL flag) override {
        // Any nonzero value counts as true, and get_Flag answers with VARIANT_TRUE, so a put of 1
        // reads back as -1.
        m_flag = flag != 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Self(ICalc** self) override {
        *self = this;
        // The caller gets a reference of its own; without this, clearing the variant that carries
        // the result would release one that was never added.
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Setting(BSTR key, VARIANT value) override {
        CComVariant text;
        // Values are kept as text whatever their type, so the number 5 is stored as "5". A value
        // that cannot become text returns the conversion's error and leaves the map as it was.
        HRESULT hr = VariantChangeType(&text, &value, 0, VT_BSTR);
        if (FAILED(hr)) return hr;
        // A std::wstring cannot be built from a null pointer, so a null key or text is stored as
        // empty.
        settings[key ? key : L""] = text.bstrVal ? text.bstrVal : L"";
        return S_OK;
    }

    std::map<std::wstring, std::wstring> settings;

private:
    ~CCalc() { --alive; }
    CComBSTR m_name;
    bool m_flag = false;
};

class DispatchTest : public testing::Test {
protected:
    // Members are initialised in the order they are declared, so owner must stay first: calc is a
    // plain pointer taken from it and holds no reference, and driver is built from calc.
    DispatchTest() : owner(MakeComObject<CCalc>()), calc(owner), driver(static_cast<IDispatch*>(calc)) {}
    CComPtr<CCalc> owner;
    CCalc* calc;
    CComDispatchDriver driver;
};

}  // namespace

TEST_F(DispatchTest, NamesMapToDispidsWithoutRegardToCase) {
    DISPID id = 0;
    EXPECT_EQ(driver.GetIDOfName(L"join", &id), S_OK);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(driver.GetIDOfName(L"NAME", &id), S_OK);
    EXPECT_EQ(id, 4);
    EXPECT_EQ(driver.GetIDOfName(L"AddAuthor", &id), DISP_E_UNKNOWNNAME);
    // A failed lookup overwrites the 4 left by the call before, so a caller that ignores the
    // HRESULT does not invoke the wrong member.
    EXPECT_EQ(id, DISPID_UNKNOWN);
    // Starts at 7 so that the 0, meaning no type information, is known to have been written.
    UINT count = 7;
    EXPECT_EQ(calc->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
}

TEST_F(DispatchTest, ArgumentsArriveInDeclarationOrderFromReversedParams) {
    // Raw DISPPARAMS: the last declared argument comes first.
    VARIANT args[3];
    for (auto& a : args) VariantInit(&a);
    args[0].vt = VT_I4;  // times, converted to SHORT
    args[0].lVal = 2;
    args[1].vt = VT_BSTR;
    args[1].bstrVal = SysAllocString(L"b");
    args[2].vt = VT_BSTR;
    args[2].bstrVal = SysAllocString(L"a");
    DISPPARAMS params{args, nullptr, 3, 0};
    CComVariant result;
    ASSERT_EQ(calc->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
              S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_STREQ(result.bstrVal, L"a|ba|b");
    // The arguments still belong to the caller after Invoke, so the two strings are freed here.
    for (auto& a : args) VariantClear(&a);

    // The driver takes them in declaration order; text converts to the SHORT parameter.
    CComVariant driverArgs[] = {CComVariant(L"x"), CComVariant(L"y"), CComVariant(L"1")};
    ASSERT_EQ(driver.InvokeN(1, driverArgs, 3, &result), S_OK);
    EXPECT_STREQ(result.bstrVal, L"x|y");
}

TEST_F(DispatchTest, ByReferenceArgumentIsWrittenBack) {
    LONG serverId = 21;
    // The variant holds the address of serverId, not its value, so Double works on the local
    // variable itself and 21 becomes 42.
    CComVariant byRef(&serverId);
    ASSERT_EQ(driver.Invoke1(2, &byRef), S_OK);
    EXPECT_EQ(serverId, 42);
    CComVariant byValue(21);
    // 99 is no valid index here, so the 0 checked below must come from Invoke. It is the position
    // in the argument array of the one that did not fit: a plain 21 offers no address to write to.
    UINT argError = 99;
    DISPPARAMS params{&byValue, nullptr, 1, 0};
    EXPECT_EQ(calc->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, &argError),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argError, 0u);
}

TEST_F(DispatchTest, PropertiesGetAndPut) {
    CComVariant value;
    ASSERT_EQ(driver.GetProperty(4, &value), S_OK);
    EXPECT_EQ(value.vt, VT_BSTR);
    EXPECT_EQ(value.bstrVal, nullptr);  // never set: a null string

    CComVariant name(L"Engine");
    ASSERT_EQ(driver.PutProperty(4, &name), S_OK);
    ASSERT_EQ(driver.GetProperty(4, &value), S_OK);
    EXPECT_STREQ(value.bstrVal, L"Engine");

    CComVariant text(L"true");
    ASSERT_EQ(driver.PutProperty(5, &text), S_OK);  // text converts to VARIANT_BOOL
    ASSERT_EQ(driver.GetProperty(5, &value), S_OK);
    EXPECT_EQ(value.vt, VT_BOOL);
    EXPECT_EQ(value.boolVal, VARIANT_TRUE);

    // A put by reference (how the SOAP client's header handler is set) reaches the same setter.
    CComVariant other(L"Handler");
    ASSERT_EQ(driver.PutPropertyByRef(4, &other), S_OK);
    ASSERT_EQ(driver.GetProperty(4, &value), S_OK);
    EXPECT_STREQ(value.bstrVal, L"Handler");

    ASSERT_EQ(driver.GetProperty(6, &value), S_OK);
    EXPECT_EQ(value.vt, VT_DISPATCH);
    // Compared as IDispatch pointers, since that is the interface the variant carries.
    EXPECT_EQ(value.pdispVal, static_cast<IDispatch*>(calc));

    // An indexed put: the index before the value, as the SOAP connector property is set.
    CComVariant key(L"ProxyServer"), proxy(L"<CURRENT_USER>");
    ASSERT_EQ(driver.PutProperty(0x60020008, &proxy, &key, 1), S_OK);
    EXPECT_EQ(calc->settings[L"ProxyServer"], L"<CURRENT_USER>");
}

TEST_F(DispatchTest, WrongCallsAreRefused) {
    CComVariant one(1);
    DISPPARAMS oneArg{&one, nullptr, 1, 0};
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(calc->Invoke(77, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
    // Join needs three arguments besides its result and gets one.
    EXPECT_EQ(calc->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &oneArg, nullptr, nullptr, nullptr), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(calc->Invoke(6, IID_NULL, 0, DISPATCH_PROPERTYPUT, &oneArg, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);  // read-only
    EXPECT_EQ(calc->Invoke(4, IID_NULL, 0, DISPATCH_PROPERTYPUT, &oneArg, nullptr, nullptr, nullptr),
              DISP_E_PARAMNOTFOUND);  // a put names its value
    DISPID named = 0;
    DISPPARAMS namedArg{&one, &named, 1, 1};
    EXPECT_EQ(calc->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &namedArg, nullptr, nullptr, nullptr), DISP_E_NONAMEDARGS);
    // The interface id parameter is reserved and must be IID_NULL. Dispid 3 exists, so without
    // this check Fail would run and its own error would come back.
    EXPECT_EQ(calc->Invoke(3, IID_IDispatch, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
}

TEST_F(DispatchTest, FailureReportsExceptionInformation) {
    EXCEPINFO info{};
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(calc->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, &info, nullptr), DISP_E_EXCEPTION);
    EXPECT_EQ(info.scode, E_ACCESSDENIED);
    EXPECT_STREQ(info.bstrDescription, L"Disk on fire");
    EXPECT_STREQ(info.bstrSource, L"Calc");
    // The strings in EXCEPINFO are the caller's to free. SysFreeString accepts null, so a help
    // file that was not set needs no test.
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrHelpFile);
    CComPtr<IErrorInfo> left;
    EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE);  // taken into the exception information

    // Without exception information the HRESULT comes back and the error info stays.
    EXPECT_EQ(driver.Invoke0(3), E_ACCESSDENIED);
    // Taking the information also clears it from the thread, so it does not leak into a later
    // test.
    ASSERT_EQ(GetErrorInfo(0, &left), S_OK);
}

TEST(DispatchObject, ReleasedWithTheLastReference) {
    {
        CComDispatchDriver driver(static_cast<IDispatch*>(MakeComObject<CCalc>()));
        CComVariant self;
        ASSERT_EQ(driver.GetProperty(6, &self), S_OK);
    }
    EXPECT_EQ(CCalc::alive, 0);
}
