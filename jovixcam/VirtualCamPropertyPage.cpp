#include "jovixcam/VirtualCamPropertyPage.h"

#include <new>

#include "jovixcam/CamMessages.h"

CUnknown* CVirtualCamPropertyPage::CreateInstance(IUnknown* outer, HRESULT* hr) {
    auto* page = new (std::nothrow) CVirtualCamPropertyPage(outer);
    if (page == nullptr && hr != nullptr) *hr = E_OUTOFMEMORY;
    return page;
}

CVirtualCamPropertyPage::CVirtualCamPropertyPage(IUnknown* outer)
    : CCamPropertyPage(L"DovivCam filter page", outer, 101, L"Doviv Properties",
                       {{1001, CAM_DIALOG_VFW_SOURCE, L"VFW Capture Source", 6, 6},
                        {1002, CAM_DIALOG_VFW_DISPLAY, L"VFW Capture Display", 90, 6},
                        {1003, CAM_DIALOG_CAPTURE_FILTER, L"Video Capture Filter", 6, 24},
                        {1004, CAM_DIALOG_TV_TUNER, L"TV Tuner", 90, 24},
                        {1005, CAM_DIALOG_CROSSBAR, L"Crossbar", 6, 42},
                        {1006, CAM_DIALOG_SECOND_CROSSBAR, L"Second Crossbar", 90, 42}}) {}
