// A late-bound object of this area: no type information, and error reporting. The
// objects take their IUnknown from ComObject, with this class as their IDispatch.
#pragma once

#include <string>

#include "platform/com/Dispatch.h"
#include "platform/com/ErrorInfo.h"

namespace platform::soap {

class DispatchObject : public IDispatch {
public:
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;

protected:
    DispatchObject() = default;
    ~DispatchObject() = default;

    // Sets the thread's error information to `text` and answers `hr`, or DISP_E_EXCEPTION
    // with `exception` filled when the caller passed one.
    static HRESULT Fail(HRESULT hr, const std::string& text, EXCEPINFO* exception);
};

}  // namespace platform::soap
