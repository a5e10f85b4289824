// The capture engine plug-in's exports: its one class, CaptureEngine, registered for
// every threading model (a recording runs on threads of its own).
#include "outside/captureengine/CaptureEngineFactory.h"
#include "outside/captureengine/CaptureEngineInterfaces.h"
#include "platform/com/ClassRegistration.h"
#include "platform/com/InprocServer.h"

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
    return GetSingleClassObject<CCaptureEngineFactory>(clsid, CLSID_CaptureEngine, riid, object);
}

// Recordings may still have threads running in this library: it stays loaded.
HRESULT DllCanUnloadNow() { return S_FALSE; }

HRESULT DllRegisterServer() {
    return platform::RegisterInprocClass(CLSID_CaptureEngine, L"CaptureEngine Class", L"Both",
                                         reinterpret_cast<const void*>(&DllRegisterServer));
}

HRESULT DllUnregisterServer() { return platform::UnregisterClassKey(CLSID_CaptureEngine); }
