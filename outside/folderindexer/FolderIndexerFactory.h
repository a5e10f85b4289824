// CFolderIndexerFactory: the class object of the folder indexer, as the plug-in hands it
// out. Every object it makes is a new indexer; aggregation is not supported.
#pragma once

#include "platform/com/ClassFactory.h"
#include "platform/com/ComObject.h"

class CFolderIndexerFactory final : public ComObject<ComInterface<IClassFactory, IID_IClassFactory>> {
public:
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;
};
