// CProxyEditorRemoteProxy: how a client process calls IProxyEditor on the editor server's
// object (through IDispatch::Invoke with the interface's dispids). Including this header
// registers it in the program: CoCreateInstance(CLSID_ProxyEditor, ..., IID_IProxyEditor)
// then gives an IProxyEditor. A client's event sink needs nothing more: it is reached
// through IDispatch (the server registers the event interface as a dispinterface).
#pragma once

#include "didi2mp3/dexoeditor/DidiEditor.h"
#include "platform/com/DualProxy.h"

class CProxyEditorRemoteProxy final : public platform::DualProxy<IProxyEditor> {
public:
    using DualProxy::DualProxy;
    HRESULT STDMETHODCALLTYPE Edit(BSTR mp3File, BSTR guid, BSTR xmlContent) override {
        return CallMethod(DISPID_EDIT, mp3File, guid, xmlContent);
    }
    HRESULT STDMETHODCALLTYPE EndEdit() override { return CallMethod(DISPID_ENDEDIT); }
};

inline const platform::RemoteProxyRegistration<CProxyEditorRemoteProxy> g_proxyEditorRemoteProxy{IID_IProxyEditor};
