// The property pages against the filter, with and without the main program's owner window.
#include <gtest/gtest.h>

#include <vector>

#include "jovixcam/CamMessages.h"
#include "jovixcam/DovivCamGuids.h"
#include "jovixcam/VirtualCamFilter.h"
#include "jovixcam/VirtualCamPinPropertyPage.h"
#include "jovixcam/VirtualCamPropertyPage.h"
#include "platform/com/TaskMem.h"
#include "platform/dshow/DShow.h"
#include "platform/user/Window.h"
#include "platform/user/WindowManager.h"

namespace {

// The main program's owner window: answers the dialog query and records the requests.
struct Owner {
    static inline DWORD mask = 0;
    static inline std::vector<LPARAM> shown;
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_CAM_QUERY_DIALOGS) return static_cast<LRESULT>(mask);
        if (message == WM_CAM_SHOW_DIALOG) {
            shown.push_back(lParam);
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    explicit Owner(DWORD offered) {
        mask = offered;
        shown.clear();
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = Proc;
        windowClass.lpszClassName = L"OwnerOfTheCamera";
        RegisterClassW(&windowClass);
        hwnd = CreateWindowExW(0, L"OwnerOfTheCamera", kCamOwnerTitle, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               nullptr, nullptr);
    }
    ~Owner() { DestroyWindow(hwnd); }
    HWND hwnd;
};

template <class Page>
struct Made {
    Made() {
        HRESULT hr = S_OK;
        CUnknown* created = Page::CreateInstance(nullptr, &hr);
        created->NonDelegatingAddRef();
        created->NonDelegatingQueryInterface(IID_IPropertyPage, reinterpret_cast<void**>(&page));
        created->NonDelegatingRelease();
        self = static_cast<Page*>(created);
    }
    CComPtr<IPropertyPage> page;
    Page* self = nullptr;
};

CComPtr<IBaseFilter> MakeCamera() {
    HRESULT hr = S_OK;
    CUnknown* created = CVirtualCamFilter::CreateInstance(nullptr, &hr);
    CComPtr<IBaseFilter> filter;
    created->NonDelegatingAddRef();
    created->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    created->NonDelegatingRelease();
    return filter;
}

const int kFilterButtons[] = {1001, 1002, 1003, 1004, 1005, 1006};

TEST(CamPropertyPage, WithoutTheOwnerEveryButtonIsDisabled) {
    auto camera = MakeCamera();
    Made<CVirtualCamPropertyPage> made;
    IUnknown* objects[] = {camera};
    ASSERT_EQ(made.page->SetObjects(1, objects), S_OK);
    ASSERT_EQ(made.page->Activate(nullptr, nullptr, FALSE), S_OK);
    for (int id : kFilterButtons) {
        ASSERT_NE(made.self->ButtonWindow(id), nullptr) << id;
        EXPECT_FALSE(IsWindowEnabled(made.self->ButtonWindow(id))) << id;
    }
    EXPECT_EQ(made.page->Deactivate(), S_OK);
    EXPECT_EQ(made.page->SetObjects(0, nullptr), S_OK);
    EXPECT_EQ(made.page->Apply(), E_UNEXPECTED);  // not connected any more
}

TEST(CamPropertyPage, ButtonsFollowTheOwnersDialogsAndAskForThem) {
    Owner owner(CAM_DIALOG_VFW_SOURCE | CAM_DIALOG_CAPTURE_FILTER | CAM_DIALOG_CROSSBAR | CAM_DIALOG_CAPTURE_PIN);
    ASSERT_NE(owner.hwnd, nullptr);
    auto camera = MakeCamera();
    Made<CVirtualCamPropertyPage> made;
    IUnknown* objects[] = {camera};
    ASSERT_EQ(made.page->SetObjects(1, objects), S_OK);
    ASSERT_EQ(made.page->Activate(nullptr, nullptr, FALSE), S_OK);
    const std::vector<bool> want = {true, false, true, false, true, false};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(IsWindowEnabled(made.self->ButtonWindow(kFilterButtons[i])) != FALSE, want[i]) << i;
    EXPECT_EQ(made.page->IsPageDirty(), S_FALSE);
    SendMessageW(made.self->ButtonWindow(1003), WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(Owner::shown, std::vector<LPARAM>{CAM_DIALOG_CAPTURE_FILTER});
    EXPECT_EQ(made.page->IsPageDirty(), S_OK);
    EXPECT_EQ(made.page->Apply(), S_OK);
    // A notification other than the click does nothing.
    SendMessageW(made.self->PageWindow(), WM_COMMAND, MAKEWPARAM(1001, 5), 0);
    EXPECT_EQ(Owner::shown.size(), 1u);

    // The pin's page, found through the pin.
    CComPtr<IEnumPins> pins;
    camera->EnumPins(&pins);
    CComPtr<IPin> pin;
    ASSERT_EQ(pins->Next(1, &pin, nullptr), S_OK);
    CComPtr<ISpecifyPropertyPages> specify;
    ASSERT_EQ(pin->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify)), S_OK);
    CAUUID pages{};
    ASSERT_EQ(specify->GetPages(&pages), S_OK);
    ASSERT_EQ(pages.cElems, 1u);
    EXPECT_TRUE(IsEqualGUID(pages.pElems[0], CLSID_DovivCamPinPropertyPage));
    CoTaskMemFree(pages.pElems);
    Made<CVirtualCamPinPropertyPage> pinPage;
    IUnknown* pinObjects[] = {pin};
    ASSERT_EQ(pinPage.page->SetObjects(1, pinObjects), S_OK);
    ASSERT_EQ(pinPage.page->Activate(nullptr, nullptr, FALSE), S_OK);
    EXPECT_FALSE(IsWindowEnabled(pinPage.self->ButtonWindow(1007)));
    EXPECT_TRUE(IsWindowEnabled(pinPage.self->ButtonWindow(1008)));
    SendMessageW(pinPage.self->ButtonWindow(1008), WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(Owner::shown.back(), static_cast<LPARAM>(CAM_DIALOG_CAPTURE_PIN));
}

TEST(CamPropertyPage, ConnectingNeedsTheControlInterface) {
    Made<CVirtualCamPropertyPage> made;
    EXPECT_EQ(made.page->SetObjects(1, nullptr), E_POINTER);
    IUnknown* none[] = {nullptr};
    EXPECT_EQ(made.page->SetObjects(1, none), E_POINTER);
    CComPtr<IBaseFilter> grabber;
    DShowCreateInstance(CLSID_SampleGrabber, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&grabber));
    IUnknown* other[] = {grabber};
    EXPECT_EQ(made.page->SetObjects(1, other), E_NOINTERFACE);
    PROPPAGEINFO info{};
    ASSERT_EQ(made.page->GetPageInfo(&info), S_OK);
    EXPECT_STREQ(info.pszTitle, L"Doviv Properties");
    EXPECT_EQ(info.size.cx, 264);
    CoTaskMemFree(info.pszTitle);
}

}  // namespace
