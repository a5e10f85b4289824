// CFolderIndexerFactory: the class object of the folder indexer, as the plug-in hands it
// out. Every object it makes is a new indexer; aggregation is not supported.
#pragma once

#include <atomic>

#include "platform/com/ClassFactory.h"

class CFolderIndexerFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    std::atomic<ULONG> m_refs{1};
};
