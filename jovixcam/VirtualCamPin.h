// CVirtualCamPin: the virtual camera's output pin "Output". It offers one type, RGB24 of
// the source size, delivers through an output queue while active, reports the capture
// category and hands IAMStreamConfig, IVirtualCamControl and ISpecifyPropertyPages calls
// to the filter (the pin's property page is its own).
#pragma once

#include <memory>

#include "jovixcam/VirtualCamControl.h"
#include "platform/dshow/BaseOutputPin.h"
#include "platform/dshow/CaptureInterfaces.h"
#include "platform/dshow/OutputQueue.h"

class CVirtualCamFilter;

class CVirtualCamPin : public CBaseOutputPin,
                       public IAMStreamConfig,
                       public IKsPropertySet,
                       public IVirtualCamControl,
                       public ISpecifyPropertyPages {
public:
    CVirtualCamPin(CVirtualCamFilter* filter, HRESULT* hr);
    ~CVirtualCamPin() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return CBasePin::QueryInterface(riid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return CBasePin::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return CBasePin::Release(); }
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;

    // Negotiation
    HRESULT GetMediaType(int position, CMediaType* mediaType) override;
    HRESULT CheckMediaType(const CMediaType* mediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Notify(IBaseFilter*, Quality) override { return E_NOTIMPL; }

    // Streaming through the queue
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT Deliver(IMediaSample* sample) override;
    HRESULT DeliverEndOfStream() override;
    HRESULT DeliverBeginFlush() override;
    HRESULT DeliverEndFlush() override;
    HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // IAMStreamConfig: the filter's
    HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE* mediaType) override;
    HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE** mediaType) override;
    HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int* count, int* size) override;
    HRESULT STDMETHODCALLTYPE GetStreamCaps(int index, AM_MEDIA_TYPE** mediaType, BYTE* caps) override;

    // IKsPropertySet: the pin category only
    HRESULT STDMETHODCALLTYPE Set(REFGUID propSet, DWORD id, LPVOID instanceData, DWORD instanceLength,
                                  LPVOID propertyData, DWORD dataLength) override;
    HRESULT STDMETHODCALLTYPE Get(REFGUID propSet, DWORD id, LPVOID instanceData, DWORD instanceLength,
                                  LPVOID propertyData, DWORD dataLength, DWORD* returned) override;
    HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID propSet, DWORD id, DWORD* support) override;

    // IVirtualCamControl: the filter's
    HRESULT STDMETHODCALLTYPE OpenDeviceDialog(DWORD dialog) override;
    HRESULT STDMETHODCALLTYPE GetDeviceDialogs(DWORD* mask) override;

    // ISpecifyPropertyPages: the pin page
    HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) override;

private:
    CVirtualCamFilter* m_filter;
    std::unique_ptr<COutputQueue> m_queue;
};
