// The plug-in's exports.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <new>

#include "jovixcam/CamClassFactory.h"
#include "jovixcam/CamRegistration.h"
#include "jovixcam/ModuleLock.h"
#include "platform/com/InprocServer.h"
#include "platform/kernel/Text.h"

// Looks the class up in the template table and wraps its create function in a new class factory.
// The out pointer is cleared first, so an unknown class leaves null.
DEZODU_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    int count = 0;
    const CCamClassFactory::Template* templates = CCamClassFactory::Templates(count);
    for (int i = 0; i < count; ++i) {
        if (!IsEqualGUID(clsid, *templates[i].clsid)) continue;
        // This local reference ends on return, so the factory lives on only if QueryInterface gave
        // the caller one.
        const CComPtr<CCamClassFactory> factory = MakeComObject<CCamClassFactory>(templates[i].create);
        if (!factory) return E_OUTOFMEMORY;
        return factory->QueryInterface(riid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

DEZODU_COM_EXPORT HRESULT DllCanUnloadNow() { return CModuleLock::InUse() ? S_FALSE : S_OK; }

DEZODU_COM_EXPORT HRESULT DllRegisterServer() {
    Dl_info info{};
    // Asking for the address of this very function yields the plug-in's own file, not the host
    // program's.
    if (dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) == 0 || info.dli_fname == nullptr)
        return SELFREG_E_CLASS;
    char resolved[PATH_MAX];
    // Falls back to the loader's spelling when the path cannot be resolved.
    const char* path = realpath(info.dli_fname, resolved) != nullptr ? resolved : info.dli_fname;
    return CCamRegistration::Register(platform::Utf8ToWide(path));
}

DEZODU_COM_EXPORT HRESULT DllUnregisterServer() { return CCamRegistration::Unregister(); }
