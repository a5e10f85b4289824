// The server's exports.
#include <dlfcn.h>

#include <new>

#include "didi2mp3/razazaza/EngineFactory.h"
#include "didi2mp3/razazaza/Razazaza.h"
#include "didi2mp3/razazaza/Registration.h"
#include "jovixserv/common/TracePoint.h"
#include "platform/kernel/Text.h"

#define RAZAZAZA_EXPORT extern "C" __attribute__((visibility("default")))

RAZAZAZA_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (object == nullptr) return TRACE_POINT().Check(E_POINTER);
    *object = nullptr;
    if (clsid != CLSID_Engine) return CLASS_E_CLASSNOTAVAILABLE;
    CEngineFactory* factory = new (std::nothrow) CEngineFactory();
    if (factory == nullptr) return TRACE_POINT().Check(E_OUTOFMEMORY);
    const HRESULT hr = factory->QueryInterface(riid, object);
    factory->Release();
    return hr;
}

RAZAZAZA_EXPORT HRESULT DllCanUnloadNow() { return razazaza::ModuleCount() == 0 ? S_OK : S_FALSE; }

RAZAZAZA_EXPORT HRESULT DllRegisterServer() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) == 0 || info.dli_fname == nullptr)
        return TRACE_POINT().Check(SELFREG_E_CLASS);
    char resolved[PATH_MAX];
    const char* path = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
    return TRACE_POINT().Check(razazaza::RegisterServer(platform::Utf8ToWide(path)));
}

RAZAZAZA_EXPORT HRESULT DllUnregisterServer() { return TRACE_POINT().Check(razazaza::UnregisterServer()); }
