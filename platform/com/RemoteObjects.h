// Internals of calls between processes (local servers). Program code never includes this header.
//
// Every process that hands an interface to another process exports it here: the export
// names the object by a number (its oid) and counts the references of each process that
// holds it. A reference travels as (owner's process id, oid, IID); the receiver makes a
// RemoteProxyManager for it (RemoteProxyManager.h), whose last Release hands the
// references back. An object of a single-threaded apartment is held through its stub
// (ApartmentChannel.h), so that each call runs on its apartment's thread as a call from
// another thread does, and a caller that waits keeps serving calls made back to it.
//
// Requests arrive as byte requests over the process's message socket (CrossProcess.h),
// whose listener has checked that the peer runs as our user; the peer's process id comes
// from its credentials, never from the request. A peer can call, name and release only
// objects that it holds references to. A proxy sent back to its owner carries a reference
// that its sender took for it first (kOpAddRef), so that the object stays while the
// reference travels even when the sender lets go of its proxy at once. When a process that holds references ends, they are released (its
// process is watched through a pidfd), and so are the server locks it took.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

namespace platform {

class WireReader;
class WireWriter;

// The requests between processes.
constexpr uint32_t kRemoteMagic = 0x43525A44;  // "DZRC"
enum RemoteOp : uint32_t { kOpGetClassObject = 1, kOpRelease = 2, kOpCall = 3, kOpAddRef = 4 };
// The methods that cross, by interface.
enum RemoteMethod : uint32_t {
    kQueryInterface = 1,
    kCreateInstance,
    kLockServer,
    kGetTypeInfoCount,
    kGetIDsOfNames,
    kInvoke,
    kFindConnectionPoint,
    kGetConnectionInterface,
    kAdvise,
    kUnadvise,
    kInterfaceSupportsErrorInfo,
};

// An HRESULT for a failed exchange (ExchangeBytes' error).
HRESULT RemoteFailure(DWORD error);

// Writes a reference to the interface `iid` of `itf` (may be null) for the process `dest`,
// on the thread that may use `itf`.
HRESULT WriteObject(WireWriter& out, IUnknown* itf, REFIID iid, DWORD dest);
// Reads a reference that the process `sender` wrote: the object itself when it is ours
// (for the calling thread), else a proxy. `wanted` IID_NULL: the interface as written.
HRESULT ReadObject(WireReader& in, DWORD sender, REFIID wanted, IUnknown** out);
// VARIANTs: the subset VT_EMPTY, VT_NULL, VT_I2, VT_I4, VT_BOOL, VT_UI1, VT_BSTR,
// VT_UNKNOWN, VT_DISPATCH, VT_ARRAY | VT_BSTR and VT_ARRAY | VT_UI1 (DISP_E_BADVARTYPE else).
HRESULT WriteVariant(WireWriter& out, const VARIANT& value, DWORD dest);
HRESULT ReadVariant(WireReader& in, DWORD sender, VARIANT* value);
// Error information of the calling thread (taken) and how it is set again on the other side.
void WriteErrorInfo(WireWriter& out);
void ReadErrorInfo(WireReader& in);

class RemoteObjects {
public:
    static RemoteObjects& Instance();

    // Exports the interface `iid` of `itf` (usable on the calling thread) with one more
    // reference held by `dest`.
    HRESULT Export(IUnknown* itf, REFIID iid, DWORD dest, uint64_t& oid);
    // Exports a class object held by this process itself until Withdraw; on its thread.
    HRESULT Publish(IUnknown* object, uint64_t& oid);
    // Ends the process's own hold; calls on the class object answer CO_E_SERVER_STOPPING.
    void Withdraw(uint64_t oid);
    // One more reference for `dest` to an existing export; false when it is gone.
    bool AddReference(uint64_t oid, DWORD dest);
    // The object of an export of this process, for the calling thread, sent back by the
    // process `sender` with one reference of its own, which this takes over and gives back.
    HRESULT Resolve(uint64_t oid, DWORD sender, REFIID iid, IUnknown** out);
    // Cuts every other process off the object (CoDisconnectObject).
    void Disconnect(IUnknown* object);
    // Serves a request of the process `peer`.
    void Serve(DWORD peer, const std::vector<BYTE>& request, std::vector<BYTE>& reply);

private:
    RemoteObjects();
    struct Impl;
    Impl* m_impl;  // lives as long as the process
};

}  // namespace platform
