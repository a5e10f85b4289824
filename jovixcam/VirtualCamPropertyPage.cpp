/*
 * Defines a property page with six buttons, each paired with one device dialog. The template and
 * the constructor's list meet through the control ids: the first places a button, the second tells
 * the base class which dialog code belongs to it.
 */
#include "jovixcam/VirtualCamPropertyPage.h"

#include <new>

#include "jovixcam/CamMessages.h"
#include "jovixcam/CamPageResources.h"
#include "platform/user/Dialog.h"

namespace {

constexpr DWORD kButton = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

// Two columns at x 6 and 90, rows 18 units apart: the last button ends at 90 + 78 = 168 and 42 +
// 14 = 56, inside the 176 x 68 page. WS_GROUP on the first alone makes the six one group.
const DLGITEMTEMPLATE kFilterPageItems[] = {
    {kButton | WS_GROUP, 0, 6, 6, 78, 14, IDC_CAM_VFW_SOURCE, WC_BUTTONW, L"VFW Capture Source"},
    {kButton, 0, 90, 6, 78, 14, IDC_CAM_VFW_DISPLAY, WC_BUTTONW, L"VFW Capture Display"},
    {kButton, 0, 6, 24, 78, 14, IDC_CAM_CAPTURE_FILTER, WC_BUTTONW, L"Video Capture Filter"},
    {kButton, 0, 90, 24, 78, 14, IDC_CAM_TV_TUNER, WC_BUTTONW, L"TV Tuner"},
    {kButton, 0, 6, 42, 78, 14, IDC_CAM_CROSSBAR, WC_BUTTONW, L"Crossbar"},
    {kButton, 0, 90, 42, 78, 14, IDC_CAM_SECOND_CROSSBAR, WC_BUTTONW, L"Second Crossbar"},
};
// The closing 6 must equal the number of entries in kFilterPageItems.
const DLGTEMPLATE kFilterPage = {WS_CHILD | DS_CONTROL | DS_SETFONT, 0, 0, 0, 176, 68, L"", 8, L"MS Shell Dlg",
                                 kFilterPageItems, 6};
const platform::DialogTable kDialogs{{IDD_CAM_FILTER_PAGE, &kFilterPage}};

}  // namespace

CUnknown* CVirtualCamPropertyPage::CreateInstance(IUnknown* outer, HRESULT* hr) {
    auto* page = new (std::nothrow) CVirtualCamPropertyPage(outer);
    if (page == nullptr && hr != nullptr) *hr = E_OUTOFMEMORY;
    return page;
}

CVirtualCamPropertyPage::CVirtualCamPropertyPage(IUnknown* outer)
    : CCamPropertyPage(L"DovivCam filter page", outer, IDD_CAM_FILTER_PAGE, IDS_CAM_FILTER_PAGE_TITLE,
                       {{IDC_CAM_VFW_SOURCE, CAM_DIALOG_VFW_SOURCE},
                        {IDC_CAM_VFW_DISPLAY, CAM_DIALOG_VFW_DISPLAY},
                        {IDC_CAM_CAPTURE_FILTER, CAM_DIALOG_CAPTURE_FILTER},
                        {IDC_CAM_TV_TUNER, CAM_DIALOG_TV_TUNER},
                        {IDC_CAM_CROSSBAR, CAM_DIALOG_CROSSBAR},
                        {IDC_CAM_SECOND_CROSSBAR, CAM_DIALOG_SECOND_CROSSBAR}}) {}
