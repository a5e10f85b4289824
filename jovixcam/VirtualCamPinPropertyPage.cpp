#include "jovixcam/VirtualCamPinPropertyPage.h"

#include <new>

#include "jovixcam/CamMessages.h"

CUnknown* CVirtualCamPinPropertyPage::CreateInstance(IUnknown* outer, HRESULT* hr) {
    auto* page = new (std::nothrow) CVirtualCamPinPropertyPage(outer);
    if (page == nullptr && hr != nullptr) *hr = E_OUTOFMEMORY;
    return page;
}

CVirtualCamPinPropertyPage::CVirtualCamPinPropertyPage(IUnknown* outer)
    : CCamPropertyPage(L"DovivCam pin page", outer, 103, L"Doviv Pin Properties",
                       {{1007, CAM_DIALOG_VFW_FORMAT, L"VFW Capture Format", 6, 6},
                        {1008, CAM_DIALOG_CAPTURE_PIN, L"Video Capture Pin", 6, 24}}) {}
