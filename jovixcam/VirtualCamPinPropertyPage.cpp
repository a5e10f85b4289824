/*
 * Defines a small property page whose two buttons each stand for one device dialog. The template
 * places the buttons, and the constructor gives the base class the same control ids paired with
 * dialog codes, so a button needs an entry in both.
 */
#include "jovixcam/VirtualCamPinPropertyPage.h"

#include <new>

#include "jovixcam/CamMessages.h"
#include "jovixcam/CamPageResources.h"
#include "platform/user/Dialog.h"

namespace {

constexpr DWORD kButton = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

const DLGITEMTEMPLATE kPinPageItems[] = {
    {kButton | WS_GROUP, 0, 6, 6, 78, 14, IDC_CAM_VFW_FORMAT, WC_BUTTONW, L"VFW Capture Format"},
    {kButton, 0, 6, 24, 78, 14, IDC_CAM_CAPTURE_PIN, WC_BUTTONW, L"Video Capture Pin"},
};
// The closing 2 is the number of entries in kPinPageItems and must change with them.
const DLGTEMPLATE kPinPage = {WS_CHILD | DS_CONTROL | DS_SETFONT, 0, 0, 0, 176, 68, L"", 8, L"MS Shell Dlg",
                              kPinPageItems, 2};
const platform::DialogTable kDialogs{{IDD_CAM_PIN_PAGE, &kPinPage}};

}  // namespace

CUnknown* CVirtualCamPinPropertyPage::CreateInstance(IUnknown* outer, HRESULT* hr) {
    auto* page = new (std::nothrow) CVirtualCamPinPropertyPage(outer);
    // `hr` is written only when allocation fails; otherwise it keeps the caller's value.
    if (page == nullptr && hr != nullptr) *hr = E_OUTOFMEMORY;
    return page;
}

CVirtualCamPinPropertyPage::CVirtualCamPinPropertyPage(IUnknown* outer)
    : CCamPropertyPage(L"DovivCam pin page", outer, IDD_CAM_PIN_PAGE, IDS_CAM_PIN_PAGE_TITLE,
                       {{IDC_CAM_VFW_FORMAT, CAM_DIALOG_VFW_FORMAT}, {IDC_CAM_CAPTURE_PIN, CAM_DIALOG_CAPTURE_PIN}}) {}
