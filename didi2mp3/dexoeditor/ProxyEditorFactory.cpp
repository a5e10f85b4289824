/*
 * Makes ProxyEditor objects until the module begins stopping, and maps LockServer onto the
 * module's lock count.
 */
#include "didi2mp3/dexoeditor/ProxyEditorFactory.h"

#include "didi2mp3/dexoeditor/DidiEditorAppModule.h"
#include "didi2mp3/dexoeditor/ProxyEditor.h"

HRESULT CProxyEditorFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if (m_module.Stopping()) return CO_E_SERVER_STOPPING;
    const CComPtr<CProxyEditor> made = MakeComObject<CProxyEditor>(m_module);
    if (!made) return E_OUTOFMEMORY;
    // The caller's reference comes from QueryInterface; `made` drops its own on return, so an
    // unsupported riid destroys the new object.
    return made->QueryInterface(riid, object);
}

HRESULT CProxyEditorFactory::LockServer(BOOL lock) {
    if (lock)
        m_module.Lock();
    else
        m_module.Unlock();
    return S_OK;
}
