// CEngineFactory: the class factory of Engine. Locks taken through LockServer keep
// the module loaded.
#pragma once

#include <atomic>

#include "didi2mp3/razazaza/ModuleCount.h"
#include "platform/com/ClassFactory.h"

class CEngineFactory final : public IClassFactory {
public:
    // One reference for the caller.
    CEngineFactory() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override;
    // CLASS_E_NOAGGREGATION for an outer object; else a new engine.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    ~CEngineFactory() = default;

    razazaza::CModuleObject m_module;
    std::atomic<ULONG> m_refs{1};
};
