// The functions an in-process server (a plug-in) exports. Include this in the plug-in's
// module file and define the four functions; they are exported with C names whatever
// the plug-in's default symbol visibility.
#pragma once

#include "platform/com/Activation.h"
#include "platform/com/ComObject.h"

#define DEZODU_COM_EXPORT extern "C" __attribute__((visibility("default")))

DEZODU_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object);
DEZODU_COM_EXPORT HRESULT DllCanUnloadNow();
DEZODU_COM_EXPORT HRESULT DllRegisterServer();
DEZODU_COM_EXPORT HRESULT DllUnregisterServer();

using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
using LPFNCANUNLOADNOW = HRESULT (*)();

// DllGetClassObject of a plug-in that serves one class: a new `Factory`, asked for `riid`,
// when `clsid` is `served`.
template <class Factory>
HRESULT GetSingleClassObject(REFCLSID clsid, REFCLSID served, REFIID riid, LPVOID* object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (clsid != served) return CLASS_E_CLASSNOTAVAILABLE;
    const CComPtr<Factory> factory = MakeComObject<Factory>();
    if (!factory) return E_OUTOFMEMORY;
    return factory->QueryInterface(riid, object);
}
