// CProxy_IProxyEditorEvents: the ProxyEditor object's connection point for
// _IProxyEditorEvents, with one firing operation per event. Each calls every connected
// sink in connection order (IDispatch::Invoke with the event's dispid, DISPATCH_METHOD and
// copies of the arguments) and returns the last sink's result; nothing acts on it. The
// editor's frame keeps a plain pointer to it, with no reference of its own.
#pragma once

#include "didi2mp3/dexoeditor/DidiEditor.h"
#include "platform/com/ConnectionPointImpl.h"

class CProxy_IProxyEditorEvents : public CConnectionPointImpl {
public:
    // A point of `container` (the ProxyEditor object, which registers it).
    explicit CProxy_IProxyEditorEvents(IConnectionPointContainer* container)
        : CConnectionPointImpl(container, DIID__IProxyEditorEvents) {}

    // A null path or document reaches the sinks as a null BSTR.
    HRESULT Fire_OnEditStarted(BSTR mp3File);
    HRESULT Fire_OnEditFinished(BSTR mp3File, BSTR xmlContent, short errorCode);
    HRESULT Fire_OnEditSaved(BSTR mp3File, BSTR xmlContent);
};
