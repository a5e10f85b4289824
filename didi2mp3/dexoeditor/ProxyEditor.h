// CProxyEditor: the COM class ProxyEditor, served by the editor program to other processes.
// It answers IProxyEditor, IDispatch (the same dual interface) and
// IConnectionPointContainer with one connection point, for _IProxyEditorEvents. Edit opens
// an editor window on a track, EndEdit closes the one opened last; the window fires the
// events through this object's connection point and holds a reference to the object while
// it is open. Each live object holds one lock of the module.
#pragma once

#include "didi2mp3/dexoeditor/DidiEditor.h"
#include "didi2mp3/dexoeditor/ProxyEditorEvents.h"
#include "platform/com/ComObject.h"
#include "platform/com/IConnectionPointContainerImpl.h"
#include "platform/com/IDispatchImpl.h"

class CDidiEditorAppModule;

inline constexpr DispMember<IProxyEditor> kProxyEditorMembers[] = {
    DispMethod<&IProxyEditor::Edit>(L"Edit", DISPID_EDIT),
    DispMethod<&IProxyEditor::EndEdit>(L"EndEdit", DISPID_ENDEDIT),
};

class CProxyEditor final
    : public ComObject<ComInterface<IDispatchImpl<IProxyEditor, kProxyEditorMembers>, IID_IProxyEditor, IID_IDispatch>,
                       ComInterface<IConnectionPointContainerImpl, IID_IConnectionPointContainer>> {
public:
    explicit CProxyEditor(CDidiEditorAppModule& module);

    // S_OK when the window opened; E_FAIL when none could be created, CO_E_SERVER_STOPPING
    // when the server is ending (the caller then creates a new object, in a new server).
    HRESULT STDMETHODCALLTYPE Edit(BSTR mp3File, BSTR guid, BSTR xmlContent) override;
    // Always S_OK.
    HRESULT STDMETHODCALLTYPE EndEdit() override;

    CProxy_IProxyEditorEvents& Events() { return m_events; }

private:
    ~CProxyEditor() override;

    CDidiEditorAppModule& m_module;
    CProxy_IProxyEditorEvents m_events{this};
};
