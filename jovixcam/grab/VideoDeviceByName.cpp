/*
 * Walks the video input category and binds the first device whose FriendlyName equals the given
 * name exactly; names are read from property bags, so no filter is bound for devices that don't
 * match.
 */
#include "jovixcam/grab/VideoDeviceByName.h"

#include "platform/com/ComPtr.h"
#include "platform/dshow/DShowGuids.h"

HRESULT OpenVideoDeviceByName(const std::wstring& name, IBaseFilter** filter) {
    CComPtr<ICreateDevEnum> devices;
    HRESULT hr = DShowCreateInstance(CLSID_SystemDeviceEnum, nullptr, IID_ICreateDevEnum,
                                     reinterpret_cast<void**>(&devices));
    if (FAILED(hr)) return hr;
    CComPtr<IEnumMoniker> monikers;
    hr = devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0);
    // An empty category gives S_FALSE, a success code, and no enumerator, so a FAILED test would
    // miss it.
    if (hr != S_OK || !monikers) return VFW_E_NOT_FOUND;
    for (;;) {
        CComPtr<IMoniker> moniker;
        ULONG fetched = 0;
        if (monikers->Next(1, &moniker, &fetched) != S_OK || fetched != 1) return VFW_E_NOT_FOUND;
        CComPtr<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))))
            continue;
        VARIANT value;
        VariantInit(&value);
        const bool match = SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR &&
                           value.bstrVal != nullptr && name == value.bstrVal;
        // VARIANT has no destructor, so the string is freed here, before the return or the next
        // round.
        VariantClear(&value);
        if (match) return moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
    }
}
