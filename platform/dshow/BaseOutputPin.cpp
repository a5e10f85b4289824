/*
 * Sends samples downstream through the peer's IMemInputPin and stream notifications through its
 * IPin. CheckConnect fetches the sample interface and CompleteConnect then uses it to agree on an
 * allocator, so they must run in that order. Streaming needs Active first, as it commits the
 * allocator that GetDeliveryBuffer draws from. BreakConnect drops both interfaces, after which
 * buffer requests and deliveries return errors.
 */
#include "platform/dshow/BaseOutputPin.h"

#include <new>

#include "platform/dshow/CreateObject.h"
#include "platform/dshow/MemAllocator.h"

CBaseOutputPin::CBaseOutputPin(const wchar_t* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* hr,
                               const wchar_t* pinName)
    : CBasePin(objectName, filter, lock, hr, pinName, PINDIR_OUTPUT) {}

CBaseOutputPin::~CBaseOutputPin() = default;

HRESULT CBaseOutputPin::CheckConnect(IPin* pin) {
    HRESULT hr = CBasePin::CheckConnect(pin);
    if (FAILED(hr)) return hr;
    // The query below writes straight into the pointer, so a reference left from an earlier
    // attempt has to go first.
    m_pInputPin.Release();
    hr = pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
    // Every query failure is reported as E_NOINTERFACE, whatever code the peer gave.
    return FAILED(hr) ? E_NOINTERFACE : S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*) {
    // DecideAllocator starts by overwriting the pointer with null, so the old reference must be
    // released before it.
    m_pAllocator.Release();
    return DecideAllocator(m_pInputPin, &m_pAllocator);
}

HRESULT CBaseOutputPin::BreakConnect() {
    if (m_pAllocator) {
        m_pAllocator->Decommit();
        m_pAllocator.Release();
    }
    m_pInputPin.Release();
    return S_OK;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** allocator) {
    return CreateObject([](HRESULT* hr) { return new (std::nothrow) CMemAllocator(L"output allocator", nullptr, hr); },
                        IID_IMemAllocator, reinterpret_cast<void**>(allocator));
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* input, IMemAllocator** allocator) {
    if (input == nullptr) return E_POINTER;
    ALLOCATOR_PROPERTIES request{};
    // The result is ignored on purpose of the default: a pin answering E_NOTIMPL leaves the
    // request zeroed, and the next line then raises the alignment from 0 to 1.
    input->GetAllocatorRequirements(&request);
    if (request.cbAlign == 0) request.cbAlign = 1;

    *allocator = nullptr;
    HRESULT hr = input->GetAllocator(allocator);
    if (SUCCEEDED(hr)) {
        // The buffers are sized before the input pin is told of the choice, so it is notified of
        // an allocator that is already set up.
        hr = DecideBufferSize(*allocator, &request);
        if (SUCCEEDED(hr)) {
            hr = input->NotifyAllocator(*allocator, FALSE);
            if (SUCCEEDED(hr)) return S_OK;
        }
    }
    // The input's allocator may have been obtained and then failed at sizing or notification; its
    // reference is dropped before the pointer is reused for our own.
    if (*allocator != nullptr) {
        (*allocator)->Release();
        *allocator = nullptr;
    }
    hr = InitAllocator(allocator);
    if (FAILED(hr)) return hr;
    // The same request is passed again, so changes DecideBufferSize made to it in the first round
    // are still there.
    hr = DecideBufferSize(*allocator, &request);
    if (SUCCEEDED(hr)) hr = input->NotifyAllocator(*allocator, FALSE);
    // On failure the caller is left with null and no reference to release.
    if (FAILED(hr)) {
        (*allocator)->Release();
        *allocator = nullptr;
    }
    return hr;
}

HRESULT CBaseOutputPin::Active() {
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
    m_bRunTimeError = false;
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    // Decommitting also wakes a thread blocked in GetBuffer, which lets a streaming thread notice
    // the stop.
    return m_pAllocator->Decommit();
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                          DWORD flags) {
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->GetBuffer(sample, start, end, flags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
    if (!m_pInputPin) return VFW_E_NOT_CONNECTED;
    // The peer's answer goes back unchanged, so a sender must treat S_FALSE, a success code, as a
    // sign to stop sending.
    return m_pInputPin->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
    IPin* connected = m_Connected;
    // Notifications go through the connected IPin, not the sample interface, so they depend on
    // m_Connected.
    return connected != nullptr ? connected->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
    IPin* connected = m_Connected;
    return connected != nullptr ? connected->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
    IPin* connected = m_Connected;
    return connected != nullptr ? connected->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    IPin* connected = m_Connected;
    return connected != nullptr ? connected->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}
