// CBaseAllocator: a fixed set of samples handed out by GetBuffer, which waits for a free
// one. CMemAllocator keeps the buffers in memory of its own.
//
// Samples that are out hold a reference on their allocator, so it lives until the last
// one is back. Decommit wakes every waiting GetBuffer (it then fails with
// VFW_E_NOT_COMMITTED); the memory goes when the last sample is back.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dshow/BaseUnknown.h"
#include "platform/dshow/MediaSample.h"

class CBaseAllocator : public CUnknown, public IMemAllocator {
public:
    CBaseAllocator(const wchar_t* name, IUnknown* outer, HRESULT* hr);
    ~CBaseAllocator() override;

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;

    HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* props) override;
    HRESULT STDMETHODCALLTYPE Commit() override;
    HRESULT STDMETHODCALLTYPE Decommit() override;
    HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                        DWORD flags) override;
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) override;

protected:
    // Makes the samples for the properties set (called by Commit under the lock).
    virtual HRESULT Alloc() = 0;
    // Frees them (called when decommitted and every sample is back).
    virtual void Free() = 0;

    // Every field from here on is guarded by m_lock (Alloc and Free are called with it held).
    std::mutex m_lock;
    std::condition_variable m_freeChanged;
    ALLOCATOR_PROPERTIES m_props{};
    bool m_propsSet = false;
    bool m_committed = false;
    bool m_decommitPending = false;
    std::vector<std::unique_ptr<CMediaSample>> m_samples;
    std::vector<CMediaSample*> m_free;
};

class CMemAllocator : public CBaseAllocator {
public:
    CMemAllocator(const wchar_t* name, IUnknown* outer, HRESULT* hr);
    ~CMemAllocator() override;

protected:
    HRESULT Alloc() override;
    void Free() override;

private:
    std::vector<std::unique_ptr<BYTE[]>> m_buffers;
};
