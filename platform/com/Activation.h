// Creating objects of registered classes (see ClassRegistration.h for the registry keys).
//
// CoGetClassObject looks first at the class objects that this process registered with
// CoRegisterClassObject, then at the class's InprocServer32: the plug-in (an absolute
// path) is loaded once and asked through its exported DllGetClassObject; the plug-ins
// that answer S_OK from DllCanUnloadNow are unloaded by CoFreeUnusedLibraries. A class
// registered without a ThreadingModel (or "Single") is created on the process's main
// single-threaded apartment thread, and other threads get a proxy to it; other threading
// models are created on the calling thread. A class with a LocalServer32 program is reached
// in that program's process (LocalServer.h: the program is started when no server of the
// class runs; CO_E_SERVER_EXEC_FAILURE when it cannot be started or does not register the
// class in time). A class without a usable server answers REGDB_E_CLASSNOTREG.
//
// Objects of a local server are reached through proxies: IUnknown, IDispatch (the VARIANT
// types VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_BOOL, VT_UI1, VT_BSTR, VT_UNKNOWN, VT_DISPATCH
// and arrays of BSTR and of bytes), IClassFactory, IConnectionPointContainer and
// IConnectionPoint (FindConnectionPoint, Advise, Unadvise), ISupportErrorInfo, the
// dispinterfaces registered with RegisterDispatchInterfaceProxy and the dual interfaces
// that have a DualProxy (DualProxy.h). Error information set by a failing method reaches
// the caller. A call to a server that has ended fails at once with
// RPC_S_SERVER_UNAVAILABLE; a server that ends during a call makes it fail with
// RPC_E_SERVER_DIED. A client that ends has its references released and its server locks
// given back.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComError.h"
#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

constexpr DWORD REGCLS_SINGLEUSE = 0;
constexpr DWORD REGCLS_MULTIPLEUSE = 1;
constexpr DWORD REGCLS_MULTI_SEPARATE = 2;
constexpr DWORD REGCLS_SUSPENDED = 4;

using LPCLSID = CLSID*;

// The class object of `clsid` as interface `riid`. `serverInfo` must be null.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID serverInfo, REFIID riid, LPVOID* object);
// Creates an object through the class object's IClassFactory.
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* object);

// Makes a class object of this process available to CoGetClassObject for the contexts
// in `context`; with CLSCTX_LOCAL_SERVER also to other processes of the user. REGCLS_SINGLEUSE serves one CoGetClassObject; REGCLS_SUSPENDED hides the
// object until CoResumeClassObjects. An object of a single-threaded apartment is reached
// from other threads through a proxy; leaving that apartment withdraws the registration.
HRESULT CoRegisterClassObject(REFCLSID clsid, LPUNKNOWN object, DWORD context, DWORD flags, LPDWORD cookie);
// Withdraws a registration (from the thread that made it, when that thread is in a
// single-threaded apartment: RPC_E_WRONG_THREAD otherwise); CO_E_OBJNOTREG for an unknown cookie.
HRESULT CoRevokeClassObject(DWORD cookie);
HRESULT CoResumeClassObjects();
HRESULT CoSuspendClassObjects();
// Cuts other processes off the object: their proxies answer RPC_E_DISCONNECTED from then
// on, and the references they held are released. `reserved` must be 0.
HRESULT CoDisconnectObject(LPUNKNOWN object, DWORD reserved);

// Unloads the plug-ins whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();
void CoFreeUnusedLibrariesEx(DWORD unloadDelay, DWORD reserved);

// The class of a program id: its CLSID key, else the class of the program id that its
// CurVer key names. CO_E_CLASSSTRING for an unknown program id.
HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid);
// The class's versioned program id (CLSID\{...}\ProgID), in a task-allocator block.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);

namespace platform {

// Plug-ins currently loaded by activation (for tests and diagnostics).
int LoadedInprocServers();

}  // namespace platform
