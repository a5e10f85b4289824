// How references, VARIANTs and error information cross between processes.
#include <unistd.h>

#include "platform/com/Bstr.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/RemoteObjects.h"
#include "platform/com/RemoteProxyManager.h"
#include "platform/com/SafeArray.h"
#include "platform/com/WireReader.h"
#include "platform/com/WireWriter.h"
#include "platform/user/CrossProcess.h"
#include "platform/kernel/NotImplemented.h"

namespace platform {

// Maps the outcome of the exchange itself. The HRESULT that the other process answers travels
// inside the reply and is checked apart from this. A timeout counts as a dead server, just like a
// broken pipe.
HRESULT RemoteFailure(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS: return S_OK;
        case ERROR_ACCESS_DENIED: return E_ACCESSDENIED;
        case ERROR_CONNECTION_REFUSED: return RPC_S_SERVER_UNAVAILABLE;
        case ERROR_BROKEN_PIPE: return RPC_E_SERVER_DIED;
        case ERROR_TIMEOUT: return RPC_E_SERVER_DIED;
        default: return RPC_E_SERVERFAULT;
    }
}

// Writes a reference as owner's process id, object id and interface id. One reference counted for
// `dest` travels with it, and RemoteObjects::Resolve gives that one back when it reaches the
// owner. Nothing is written to `out` until the reference is secured, so a failure here adds no
// partial fields.
HRESULT WriteObject(WireWriter& out, IUnknown* itf, REFIID iid, DWORD dest) {
    if (!itf) {
        // A null reference keeps all three fields, so ReadObject consumes the same layout before
        // it tests for process id 0.
        out.U32(0);
        out.U64(0);
        out.Guid(iid);
        return S_OK;
    }
    DWORD pid = 0;
    uint64_t oid = 0;
    if (AsRemoteProxy(itf, pid, oid)) {
        // A proxy can only go home: its owner finds the object itself. A reference to a
        // third process would need that process's consent, which this layer does not ask.
        if (pid != dest) return NOT_IMPLEMENTED();
        // It travels with a reference of its own, which the owner takes over.
        WireWriter request;
        // Without this extra count, Resolve would use up the reference that the local proxy still
        // relies on. The owner grants it only to a process that already holds one.
        request.U32(kRemoteMagic);
        request.U32(kOpAddRef);
        request.U64(oid);
        request.U32(1);
        std::vector<BYTE> reply;
        const DWORD error = ExchangeBytes(pid, request.Bytes(), reply, INFINITE);
        if (error != ERROR_SUCCESS) return RemoteFailure(error);
        WireReader answer(reply);
        // Read before the Ok() test on purpose: the value counts only once the reader confirms
        // that the reply was long enough.
        const HRESULT hr = answer.I32();
        if (!answer.Ok()) return RPC_E_INVALID_DATA;
        if (FAILED(hr)) return hr;
    } else {
        // Export enters the object, or finds its existing entry, and adds one reference for
        // `dest`.
        const HRESULT hr = RemoteObjects::Instance().Export(itf, iid, dest, oid);
        if (FAILED(hr)) return hr;
        pid = static_cast<DWORD>(getpid());
    }
    out.U32(pid);
    out.U64(oid);
    out.Guid(iid);
    return S_OK;
}

// `sender` is the process the bytes came from, and ownership is checked against it. A null
// reference succeeds with `*out` null, so callers must test the pointer as well as the result.
HRESULT ReadObject(WireReader& in, DWORD sender, REFIID wanted, IUnknown** out) {
    *out = nullptr;
    const DWORD pid = in.U32();
    const uint64_t oid = in.U64();
    const IID written = in.Guid();
    if (!in.Ok()) return RPC_E_INVALID_OBJREF;
    if (pid == 0) return S_OK;
    // IID_NULL as `wanted` means: take the interface that the writer named.
    const IID iid = wanted == IID_NULL ? written : wanted;
    // The object is our own, so the caller gets it directly or through an apartment proxy, not a
    // remote one. Resolve also gives back the reference that travelled, even when the interface
    // query fails.
    if (pid == static_cast<DWORD>(getpid())) return RemoteObjects::Instance().Resolve(oid, sender, iid, out);
    // Only the owner hands out references to its objects.
    if (pid != sender) return RPC_E_INVALID_OBJREF;
    CComPtr<IUnknown> made;
    // The proxy is made for the interface as written; a different wanted one is queried from it
    // afterwards.
    HRESULT hr = RemoteProxyManager::Unmarshal(pid, oid, written, &made);
    if (FAILED(hr)) return hr;
    if (iid == written) {
        *out = made.Detach();
        return hr;
    }
    return made->QueryInterface(iid, reinterpret_cast<void**>(out));
}

// The type goes out before the value is known to be supported, so a failure leaves a partial
// VARIANT in `out`. ServeInvoke therefore writes into a separate writer, which it can throw away.
HRESULT WriteVariant(WireWriter& out, const VARIANT& value, DWORD dest) {
    out.U16(value.vt);
    switch (value.vt) {
        case VT_EMPTY:
        case VT_NULL: return S_OK;
        case VT_I2:
        // VT_BOOL shares the storage of iVal. VARIANT_TRUE (-1) travels as 0xFFFF, and the cast to
        // SHORT in ReadVariant makes it -1 again.
        case VT_BOOL: out.U16(static_cast<uint16_t>(value.iVal)); return S_OK;
        case VT_I4: out.I32(value.lVal); return S_OK;
        case VT_UI1: out.U8(value.bVal); return S_OK;
        case VT_BSTR: out.Bstr(value.bstrVal); return S_OK;
        case VT_UNKNOWN: return WriteObject(out, value.punkVal, IID_IUnknown, dest);
        case VT_DISPATCH:
            return WriteObject(out, static_cast<IUnknown*>(static_cast<void*>(value.pdispVal)), IID_IDispatch, dest);
        case VT_ARRAY | VT_BSTR:
        case VT_ARRAY | VT_UI1: {
            SAFEARRAY* array = value.parray;
            if (!array) {
                // This byte tells a null array (0) from an empty one (1, lower bound, count 0).
                out.U8(0);
                return S_OK;
            }
            if (array->cDims != 1) return DISP_E_BADVARTYPE;
            out.U8(1);
            out.I32(array->rgsabound[0].lLbound);
            const ULONG count = array->rgsabound[0].cElements;
            out.U32(count);
            if (value.vt == (VT_ARRAY | VT_UI1)) {
                out.Raw(array->pvData, count);
            } else {
                auto* texts = static_cast<BSTR*>(array->pvData);
                for (ULONG i = 0; i < count; ++i) out.Bstr(texts[i]);
            }
            return S_OK;
        }
        default: return DISP_E_BADVARTYPE;
    }
}

// `value` stays VT_EMPTY until its contents are read, and ends up cleared on failure. After an
// unknown type the reader stands at a value of unknown length, so the rest of the message cannot
// be read.
HRESULT ReadVariant(WireReader& in, DWORD sender, VARIANT* value) {
    VariantInit(value);
    const VARTYPE vt = in.U16();
    if (!in.Ok()) return RPC_E_INVALID_DATA;
    HRESULT hr = S_OK;
    switch (vt) {
        case VT_EMPTY:
        case VT_NULL: break;
        case VT_I2:
        case VT_BOOL: value->iVal = static_cast<SHORT>(in.U16()); break;
        case VT_I4: value->lVal = in.I32(); break;
        case VT_UI1: value->bVal = in.U8(); break;
        case VT_BSTR: value->bstrVal = in.Bstr(); break;
        case VT_UNKNOWN: hr = ReadObject(in, sender, IID_IUnknown, &value->punkVal); break;
        case VT_DISPATCH: {
            IUnknown* itf = nullptr;
            hr = ReadObject(in, sender, IID_IDispatch, &itf);
            value->pdispVal = static_cast<IDispatch*>(static_cast<void*>(itf));
            break;
        }
        case VT_ARRAY | VT_BSTR:
        case VT_ARRAY | VT_UI1: {
            value->parray = nullptr;
            if (in.U8() == 0) break;
            const LONG lower = in.I32();
            const uint32_t count = in.U32();
            // Each element takes at least a byte on the wire: a count beyond that is a lie.
            if (!in.Ok() || count > in.Left()) {
                // With 40 bytes left, a count of 1000 stops here before anything is allocated; the
                // check at the end turns it into RPC_E_INVALID_DATA.
                in.Fail();
                break;
            }
            // The mask strips the array flag: VT_ARRAY | VT_UI1 is 0x2011 and gives the element
            // type 0x11.
            SAFEARRAY* array = SafeArrayCreateVector(vt & VT_TYPEMASK, lower, count);
            if (!array) {
                hr = E_OUTOFMEMORY;
                break;
            }
            if (vt == (VT_ARRAY | VT_UI1)) {
                if (const BYTE* bytes = in.Take(count)) std::memcpy(array->pvData, bytes, count);
            } else {
                auto* texts = static_cast<BSTR*>(array->pvData);
                for (uint32_t i = 0; i < count && in.Ok(); ++i) texts[i] = in.Bstr();
            }
            // Attached even when the elements were cut short, so that VariantClear below frees the
            // array and the strings read so far.
            value->parray = array;
            break;
        }
        default: return DISP_E_BADVARTYPE;
    }
    // Must come before the check: VariantClear goes by the type to know what to free.
    value->vt = vt;
    if (FAILED(hr) || !in.Ok()) {
        VariantClear(value);
        return FAILED(hr) ? hr : RPC_E_INVALID_DATA;
    }
    return S_OK;
}

// Has to run on the thread that ran the object's method, since error information belongs to a
// thread. Impl::Call does so inside RunOnObject and clears old information before the call.
void WriteErrorInfo(WireWriter& out) {
    CComPtr<IErrorInfo> info;
    // GetErrorInfo answers S_FALSE, a success code, when there is none, hence the comparison with
    // S_OK.
    if (GetErrorInfo(0, &info) != S_OK || !info) {
        out.U8(0);
        return;
    }
    GUID guid{};
    BSTR source = nullptr;
    BSTR description = nullptr;
    BSTR helpFile = nullptr;
    DWORD helpContext = 0;
    info->GetGUID(&guid);
    info->GetSource(&source);
    info->GetDescription(&description);
    info->GetHelpFile(&helpFile);
    info->GetHelpContext(&helpContext);
    info.Release();
    out.U8(1);
    out.Guid(guid);
    out.Bstr(source);
    out.Bstr(description);
    out.Bstr(helpFile);
    out.U32(helpContext);
    // The getters hand their strings over to the caller.
    SysFreeString(source);
    SysFreeString(description);
    SysFreeString(helpFile);
}

// Reads the fields in the order WriteErrorInfo wrote them. A leading 0 leaves the thread's present
// error information as it is.
void ReadErrorInfo(WireReader& in) {
    if (in.U8() == 0) return;
    const GUID guid = in.Guid();
    BSTR source = in.Bstr();
    BSTR description = in.Bstr();
    BSTR helpFile = in.Bstr();
    const DWORD helpContext = in.U32();
    CComPtr<ICreateErrorInfo> made;
    // Tested after the last field, so a truncated block sets no error information at all.
    if (in.Ok() && SUCCEEDED(CreateErrorInfo(&made)) && made) {
        made->SetGUID(guid);
        if (source) made->SetSource(source);
        if (description) made->SetDescription(description);
        if (helpFile) made->SetHelpFile(helpFile);
        made->SetHelpContext(helpContext);
        CComPtr<IErrorInfo> info;
        if (SUCCEEDED(made->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info))) && info)
            SetErrorInfo(0, info);
    }
    // Reached whether or not the error object was made; null strings are fine here.
    SysFreeString(source);
    SysFreeString(description);
    SysFreeString(helpFile);
}

}  // namespace platform
