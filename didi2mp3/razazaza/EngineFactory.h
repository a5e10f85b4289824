// CEngineFactory: the class factory of Engine. Locks taken through LockServer keep
// the module loaded.
#pragma once

#include "didi2mp3/razazaza/ModuleCount.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComObject.h"

class CEngineFactory final : public ComObject<ComInterface<IClassFactory, IID_IClassFactory>> {
public:
    // One reference for the caller.
    CEngineFactory() = default;

    // CLASS_E_NOAGGREGATION for an outer object; else a new engine.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    ~CEngineFactory() = default;

    razazaza::CModuleObject m_module;
};
