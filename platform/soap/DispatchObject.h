// A late-bound object of this area: reference counting, QueryInterface for IUnknown,
// IDispatch and one extra interface, no type information, and error reporting.
#pragma once

#include <string>

#include "platform/com/Dispatch.h"
#include "platform/com/ErrorInfo.h"
#include "platform/kernel/Interlocked.h"

namespace platform::soap {

class DispatchObject : public IDispatch {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;

protected:
    DispatchObject() = default;
    virtual ~DispatchObject() = default;
    // The object's other interface for `riid`, or null.
    virtual IUnknown* Extra(REFIID riid) { (void)riid; return nullptr; }

    // Sets the thread's error information to `text` and answers `hr`, or DISP_E_EXCEPTION
    // with `exception` filled when the caller passed one.
    static HRESULT Fail(HRESULT hr, const std::string& text, EXCEPINFO* exception);

private:
    volatile LONG m_refs = 0;
};

}  // namespace platform::soap
