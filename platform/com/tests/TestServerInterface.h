// The interface of the test plug-in (TestServer.cpp) and of the objects the marshalling
// tests make, with its proxy.
#pragma once

#include "platform/com/Activation.h"
#include "platform/com/Proxy.h"

inline constexpr CLSID CLSID_TestServerObject = {0x3f1d52a0, 0x11c4, 0x4a5e, {0x9d, 0x3e, 0x55, 0x21, 0x0a, 0xbc, 0x71, 0x01}};
inline constexpr CLSID CLSID_TestServerSingle = {0x3f1d52a0, 0x11c4, 0x4a5e, {0x9d, 0x3e, 0x55, 0x21, 0x0a, 0xbc, 0x71, 0x02}};
inline constexpr IID IID_ITestObject = {0x3f1d52a0, 0x11c4, 0x4a5e, {0x9d, 0x3e, 0x55, 0x21, 0x0a, 0xbc, 0x71, 0x10}};

struct ITestObject : public IUnknown {
    // The thread the call runs on.
    virtual HRESULT STDMETHODCALLTYPE ThreadOf(DWORD* thread) = 0;
    // Adds `step` to the object's counter and gives the new value.
    virtual HRESULT STDMETHODCALLTYPE Add(LONG step, LONG* value) = 0;
    // Calls `other->Add(step)` and gives back `other` (and what it answered).
    virtual HRESULT STDMETHODCALLTYPE CallOther(ITestObject* other, LONG step, LONG* value, ITestObject** back) = 0;

protected:
    ~ITestObject() = default;
};

class CTestObjectProxy final : public platform::InterfaceProxy<ITestObject> {
public:
    using InterfaceProxy::InterfaceProxy;
    HRESULT STDMETHODCALLTYPE ThreadOf(DWORD* thread) override { return Forward(&ITestObject::ThreadOf, thread); }
    HRESULT STDMETHODCALLTYPE Add(LONG step, LONG* value) override { return Forward(&ITestObject::Add, step, value); }
    HRESULT STDMETHODCALLTYPE CallOther(ITestObject* other, LONG step, LONG* value, ITestObject** back) override {
        return Forward(&ITestObject::CallOther, platform::InInterface(other, IID_ITestObject), step, value,
                       platform::OutInterface(back, IID_ITestObject));
    }
};
