// CDeviceMoniker: the moniker of one video input device; it binds to the device's filter
// and to a property bag with "FriendlyName", "DevicePath" and "CLSID".
#pragma once

#include <atomic>

#include "platform/dshow/DeviceInterfaces.h"
#include "platform/dshow/VideoInputDevices.h"

class CDeviceMoniker : public IMoniker {
public:
    explicit CDeviceMoniker(platform::VideoInputDevice device);
    virtual ~CDeviceMoniker() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++m_cRef); }
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* classId) override;
    HRESULT STDMETHODCALLTYPE BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE BindToStorage(IBindCtx* context, IMoniker* left, REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE IsEqual(IMoniker* other) override;
    HRESULT STDMETHODCALLTYPE Hash(DWORD* hash) override;
    HRESULT STDMETHODCALLTYPE GetDisplayName(IBindCtx* context, IMoniker* left, LPOLESTR* name) override;

private:
    std::atomic<LONG> m_cRef{0};
    platform::VideoInputDevice m_device;
};

// CEnumDeviceMonikers: a snapshot of device monikers.
class CEnumDeviceMonikers : public IEnumMoniker {
public:
    CEnumDeviceMonikers(std::vector<platform::VideoInputDevice> devices, size_t position);
    virtual ~CEnumDeviceMonikers() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++m_cRef); }
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Next(ULONG count, IMoniker** monikers, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumMoniker** clone) override;

private:
    std::atomic<LONG> m_cRef{0};
    std::vector<platform::VideoInputDevice> m_devices;
    size_t m_position;
};
