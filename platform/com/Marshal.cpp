/*
 * Passes interface pointers between threads by writing a small fixed packet to a stream and
 * keeping the real reference in a process-wide table. The packet carries only a number, so the
 * stream itself owns nothing and the table entry holds the object or its stub. Marshalling takes a
 * hold, stores the entry and writes the packet; unmarshalling and releasing read the packet, look
 * the number up under the table's lock, and work on the object after the lock is let go. The two
 * inter-thread functions wrap this around a memory stream.
 */
#include "platform/com/Marshal.h"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "platform/com/ApartmentChannel.h"
#include "platform/kernel/NotImplemented.h"

namespace {

using platform::StaChannel;

constexpr DWORD kMagic = 0x494D5A44;  // "DZMI"
constexpr DWORD kVersion = 1;

struct Packet {
    DWORD magic;
    DWORD version;
    DWORD processId;
    DWORD flags;
    std::uint64_t entry;
    IID iid;
};
// 4 DWORDs (16) + entry (8) + IID (16) = 40 with no padding, so the struct can be written and read
// as raw bytes.
static_assert(sizeof(Packet) == 40);

// One marshal data: a stub of a single-threaded apartment, or an object of no apartment
// (holding one reference).
struct Entry {
    // Exactly one of stub and object is set in a stored entry; a set stub also means one hold
    // counted on its channel.
    std::shared_ptr<platform::Stub> stub;
    CComPtr<IUnknown> object;
    DWORD flags = MSHLFLAGS_NORMAL;
};

struct Table {
    std::mutex lock;
    std::unordered_map<std::uint64_t, Entry> entries;
    // Numbers start at 1 and are not reused, so a packet whose entry is gone cannot reach a later
    // one.
    std::uint64_t next = 1;
};

Table& Entries() {
    // The table is never deleted, so code that runs during static destruction can still use it.
    static auto* table = new Table;
    return *table;
}

// Normal data holds strongly, as strong table data does. Taking and dropping a hold must both go
// through the same stored flags, or the channel's counts would not match.
StaChannel::Hold HoldOf(DWORD flags) {
    return (flags & MSHLFLAGS_TABLEWEAK) ? StaChannel::Hold::Weak : StaChannel::Hold::Strong;
}

// Call this without the table's lock: the last release can run an object's own code, which may
// marshal again, and the mutex is not recursive.
void ReleaseEntry(Entry& entry) {
    if (entry.stub)
        entry.stub->channel->DropHolder(*entry.stub, HoldOf(entry.flags));
    else
        entry.object.Release();
}

HRESULT ReadPacket(IStream* stream, Packet& packet) {
    ULONG read = 0;
    const HRESULT hr = stream->Read(&packet, sizeof packet, &read);
    if (FAILED(hr)) return hr;
    // Entry numbers mean something only in the table of the process that wrote them, hence the
    // process id check.
    if (read != sizeof packet || packet.magic != kMagic || packet.version != kVersion ||
        packet.processId != static_cast<DWORD>(getpid()))
        return RPC_E_INVALID_OBJREF;
    return S_OK;
}

// The interface `iid` of an object of the calling thread's own apartment.
HRESULT QueryOnOwner(platform::Stub& stub, REFIID iid, void** object) {
    const CComPtr<IUnknown> identity = stub.Identity();
    if (!identity) return CO_E_OBJNOTCONNECTED;
    return identity->QueryInterface(iid, object);
}

}  // namespace

HRESULT CoMarshalInterface(IStream* stream, REFIID riid, IUnknown* object, DWORD destContext, LPVOID,
                           DWORD flags) {
    if (!stream || !object) return E_INVALIDARG;
    if (destContext == MSHCTX_DIFFERENTMACHINE) return NOT_IMPLEMENTED();
    if (destContext > MSHCTX_CROSSCTX) return E_INVALIDARG;
    // TABLESTRONG and TABLEWEAK exclude each other, so 3 is refused. NOPING is accepted but not
    // stored: 5 is kept as 1, and 4 as 0, which is normal data.
    if ((flags & ~DWORD{MSHLFLAGS_TABLESTRONG | MSHLFLAGS_TABLEWEAK | MSHLFLAGS_NOPING}) ||
        (flags & MSHLFLAGS_TABLESTRONG && flags & MSHLFLAGS_TABLEWEAK))
        return E_INVALIDARG;
    CComPtr<IUnknown> itf;
    HRESULT hr = object->QueryInterface(riid, reinterpret_cast<void**>(&itf));
    if (FAILED(hr)) return hr;

    Entry entry;
    entry.flags = flags & (MSHLFLAGS_TABLESTRONG | MSHLFLAGS_TABLEWEAK);
    const auto hold = HoldOf(entry.flags);
    // This test comes before the apartment test, because on a single-threaded apartment's thread a
    // proxy would otherwise be exported as that thread's own object.
    if (const CComPtr<platform::ProxyManager> manager = platform::AsProxy(itf)) {
        // A proxy stands for its object.
        entry.stub = manager->StubOf();
        itf.Release();
        if (!entry.stub->channel->AddHolder(*entry.stub, hold)) return CO_E_OBJNOTCONNECTED;
    } else if (auto channel = StaChannel::Current()) {
        entry.stub = channel->Export(itf, riid, itf, hold);
        itf.Release();
        if (!entry.stub) return CO_E_OBJNOTCONNECTED;
    } else {
        entry.object = std::move(itf);  // an object of no single-threaded apartment
    }

    Packet packet{kMagic, kVersion, static_cast<DWORD>(getpid()), entry.flags, 0, riid};
    Table& table = Entries();
    {
        std::lock_guard guard(table.lock);
        // The entry is in the table before the packet is written, so a reader of the stream finds
        // it at once.
        packet.entry = table.next++;
        table.entries.emplace(packet.entry, std::move(entry));
    }
    ULONG written = 0;
    hr = stream->Write(&packet, sizeof packet, &written);
    // A short write can come with a success code, yet it leaves a packet that cannot be read back.
    if (SUCCEEDED(hr) && written != sizeof packet) hr = STG_E_MEDIUMFULL;
    if (FAILED(hr)) {
        // Take the entry back out, since no complete packet names it, and drop its hold after the
        // lock is released.
        Entry unwritten;
        {
            std::lock_guard guard(table.lock);
            auto it = table.entries.find(packet.entry);
            if (it == table.entries.end()) return hr;
            unwritten = std::move(it->second);
            table.entries.erase(it);
        }
        ReleaseEntry(unwritten);
    }
    return hr;
}

HRESULT CoUnmarshalInterface(IStream* stream, REFIID riid, LPVOID* object) {
    if (!stream || !object) return E_INVALIDARG;
    *object = nullptr;
    Packet packet{};
    HRESULT hr = ReadPacket(stream, packet);
    if (FAILED(hr)) return hr;
    const IID wanted = riid == IID_NULL ? packet.iid : riid;

    Entry entry;
    bool consumed = false;
    Table& table = Entries();
    {
        std::lock_guard guard(table.lock);
        auto it = table.entries.find(packet.entry);
        if (it == table.entries.end()) return CO_E_OBJNOTCONNECTED;
        // Finding and removing happen under one lock, so of two threads with copies of the same
        // packet only one gets the object. The stored flags decide, not those in the packet.
        if (it->second.flags == MSHLFLAGS_NORMAL) {
            entry = std::move(it->second);
            table.entries.erase(it);  // normal data is unmarshalled once
            consumed = true;
        } else {
            entry = it->second;  // table data stays: a reference of our own
        }
    }
    // The local entry's smart pointer drops its reference on return, after QueryInterface has
    // taken one for the caller.
    if (entry.object) return entry.object->QueryInterface(wanted, object);
    platform::Stub& stub = *entry.stub;
    if (stub.channel->OnOwnerThread()) {
        hr = QueryOnOwner(stub, wanted, object);
    } else if (const CComPtr<platform::ProxyManager> manager = stub.channel->ManagerFor(entry.stub)) {
        hr = manager->QueryInterface(wanted, object);
    } else {
        hr = CO_E_OBJNOTCONNECTED;
    }
    // The data's hold is dropped only after the query, so it keeps the object alive until then.
    // Normal data is used up even when the query fails.
    if (consumed) ReleaseEntry(entry);
    return hr;
}

HRESULT CoReleaseMarshalData(IStream* stream) {
    if (!stream) return E_INVALIDARG;
    Packet packet{};
    const HRESULT hr = ReadPacket(stream, packet);
    if (FAILED(hr)) return hr;
    Entry entry;
    Table& table = Entries();
    {
        std::lock_guard guard(table.lock);
        auto it = table.entries.find(packet.entry);
        if (it == table.entries.end()) return CO_E_OBJNOTCONNECTED;
        entry = std::move(it->second);
        table.entries.erase(it);
    }
    ReleaseEntry(entry);
    return S_OK;
}

HRESULT CoGetMarshalSizeMax(ULONG* size, REFIID, IUnknown* object, DWORD, LPVOID, DWORD) {
    if (!size || !object) return E_INVALIDARG;
    *size = sizeof(Packet);
    return S_OK;
}

HRESULT CoMarshalInterThreadInterfaceInStream(REFIID riid, IUnknown* object, LPSTREAM* stream) {
    if (!stream) return E_INVALIDARG;
    *stream = nullptr;
    if (!object) return E_INVALIDARG;
    CComPtr<IStream> made;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &made);
    if (FAILED(hr)) return hr;
    hr = CoMarshalInterface(made, riid, object, MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL);
    if (SUCCEEDED(hr)) {
        // Marshalling leaves the position after the 40 bytes; the reader must start at 0.
        LARGE_INTEGER start{};
        hr = made->Seek(start, STREAM_SEEK_SET, nullptr);
    }
    if (FAILED(hr)) return hr;
    *stream = made.Detach();
    return S_OK;
}

HRESULT CoGetInterfaceAndReleaseStream(LPSTREAM stream, REFIID riid, LPVOID* object) {
    if (object) *object = nullptr;
    if (!stream) return E_INVALIDARG;
    // Adopted before `object` is checked by the call below, so the stream is released on that
    // failure too.
    const CComPtr<IStream> given = AdoptComPtr(stream);  // the caller's reference, released here
    return CoUnmarshalInterface(stream, riid, object);
}
