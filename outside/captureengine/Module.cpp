// The capture engine plug-in's exports: its one class, CaptureEngine, registered for
// every threading model (a recording runs on threads of its own).
#include <new>

#include "outside/captureengine/CaptureEngineFactory.h"
#include "outside/captureengine/CaptureEngineInterfaces.h"
#include "platform/com/ClassRegistration.h"
#include "platform/com/InprocServer.h"

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_CaptureEngine) return CLASS_E_CLASSNOTAVAILABLE;
    CCaptureEngineFactory* factory = new (std::nothrow) CCaptureEngineFactory();
    if (factory == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(riid, object);
    factory->Release();
    return hr;
}

// Recordings may still have threads running in this library: it stays loaded.
HRESULT DllCanUnloadNow() { return S_FALSE; }

HRESULT DllRegisterServer() {
    const std::wstring path = platform::ModulePathOfAddress(reinterpret_cast<const void*>(&DllRegisterServer));
    if (path.empty()) return SELFREG_E_CLASS;
    platform::ClassRegistration registration;
    registration.clsid = CLSID_CaptureEngine;
    registration.description = L"CaptureEngine Class";
    registration.inprocServer = path;
    registration.threadingModel = L"Both";
    return platform::RegisterClassKey(registration);
}

HRESULT DllUnregisterServer() { return platform::UnregisterClassKey(CLSID_CaptureEngine); }
