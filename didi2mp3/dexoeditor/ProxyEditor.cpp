/*
 * Forwards both calls to the module.
 */
#include "didi2mp3/dexoeditor/ProxyEditor.h"

#include "didi2mp3/dexoeditor/DidiEditorAppModule.h"

CProxyEditor::CProxyEditor(CDidiEditorAppModule& module) : m_module(module) {
    RegisterConnectionPoint(&m_events);
    m_module.Lock();
}

CProxyEditor::~CProxyEditor() { m_module.Unlock(); }

HRESULT CProxyEditor::Edit(BSTR mp3File, BSTR guid, BSTR xmlContent) {
    // &m_events points inside this object, so it is valid only while the object lives; the last
    // argument lets the window hold a reference.
    return m_module.StartEdit(mp3File, guid, xmlContent, &m_events, static_cast<IProxyEditor*>(this));
}

HRESULT CProxyEditor::EndEdit() {
    m_module.StopEdit();
    return S_OK;
}
