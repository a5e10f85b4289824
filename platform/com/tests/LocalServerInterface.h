// The class of the local server test program (LocalServerProgram.cpp): a dual interface
// with an event interface, and the proxy through which a client calls it.
#pragma once

#include "platform/com/Activation.h"
#include "platform/com/Bstr.h"
#include "platform/com/DualProxy.h"
#include "platform/com/Proxy.h"

inline constexpr CLSID CLSID_LocalTest = {0x6a8e1c42, 0x5d0b, 0x4f7a, {0xb1, 0x2c, 0x90, 0x33, 0x4e, 0x7d, 0x15, 0x01}};
inline constexpr IID IID_ILocalTest = {0x6a8e1c42, 0x5d0b, 0x4f7a, {0xb1, 0x2c, 0x90, 0x33, 0x4e, 0x7d, 0x15, 0x10}};
inline constexpr IID DIID_ILocalTestEvents = {
    0x6a8e1c42, 0x5d0b, 0x4f7a, {0xb1, 0x2c, 0x90, 0x33, 0x4e, 0x7d, 0x15, 0x11}};

// The server program reads this variable: "silent" starts without registering its class,
// "single" registers it with REGCLS_SINGLEUSE.
inline constexpr char kLocalServerModeVariable[] = "DEZODU_LOCAL_TEST_MODE";

struct ILocalTest : public IDispatch {
    // "<text>:<number>".
    virtual HRESULT STDMETHODCALLTYPE Echo(BSTR text, LONG number, BSTR* result) = 0;         // 1
    // Fails with E_INVALIDARG and error information "failed <code>" from "LocalTest".
    virtual HRESULT STDMETHODCALLTYPE Fail(SHORT code) = 0;                                    // 2
    // Fires OnEvent(text) (dispid 1 of the events) to every sink; gives the number of sinks.
    virtual HRESULT STDMETHODCALLTYPE Fire(BSTR text, LONG* sinks) = 0;                        // 3
    virtual HRESULT STDMETHODCALLTYPE ProcessId(LONG* pid) = 0;                                // 4
    // Ends the server process in the middle of the call.
    virtual HRESULT STDMETHODCALLTYPE Crash() = 0;                                             // 5
    virtual HRESULT STDMETHODCALLTYPE Roundtrip(VARIANT value, VARIANT* result) = 0;           // 6
    // Revokes the class object (the server keeps running while objects live).
    virtual HRESULT STDMETHODCALLTYPE Revoke() = 0;                                            // 7

protected:
    ~ILocalTest() = default;
};

class CLocalTestRemoteProxy final : public platform::DualProxy<ILocalTest> {
public:
    using DualProxy::DualProxy;
    HRESULT STDMETHODCALLTYPE Echo(BSTR text, LONG number, BSTR* result) override {
        if (!result) return E_POINTER;
        *result = nullptr;
        VARIANT value;
        VariantInit(&value);
        const HRESULT hr = CallMethodResult(1, &value, text, number);
        if (SUCCEEDED(hr) && value.vt == VT_BSTR) {
            *result = value.bstrVal;
            return hr;
        }
        VariantClear(&value);
        return FAILED(hr) ? hr : DISP_E_TYPEMISMATCH;
    }
    HRESULT STDMETHODCALLTYPE Fail(SHORT code) override { return CallMethod(2, code); }
    HRESULT STDMETHODCALLTYPE Fire(BSTR text, LONG* sinks) override {
        VARIANT value;
        VariantInit(&value);
        const HRESULT hr = CallMethodResult(3, &value, text);
        if (sinks) *sinks = value.vt == VT_I4 ? value.lVal : -1;
        VariantClear(&value);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE ProcessId(LONG* pid) override {
        VARIANT value;
        VariantInit(&value);
        const HRESULT hr = CallMethodResult(4, &value);
        if (pid) *pid = value.vt == VT_I4 ? value.lVal : 0;
        VariantClear(&value);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE Crash() override { return CallMethod(5); }
    HRESULT STDMETHODCALLTYPE Roundtrip(VARIANT value, VARIANT* result) override {
        return CallMethodResult(6, result, value);
    }
    HRESULT STDMETHODCALLTYPE Revoke() override { return CallMethod(7); }
};

inline const platform::RemoteProxyRegistration<CLocalTestRemoteProxy> g_localTestRemoteProxy{IID_ILocalTest};
