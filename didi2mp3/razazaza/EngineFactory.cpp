/*
 * Hands out engines to COM clients and lets them pin the module; creation itself, down to the
 * query for the wanted interface, is left to CEngine::CreateInstance.
 */
#include "didi2mp3/razazaza/EngineFactory.h"

#include "didi2mp3/razazaza/Engine.h"
#include "jovixserv/common/TracePoint.h"

HRESULT CEngineFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object) {
    if (object == nullptr) return TRACE_POINT().Check(E_POINTER);
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return CEngine::CreateInstance(riid, object);
}

HRESULT CEngineFactory::LockServer(BOOL lock) {
    if (lock)
        ++razazaza::ModuleCount();
    else
        --razazaza::ModuleCount();
    // The count is shared with the live objects, so each lock needs its own unlock.
    return S_OK;
}
