/*
 * Serves a global memory block as a readable and writable COM stream. CreateStreamOnHGlobal puts
 * the caller's block, or a new empty one, in a SharedBlock that the stream and its clones hold
 * jointly, while each stream keeps a position of its own. Reads and writes copy at that position,
 * and writes and size changes first go through GrowLocked so that the block is large enough.
 * GetHGlobalFromStream hands the block's handle back, using a private interface to recognise
 * streams made here.
 */
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include "platform/com/ComObject.h"
#include "platform/com/Stream.h"

namespace {

// The block a stream and its clones share; frees it with the last of them when asked to.
struct SharedBlock {
    HGLOBAL memory = nullptr;
    bool deleteOnRelease = false;
    // Guards the size, the contents and the positions of the streams on this block. It is not
    // recursive: a method that holds it must not call Read, Write or another method that takes it.
    std::mutex lock;
    ULONGLONG size = 0;  // the stream's logical size, at most the block's size

    ~SharedBlock() {
        if (deleteOnRelease) GlobalFree(memory);
    }
};

// Private interface through which GetHGlobalFromStream recognises our streams.
constexpr IID IID_HGlobalStream = {0x5d1e2a40, 0x7c0b, 0x4f62, {0x9b, 0x11, 0x3a, 0x6e, 0x2c, 0x55, 0x80, 0x17}};

class HGlobalStream final
    : public ComObject<ComInterface<IStream, IID_IStream, IID_ISequentialStream, IID_HGlobalStream>> {
public:
    explicit HGlobalStream(std::shared_ptr<SharedBlock> block) : m_block(std::move(block)) {}

    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
        if (read) *read = 0;
        if (!buffer && size) return STG_E_INVALIDPOINTER;
        std::lock_guard guard(m_block->lock);
        // A position at or past the end gives a count of 0 with S_OK, so callers see the end by
        // the count. With size 10, position 8 and a request for 5, 2 bytes are copied and the
        // position becomes 10.
        const ULONGLONG available = m_position < m_block->size ? m_block->size - m_position : 0;
        const ULONG count = static_cast<ULONG>(std::min<ULONGLONG>(size, available));
        if (count) {
            auto* bytes = static_cast<const BYTE*>(GlobalLock(m_block->memory));
            if (!bytes) return STG_E_READFAULT;
            std::memcpy(buffer, bytes + m_position, count);
            GlobalUnlock(m_block->memory);
            m_position += count;
        }
        if (read) *read = count;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Write(const void* buffer, ULONG size, ULONG* written) override {
        if (written) *written = 0;
        if (!buffer && size) return STG_E_INVALIDPOINTER;
        if (!size) return S_OK;
        std::lock_guard guard(m_block->lock);
        // With size 10, writing 5 bytes at position 20 gives end 25, which becomes the size; at
        // position 2 the end is 7 and the size stays 10. Position and size change only after the
        // copy, so a failed write leaves both as they were.
        const ULONGLONG end = m_position + size;
        if (HRESULT hr = GrowLocked(end); FAILED(hr)) return hr;
        auto* bytes = static_cast<BYTE*>(GlobalLock(m_block->memory));
        if (!bytes) return STG_E_MEDIUMFULL;
        std::memcpy(bytes + m_position, buffer, size);
        GlobalUnlock(m_block->memory);
        m_position = end;
        m_block->size = std::max(m_block->size, end);
        if (written) *written = size;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
        std::lock_guard guard(m_block->lock);
        LONGLONG base = 0;
        switch (origin) {
            case STREAM_SEEK_SET: base = 0; break;
            case STREAM_SEEK_CUR: base = static_cast<LONGLONG>(m_position); break;
            case STREAM_SEEK_END: base = static_cast<LONGLONG>(m_block->size); break;
            default: return STG_E_INVALIDFUNCTION;
        }
        const LONGLONG target = base + move.QuadPart;
        // Positions stop at 2147483647, the same limit GrowLocked sets for the block. A position
        // past the current size is accepted, and the block grows only at a later write.
        if (target < 0 || target > std::numeric_limits<LONG>::max()) return STG_E_INVALIDFUNCTION;
        m_position = static_cast<ULONGLONG>(target);
        if (newPosition) newPosition->QuadPart = m_position;
        return S_OK;
    }

    // Shrinking lowers only the logical size: the block keeps its memory and no position moves, so
    // a stream left past the new end reads nothing.
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER newSize) override {
        std::lock_guard guard(m_block->lock);
        if (newSize.QuadPart > std::numeric_limits<LONG>::max()) return STG_E_MEDIUMFULL;
        if (HRESULT hr = GrowLocked(newSize.QuadPart); FAILED(hr)) return hr;
        m_block->size = newSize.QuadPart;
        return S_OK;
    }

    // Takes no lock itself, since Read holds it only for its own chunk; the target may therefore
    // be a clone whose Write needs the same mutex. The counts grow chunk by chunk (10000 bytes go
    // as 4096, 4096 and 1808), so they show how far the copy got when a later step fails.
    HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read,
                                     ULARGE_INTEGER* written) override {
        if (read) read->QuadPart = 0;
        if (written) written->QuadPart = 0;
        if (!target) return STG_E_INVALIDPOINTER;
        BYTE chunk[4096];
        ULONGLONG left = size.QuadPart;
        while (left > 0) {
            ULONG got = 0;
            if (HRESULT hr = Read(chunk, static_cast<ULONG>(std::min<ULONGLONG>(left, sizeof chunk)), &got); FAILED(hr))
                return hr;
            // The source ended before `size` bytes were copied, which still counts as success.
            if (got == 0) break;
            if (read) read->QuadPart += got;
            ULONG put = 0;
            if (HRESULT hr = target->Write(chunk, got, &put); FAILED(hr)) return hr;
            if (written) written->QuadPart += put;
            left -= got;
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }

    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        // Zeroing leaves the name null whatever the flag asks for, so the caller gets no string to
        // free.
        std::memset(stat, 0, sizeof *stat);
        stat->type = STGTY_STREAM;
        std::lock_guard guard(m_block->lock);
        stat->cbSize.QuadPart = m_block->size;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Clone(IStream** clone) override {
        if (!clone) return STG_E_INVALIDPOINTER;
        auto copy = MakeComObject<HGlobalStream>(m_block);
        if (!copy) return E_OUTOFMEMORY;
        {
            // Only the position is copied, and it moves separately afterwards; data written
            // through either stream is seen by both.
            std::lock_guard guard(m_block->lock);
            copy->m_position = m_position;
        }
        *clone = copy.Detach();
        return S_OK;
    }

    // Needs no lock, because the handle is set before the first stream exists and is not replaced
    // later.
    HGLOBAL Memory() const { return m_block->memory; }

private:
    ~HGlobalStream() = default;

    // Call with the block's lock held. It may enlarge the block but leaves the logical size to the
    // caller.
    HRESULT GrowLocked(ULONGLONG end) {
        if (end > std::numeric_limits<LONG>::max()) return STG_E_MEDIUMFULL;
        if (end <= GlobalSize(m_block->memory)) return S_OK;
        // Grow in steps, so that a stream written in small pieces is not copied each time.
        const ULONGLONG wanted = std::max<ULONGLONG>(end, GlobalSize(m_block->memory) * 2);
        // A 4096-byte block that must reach 5000 is first tried at 8192, then at exactly 5000 if
        // that fails. The returned handle is only tested, so the code relies on the block keeping
        // its handle.
        if (!GlobalReAlloc(m_block->memory, static_cast<SIZE_T>(wanted), GMEM_MOVEABLE) &&
            !GlobalReAlloc(m_block->memory, static_cast<SIZE_T>(end), GMEM_MOVEABLE))
            return STG_E_MEDIUMFULL;
        return S_OK;
    }

    std::shared_ptr<SharedBlock> m_block;
    ULONGLONG m_position = 0;
};

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, LPSTREAM* stream) {
    if (!stream) return E_INVALIDARG;
    *stream = nullptr;
    auto block = std::make_shared<SharedBlock>();
    if (memory) {
        if (GlobalSize(memory) == 0) return E_INVALIDARG;  // not a live block
        block->memory = memory;
        // The whole block counts as stream content, so existing data can be read from position 0.
        block->size = GlobalSize(memory);
    } else {
        block->memory = GlobalAlloc(GMEM_MOVEABLE, 0);
        if (!block->memory) return E_OUTOFMEMORY;
        block->size = 0;
    }
    // Set this late so that the early returns above leave the caller's block alone.
    block->deleteOnRelease = deleteOnRelease != FALSE;
    *stream = MakeComObject<HGlobalStream>(std::move(block)).Detach();
    return *stream ? S_OK : E_OUTOFMEMORY;
}

HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* memory) {
    if (!memory) return E_INVALIDARG;
    *memory = nullptr;
    if (!stream) return E_INVALIDARG;
    CComPtr<IStream> ours;
    // Streams of other classes do not know the private id and fail here, which is what makes the
    // cast below valid.
    if (FAILED(stream->QueryInterface(IID_HGlobalStream, reinterpret_cast<void**>(&ours)))) return E_INVALIDARG;
    *memory = static_cast<HGlobalStream*>(ours.p)->Memory();
    return S_OK;
}
