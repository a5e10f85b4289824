/*
 * Lists video input devices and lets callers turn an entry into a filter or read its properties.
 * CreateClassEnumerator takes a list of devices and gives it to an enumerator, which makes one
 * moniker per device as Next is called. A moniker holds its own device record: BindToObject
 * creates the filter from it, and BindToStorage packs its names into a property bag. The device's
 * display name is its identity for comparison, hashing and display.
 */
#include "platform/dshow/SystemDeviceEnum.h"

#include <cwchar>
#include <functional>
#include <new>

#include "platform/com/GuidText.h"
#include "platform/com/TaskMem.h"
#include "platform/dshow/DeviceMoniker.h"
#include "platform/dshow/DevicePropertyBag.h"
#include "platform/kernel/NotImplemented.h"

CSystemDeviceEnum::CSystemDeviceEnum(IUnknown* outer, HRESULT*) : CUnknown(L"System device enumerator", outer) {}

HRESULT CSystemDeviceEnum::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (IsEqualIID(riid, IID_ICreateDevEnum)) return GetInterface(static_cast<ICreateDevEnum*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
}

HRESULT CSystemDeviceEnum::CreateClassEnumerator(REFCLSID category, IEnumMoniker** enumerator, DWORD) {
    if (enumerator == nullptr) return E_POINTER;
    *enumerator = nullptr;
    // S_FALSE counts as success for SUCCEEDED, yet the enumerator is null, so callers must test
    // for S_OK or check the pointer.
    if (!IsEqualGUID(category, CLSID_VideoInputDeviceCategory)) return S_FALSE;
    auto devices = platform::ListVideoInputDevices();
    if (devices.empty()) return S_FALSE;
    auto created = MakeComObject<CEnumDeviceMonikers>(std::move(devices), size_t{0});
    if (!created) return E_OUTOFMEMORY;
    *enumerator = created.Detach();
    return S_OK;
}

CDeviceMoniker::CDeviceMoniker(platform::VideoInputDevice device)
    : m_device(std::move(device)) {}

HRESULT CDeviceMoniker::GetClassID(CLSID* classId) {
    if (classId == nullptr) return E_POINTER;
    *classId = m_device.clsid;
    return S_OK;
}

HRESULT CDeviceMoniker::BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!m_device.create) return E_FAIL;
    IBaseFilter* filter = nullptr;
    HRESULT hr = m_device.create(&filter);
    if (FAILED(hr)) return hr;
    hr = filter->QueryInterface(iid, out);
    // Drops the reference from create. After a successful query the caller's own reference keeps
    // the filter alive; after a failed one nothing here holds it any longer.
    filter->Release();
    return hr;
}

HRESULT CDeviceMoniker::BindToStorage(IBindCtx*, IMoniker*, REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    std::map<std::wstring, std::wstring> values{{L"FriendlyName", m_device.friendlyName},
                                                {L"CLSID", platform::GuidString(m_device.clsid)}};
    // The key is left out when there is no path, so reading DevicePath then fails with
    // E_INVALIDARG rather than giving an empty string.
    if (!m_device.devicePath.empty()) values[L"DevicePath"] = m_device.devicePath;
    const auto bag = MakeComObject<CDevicePropertyBag>(std::move(values));
    if (!bag) return E_OUTOFMEMORY;
    // The local pointer lets go of the bag on return, leaving only the reference that the query
    // gave the caller.
    return bag->QueryInterface(iid, out);
}

// Two device monikers are equal when they name the same device (the same display name).
HRESULT CDeviceMoniker::IsEqual(IMoniker* other) {
    if (other == nullptr) return E_INVALIDARG;
    // A moniker of another class gives null here and so compares as different, not as an error.
    const auto* device = dynamic_cast<const CDeviceMoniker*>(other);
    return device != nullptr && device->m_device.displayName == m_device.displayName ? S_OK : S_FALSE;
}

// Hashes the same string that IsEqual compares, so equal monikers have equal hashes. Keep the two
// in step.
HRESULT CDeviceMoniker::Hash(DWORD* hash) {
    if (hash == nullptr) return E_POINTER;
    *hash = static_cast<DWORD>(std::hash<std::wstring>{}(m_device.displayName));
    return S_OK;
}

HRESULT CDeviceMoniker::GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) {
    if (name == nullptr) return E_POINTER;
    // One extra character holds the terminator: a name of 5 characters allocates and copies 6. The
    // caller frees the text with CoTaskMemFree.
    size_t count = m_device.displayName.size() + 1;
    *name = static_cast<LPOLESTR>(CoTaskMemAlloc(count * sizeof(OLECHAR)));
    if (*name == nullptr) return E_OUTOFMEMORY;
    std::wmemcpy(*name, m_device.displayName.c_str(), count);
    return S_OK;
}

// The list is fixed from here on: Reset goes over the same devices again and does not look for new
// ones.
CEnumDeviceMonikers::CEnumDeviceMonikers(std::vector<platform::VideoInputDevice> devices, size_t position)
    : m_devices(std::move(devices)), m_position(position) {}

// Returns S_FALSE when it delivers fewer than asked. With 3 devices and the position at 2, a count
// of 5 stores one moniker, sets *fetched to 1 and leaves the position at 3.
HRESULT CEnumDeviceMonikers::Next(ULONG count, IMoniker** monikers, ULONG* fetched) {
    if (monikers == nullptr) return E_POINTER;
    ULONG n = 0;
    while (n < count && m_position < m_devices.size()) {
        auto moniker = MakeComObject<CDeviceMoniker>(m_devices[m_position]);
        // A failed allocation ends the batch early; the monikers already stored still belong to
        // the caller, and the position stays on the device that failed.
        if (!moniker) break;
        monikers[n++] = moniker.Detach();
        ++m_position;
    }
    if (fetched != nullptr) *fetched = n;
    return n == count ? S_OK : S_FALSE;
}

HRESULT CEnumDeviceMonikers::Skip(ULONG count) {
    m_position += count;
    // Keeps the position within the list. With 3 devices and the position at 1, Skip(2) reaches 3
    // and succeeds, while Skip(5) is cut back from 6 to 3 and returns S_FALSE.
    if (m_position > m_devices.size()) {
        m_position = m_devices.size();
        return S_FALSE;
    }
    return S_OK;
}

HRESULT CEnumDeviceMonikers::Reset() {
    m_position = 0;
    return S_OK;
}

HRESULT CEnumDeviceMonikers::Clone(IEnumMoniker** clone) {
    if (clone == nullptr) return E_POINTER;
    // The clone gets its own copy of the list and starts at the current position; afterwards the
    // two advance independently.
    auto copy = MakeComObject<CEnumDeviceMonikers>(m_devices, m_position);
    if (!copy) return E_OUTOFMEMORY;
    *clone = copy.Detach();
    return S_OK;
}

HRESULT CDevicePropertyBag::Read(LPCOLESTR name, VARIANT* value, IErrorLog*) {
    if (name == nullptr || value == nullptr) return E_POINTER;
    auto found = m_values.find(name);
    if (found == m_values.end()) return E_INVALIDARG;
    // The incoming type is read, so the caller must initialise the VARIANT. Only an empty value or
    // a string is accepted; no conversion to other types is made.
    if (value->vt != VT_EMPTY && value->vt != VT_BSTR) return E_FAIL;
    BSTR text = SysAllocString(found->second.c_str());
    if (text == nullptr) return E_OUTOFMEMORY;
    // The old string is freed only once the new one exists, so running out of memory leaves the
    // caller's value intact.
    if (value->vt == VT_BSTR) SysFreeString(value->bstrVal);
    value->vt = VT_BSTR;
    value->bstrVal = text;
    return S_OK;
}

HRESULT CDevicePropertyBag::Write(LPCOLESTR, VARIANT*) { return NOT_IMPLEMENTED(); }
