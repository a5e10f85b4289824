// CCaptureEngineFactory: the class object of the capture engine. Every object it makes is
// a new engine; aggregation is not supported.
#pragma once

#include "platform/com/ClassFactory.h"
#include "platform/com/ComObject.h"

class CCaptureEngineFactory final : public ComObject<ComInterface<IClassFactory, IID_IClassFactory>> {
public:
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;
};
