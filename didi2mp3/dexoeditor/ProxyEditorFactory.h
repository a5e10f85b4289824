// CProxyEditorFactory: the class object of ProxyEditor that the editor server registers.
// Its own references do not keep the server alive; LockServer does (a module lock).
// Aggregation cannot reach across processes: an outer object is refused.
#pragma once

#include "platform/com/ClassFactory.h"
#include "platform/com/ComObject.h"

class CDidiEditorAppModule;

class CProxyEditorFactory final : public ComObject<ComInterface<IClassFactory, IID_IClassFactory>> {
public:
    explicit CProxyEditorFactory(CDidiEditorAppModule& module) : m_module(module) {}

    // CO_E_SERVER_STOPPING once the server is ending, CLASS_E_NOAGGREGATION with `outer`.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

private:
    ~CProxyEditorFactory() override = default;

    CDidiEditorAppModule& m_module;
};
