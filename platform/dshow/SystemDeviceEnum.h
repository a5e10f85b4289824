// CSystemDeviceEnum: the system device enumerator. The video input category lists
// platform::ListVideoInputDevices(); other categories have no devices here.
#pragma once

#include "platform/dshow/BaseUnknown.h"
#include "platform/dshow/DeviceInterfaces.h"

class CSystemDeviceEnum : public CUnknown, public ICreateDevEnum {
public:
    CSystemDeviceEnum(IUnknown* outer, HRESULT* hr);

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;

    HRESULT STDMETHODCALLTYPE CreateClassEnumerator(REFCLSID category, IEnumMoniker** enumerator,
                                                    DWORD flags) override;
};
