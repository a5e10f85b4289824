// The server's exports.
#include "didi2mp3/razazaza/EngineFactory.h"
#include "didi2mp3/razazaza/ModuleCount.h"
#include "didi2mp3/razazaza/Razazaza.h"
#include "didi2mp3/razazaza/Registration.h"
#include "jovixserv/common/TracePoint.h"
#include "platform/com/ClassRegistration.h"
#include "platform/com/InprocServer.h"

// A request for another class is an ordinary answer and goes back without a trace entry; other
// results pass through the trace point.
HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    const HRESULT hr = GetSingleClassObject<CEngineFactory>(clsid, CLSID_Engine, riid, object);
    return hr == CLASS_E_CLASSNOTAVAILABLE ? hr : TRACE_POINT().Check(hr);
}

// Engines, records, factories and server locks all add to this count.
HRESULT DllCanUnloadNow() { return razazaza::ModuleCount() == 0 ? S_OK : S_FALSE; }

HRESULT DllRegisterServer() {
    // An address inside this module finds the server's own file, not that of the program that
    // loaded it.
    const std::wstring path = platform::ModulePathOfAddress(reinterpret_cast<const void*>(&DllRegisterServer));
    if (path.empty()) return TRACE_POINT().Check(SELFREG_E_CLASS);
    return TRACE_POINT().Check(razazaza::RegisterServer(path));
}

HRESULT DllUnregisterServer() { return TRACE_POINT().Check(razazaza::UnregisterServer()); }
