/*
 * Lends out a fixed set of samples and takes them back. SetProperties must come before the first
 * Commit, which creates the samples; GetBuffer then moves one off m_free and ReleaseBuffer puts it
 * back. A sample is out exactly when it is in m_samples but not in m_free, so comparing the two
 * sizes tells whether memory can go. That happens in Decommit, or in ReleaseBuffer if samples were
 * still out.
 */
#include "platform/dshow/MemAllocator.h"

#include <algorithm>
#include <cstdint>
#include <new>

CBaseAllocator::CBaseAllocator(const wchar_t* name, IUnknown* outer, HRESULT* hr) : CUnknown(name, outer) {
    if (hr != nullptr && SUCCEEDED(*hr)) *hr = S_OK;
}

CBaseAllocator::~CBaseAllocator() = default;

HRESULT CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (IsEqualIID(riid, IID_IMemAllocator)) return GetInterface(static_cast<IMemAllocator*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
}

HRESULT CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
    if (request == nullptr || actual == nullptr) return E_POINTER;
    std::lock_guard guard(m_lock);
    if (m_committed) return VFW_E_ALREADY_COMMITTED;
    // Samples still out after a Decommit have buffers of the old size, and a new Commit may reuse
    // them, so the properties must not change yet.
    if (m_samples.size() != m_free.size()) return VFW_E_BUFFERS_OUTSTANDING;
    if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0) return E_INVALIDARG;
    long align = request->cbAlign <= 0 ? 1 : request->cbAlign;
    // A power of two shares no bit with the number below it: 16 & 15 is 0, while 12 & 11 is 8 and
    // is refused.
    if ((align & (align - 1)) != 0) return VFW_E_BADALIGN;
    m_props.cBuffers = std::max(request->cBuffers, 1L);
    m_props.cbBuffer = request->cbBuffer;
    m_props.cbAlign = align;
    m_props.cbPrefix = request->cbPrefix;
    m_propsSet = true;
    *actual = m_props;
    return S_OK;
}

HRESULT CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
    if (props == nullptr) return E_POINTER;
    std::lock_guard guard(m_lock);
    *props = m_props;
    return S_OK;
}

HRESULT CBaseAllocator::Commit() {
    std::lock_guard guard(m_lock);
    if (m_committed) return S_OK;
    if (!m_propsSet) return VFW_E_SIZENOTSET;
    m_decommitPending = false;
    // If samples are still out from before a Decommit, the old set is kept and used again, and the
    // pending free is cancelled.
    if (m_samples.empty()) {
        HRESULT hr = Alloc();
        if (FAILED(hr)) return hr;
    }
    m_committed = true;
    return S_OK;
}

HRESULT CBaseAllocator::Decommit() {
    std::lock_guard guard(m_lock);
    if (!m_committed) return S_OK;
    m_committed = false;
    if (m_free.size() == m_samples.size()) {
        Free();
    } else {
        m_decommitPending = true;
    }
    // All waiters must wake, as each has to see that m_committed is false and give up.
    m_freeChanged.notify_all();
    return S_OK;
}

HRESULT CBaseAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD flags) {
    if (sample == nullptr) return E_POINTER;
    *sample = nullptr;
    std::unique_lock guard(m_lock);
    for (;;) {
        if (!m_committed) return VFW_E_NOT_COMMITTED;
        if (!m_free.empty()) break;
        if ((flags & AM_GBF_NOWAIT) != 0) return VFW_E_TIMEOUT;
        m_freeChanged.wait(guard);
    }
    // The sample returned last goes out first.
    CMediaSample* taken = m_free.back();
    m_free.pop_back();
    guard.unlock();
    NonDelegatingAddRef();  // held while the sample is out
    taken->AddRef();
    *sample = taken;
    return S_OK;
}

HRESULT CBaseAllocator::ReleaseBuffer(IMediaSample* sample) {
    auto* returned = static_cast<CMediaSample*>(sample);
    // Done before the sample joins m_free, while no other thread can take it.
    returned->ResetProperties();
    {
        std::lock_guard guard(m_lock);
        m_free.push_back(returned);
        if (m_decommitPending && m_free.size() == m_samples.size()) {
            Free();
            m_decommitPending = false;
        }
        m_freeChanged.notify_one();
    }
    NonDelegatingRelease();  // may delete the allocator and its samples
    return S_OK;
}

CMemAllocator::CMemAllocator(const wchar_t* name, IUnknown* outer, HRESULT* hr) : CBaseAllocator(name, outer, hr) {}

CMemAllocator::~CMemAllocator() {
    // Free is called here because it is pure virtual in the base, whose destructor could not reach
    // this version.
    std::lock_guard guard(m_lock);
    Free();
}

HRESULT CMemAllocator::Alloc() {
    const std::size_t align = static_cast<std::size_t>(m_props.cbAlign);
    const std::size_t bytes = static_cast<std::size_t>(m_props.cbPrefix) + static_cast<std::size_t>(m_props.cbBuffer) + align;
    try {
        for (long i = 0; i < m_props.cBuffers; ++i) {
            auto block = std::make_unique<BYTE[]>(bytes);
            auto address = reinterpret_cast<std::uintptr_t>(block.get()) + static_cast<std::uintptr_t>(m_props.cbPrefix);
            // Rounds up to the alignment, leaving at least cbPrefix bytes in front. With prefix
            // 10, alignment 16 and a block at 0x1000, 0x100A becomes 0x1010. The shift is at most
            // align - 1, which the extra `align` bytes cover.
            address = (address + align - 1) & ~(static_cast<std::uintptr_t>(align) - 1);
            auto sample = std::make_unique<CMediaSample>(this, reinterpret_cast<BYTE*>(address), m_props.cbBuffer);
            m_free.push_back(sample.get());
            m_samples.push_back(std::move(sample));
            m_buffers.push_back(std::move(block));
        }
    } catch (const std::bad_alloc&) {
        // Drops the samples made so far, so m_samples is empty and a later Commit tries again from
        // the start.
        Free();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void CMemAllocator::Free() {
    m_free.clear();
    m_samples.clear();
    m_buffers.clear();
}
