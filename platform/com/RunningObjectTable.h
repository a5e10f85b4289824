// The running object table: objects registered under a moniker so that others can find them.
//
// Our table is per process (one table shared by every thread of the process); there is no
// machine-wide table, so objects of other processes are never listed. A registration holds a
// reference on the moniker and on the object until it is revoked (a registration without
// ROTFLAGS_REGISTRATIONKEEPSALIVE holds one too: nothing here can watch for the object's
// last outside client, so a revoke is always what lets it go). Cookies are never reused
// within a process. Registrations still present at exit are not released.
#pragma once

#include "platform/com/Moniker.h"

inline constexpr IID IID_IRunningObjectTable = {0x00000010, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

constexpr DWORD ROTFLAGS_REGISTRATIONKEEPSALIVE = 0x1;
constexpr DWORD ROTFLAGS_ALLOWANYCLIENT = 0x2;

constexpr HRESULT MK_S_MONIKERALREADYREGISTERED = static_cast<HRESULT>(0x000401E7);
constexpr HRESULT MK_E_UNAVAILABLE = static_cast<HRESULT>(0x800401E3);

struct IRunningObjectTable : IUnknown {
    // Registers `object` under `name`; the cookie identifies the registration for Revoke.
    // S_OK, or MK_S_MONIKERALREADYREGISTERED when an equal moniker was registered already
    // (the new registration is made all the same). Null arguments or unknown flags: E_INVALIDARG.
    virtual HRESULT STDMETHODCALLTYPE Register(DWORD flags, IUnknown* object, IMoniker* name, DWORD* cookie) = 0;
    // Ends a registration and releases its references; an unknown cookie gives E_INVALIDARG.
    virtual HRESULT STDMETHODCALLTYPE Revoke(DWORD cookie) = 0;
    // S_OK when an object is registered under a moniker equal to `name`, else S_FALSE.
    virtual HRESULT STDMETHODCALLTYPE IsRunning(IMoniker* name) = 0;
    // The object of the oldest registration under a moniker equal to `name` (MK_E_UNAVAILABLE: none).
    virtual HRESULT STDMETHODCALLTYPE GetObject(IMoniker* name, IUnknown** object) = 0;
    // A snapshot of the registered monikers, oldest first.
    virtual HRESULT STDMETHODCALLTYPE EnumRunning(IEnumMoniker** monikers) = 0;
};
using LPRUNNINGOBJECTTABLE = IRunningObjectTable*;

// The process's table, with a reference for the caller.
HRESULT GetRunningObjectTable(DWORD reserved, IRunningObjectTable** table);
