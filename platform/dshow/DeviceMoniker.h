// CDeviceMoniker: the moniker of one video input device; it binds to the device's filter
// and to a property bag with "FriendlyName", "DevicePath" and "CLSID".
#pragma once

#include "platform/com/ComObject.h"
#include "platform/dshow/DeviceInterfaces.h"
#include "platform/dshow/VideoInputDevices.h"

class CDeviceMoniker : public ComObject<ComInterface<IMoniker, IID_IMoniker, IID_IPersist>> {
public:
    // The device record is taken by value, so the moniker does not depend on the list the record
    // came from.
    explicit CDeviceMoniker(platform::VideoInputDevice device);
    virtual ~CDeviceMoniker() = default;

    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* classId) override;
    HRESULT STDMETHODCALLTYPE BindToObject(IBindCtx* context, IMoniker* left, REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE BindToStorage(IBindCtx* context, IMoniker* left, REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE IsEqual(IMoniker* other) override;
    HRESULT STDMETHODCALLTYPE Hash(DWORD* hash) override;
    HRESULT STDMETHODCALLTYPE GetDisplayName(IBindCtx* context, IMoniker* left, LPOLESTR* name) override;

private:
    platform::VideoInputDevice m_device;
};

// CEnumDeviceMonikers: a snapshot of device monikers.
class CEnumDeviceMonikers : public ComObject<ComInterface<IEnumMoniker, IID_IEnumMoniker>> {
public:
    // Takes an index into devices as well as the list, so that a new enumerator can begin in the
    // middle of it.
    CEnumDeviceMonikers(std::vector<platform::VideoInputDevice> devices, size_t position);
    virtual ~CEnumDeviceMonikers() = default;

    HRESULT STDMETHODCALLTYPE Next(ULONG count, IMoniker** monikers, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumMoniker** clone) override;

private:
    // Plain device records, not moniker objects. Each enumerator has a list of its own, so devices
    // plugged in later do not show up in it.
    std::vector<platform::VideoInputDevice> m_devices;
    // Index into m_devices. It has no default value, so a constructor must set it.
    size_t m_position;
};
