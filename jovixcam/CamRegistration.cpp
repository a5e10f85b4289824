/*
 * Writes and removes the COM class keys and the video input device entry. Register writes the
 * class keys first and the device entry last, and Unregister goes the other way, so the device is
 * not listed while its class is missing. Both walk the table from CCamClassFactory and stop at the
 * first failure without undoing earlier steps.
 */
#include "jovixcam/CamRegistration.h"

#include "jovixcam/CamClassFactory.h"
#include "jovixcam/DovivCamGuids.h"
#include "platform/com/Activation.h"
#include "platform/com/Apartment.h"
#include "platform/com/ClassRegistration.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/DShowCreate.h"
#include "platform/dshow/DShowGuids.h"
#include "platform/dshow/FilterMapper.h"

namespace {

constexpr wchar_t kDeviceName[] = L"Dezodu";

// The filter mapper step of registering (true) or unregistering (false).
HRESULT RegisterDevice(bool registering) {
    // This fails when the thread already uses another apartment model, but COM is usable then too.
    // So only a success, S_FALSE included, is paired with CoUninitialize.
    const HRESULT initialised = CoInitialize(nullptr);
    HRESULT hr = S_OK;
    {
        // The inner scope releases the mapper before CoUninitialize runs.
        CComPtr<IFilterMapper2> mapper;
        hr = DShowCreateInstance(CLSID_FilterMapper2, nullptr, IID_IFilterMapper2, reinterpret_cast<void**>(&mapper));
        if (SUCCEEDED(hr)) {
            // Runs when registering too, so an older entry is replaced, not kept. A missing entry
            // counts as removed.
            const HRESULT removed = mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, nullptr, CLSID_DovivCam);
            if (FAILED(removed) && removed != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) hr = removed;
        }
        if (SUCCEEDED(hr) && registering) {
            static const REGPINTYPES types[] = {{&MEDIATYPE_Video, &GUID_NULL}};
            static const REGFILTERPINS2 pins[] = {
                {REG_PINFLAG_B_OUTPUT, 0, 1, types, 0, nullptr, &PIN_CATEGORY_CAPTURE}};
            // The leading 2 selects the REGFILTERPINS2 form of the pin list, and the 1 is its
            // length.
            const REGFILTER2 data{2, MERIT_DO_NOT_USE, 1, pins};
            hr = mapper->RegisterFilter(CLSID_DovivCam, kDeviceName, nullptr, &CLSID_VideoInputDeviceCategory,
                                        nullptr, &data);
        }
    }
    CoFreeUnusedLibraries();
    if (SUCCEEDED(initialised)) CoUninitialize();
    return hr;
}

}  // namespace

HRESULT CCamRegistration::Register(const std::wstring& modulePath) {
    int count = 0;
    const CCamClassFactory::Template* templates = CCamClassFactory::Templates(count);
    for (int i = 0; i < count; ++i) {
        platform::ClassRegistration registration;
        registration.clsid = *templates[i].clsid;
        registration.description = templates[i].name;
        registration.inprocServer = modulePath;
        registration.threadingModel = L"Both";
        const HRESULT hr = platform::RegisterClassKey(registration);
        if (FAILED(hr)) return hr;
    }
    return RegisterDevice(true);
}

HRESULT CCamRegistration::Unregister() {
    HRESULT hr = RegisterDevice(false);
    if (FAILED(hr)) return hr;
    int count = 0;
    const CCamClassFactory::Template* templates = CCamClassFactory::Templates(count);
    for (int i = count - 1; i >= 0; --i) {
        hr = platform::UnregisterClassKey(*templates[i].clsid);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}
