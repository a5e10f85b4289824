// The camera's two pages in the property frame, made by the registered plug-in as a
// consuming program makes them: each button asks the owner window "Doviv" for the real
// camera's dialog, and OK or Apply stores the pages that were used.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "jovixcam/CamMessages.h"
#include "jovixcam/DovivCamGuids.h"
#include "platform/com/Activation.h"
#include "platform/com/Apartment.h"
#include "platform/com/ComPtr.h"
#include "platform/com/PropertyFrame.h"
#include "platform/com/TaskMem.h"
#include "platform/dshow/DShow.h"
#include "platform/user/Dialog.h"
#include "platform/user/tests/ControlsTestSupport.h"

using namespace testing_support;

namespace {

// Registers the camera plug-in through its exports, creates the filter and its first pin, and
// opens a modal property frame with one page class taken from each. The frame is driven from
// inside its own message loop: a message posted to the host window beforehand is dispatched once
// the frame is up, and the host's handler then clicks the buttons and finally OK. The requests
// raised by those clicks reach a separate window, whose procedure appends them to a static list
// that the script compares. Registration has to come before creation, and the COM objects are
// released before unregistering.
constexpr UINT WM_TEST_SCRIPT = WM_APP + 41;

// The main program's window titled "Doviv": offers every dialog and records the requests.
struct CameraOwner {
    // Static because the window procedure is a plain callback with no pointer to the instance; the
    // constructor empties it for a fresh run.
    static inline std::vector<LPARAM> requests;
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        // The nine low bits are set. A page enables a button only if the button's own bit is in
        // this answer, so both buttons pressed below are enabled.
        if (message == WM_CAM_QUERY_DIALOGS) return 0x1FF;
        if (message == WM_CAM_SHOW_DIALOG) {
            requests.push_back(lParam);
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    CameraOwner() {
        requests.clear();
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = Proc;
        windowClass.lpszClassName = L"FrameTestCameraOwner";
        RegisterClassW(&windowClass);
        // Without WS_VISIBLE and with zero size the window never takes a click; it is there to be
        // found by its title and to receive messages.
        hwnd = CreateWindowExW(0, L"FrameTestCameraOwner", kCamOwnerTitle, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               nullptr, nullptr);
    }
    ~CameraOwner() { DestroyWindow(hwnd); }
    HWND hwnd;
};

// An object without the interface and a failing GetPages both give an empty list, so callers check
// the size before indexing.
std::vector<CLSID> PagesOf(IUnknown* object) {
    std::vector<CLSID> clsids;
    CComPtr<ISpecifyPropertyPages> specify;
    if (FAILED(object->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify)))) return clsids;
    CAUUID pages{};
    if (FAILED(specify->GetPages(&pages))) return clsids;
    // Copied out before the array is freed, since GetPages leaves its memory to the caller.
    clsids.assign(pages.pElems, pages.pElems + pages.cElems);
    CoTaskMemFree(pages.pElems);
    return clsids;
}

// Returns void because ASSERT_NE needs it; a missing button ends only this helper, and the caller
// carries on.
void PressIn(HWND dialog, int id) {
    HWND button = GetDlgItem(dialog, id);
    ASSERT_NE(button, nullptr) << id;
    RECT r{};
    GetClientRect(button, &r);
    Click(button, POINT{r.right / 2, r.bottom / 2});
}

// The page dialog (a child of the frame other than its own controls) that is showing.
HWND ShownPage(HWND frame) {
    for (HWND child = GetWindow(frame, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t name[16] = {};
        GetClassNameW(child, name, 16);
        if (std::wstring(name) == WC_DIALOG && IsWindowVisible(child)) return child;
    }
    return nullptr;
}

TEST(DovivCamPropertyFrame, BothPagesShowAndTheirButtonsReachTheOwner) {
    platform::SelectDisplay(platform::MakeHeadlessDisplay(640, 480));
    CoInitialize(nullptr);
    void* module = dlopen(DOVIVCAM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr);
    auto call = [&](const char* name) { return reinterpret_cast<HRESULT (*)()>(dlsym(module, name))(); };
    ASSERT_EQ(call("DllRegisterServer"), S_OK);
    {
        // This inner scope releases the camera, its pin and the enumerator before the server is
        // unregistered and COM is shut down.
        CameraOwner cameraOwner;
        CComPtr<IBaseFilter> camera;
        ASSERT_EQ(CoCreateInstance(CLSID_DovivCam, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&camera)),
                  S_OK);
        CComPtr<IEnumPins> pins;
        camera->EnumPins(&pins);
        CComPtr<IPin> pin;
        ASSERT_EQ(pins->Next(1, &pin, nullptr), S_OK);
        std::vector<CLSID> pages = PagesOf(camera);
        const std::vector<CLSID> pinPages = PagesOf(pin);
        ASSERT_EQ(pages.size(), 1u);
        ASSERT_EQ(pinPages.size(), 1u);
        EXPECT_TRUE(IsEqualGUID(pages[0], CLSID_DovivCamPropertyPage));
        // The order here is the order of the tabs: the filter's page is tab 0 and the pin's page
        // is tab 1.
        pages.push_back(pinPages[0]);

        bool ran = false;
        VisibleWindow host(0, WS_POPUP | WS_VISIBLE, RECT{0, 0, 300, 200}, [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m != WM_TEST_SCRIPT) return DefWindowProcW(h, m, w, l);
            ran = true;
            // The frame is the active window (an owned window, which FindWindow passes over).
            HWND frame = GetActiveWindow();
            wchar_t title[64] = {};
            GetWindowTextW(frame, title, 64);
            EXPECT_STREQ(title, L"Properties");
            // A failed ASSERT returns from this inner lambda only, so the OK press after it still
            // runs; without that press the modal frame would keep the test waiting.
            [&] {
                ASSERT_NE(frame, nullptr);
                HWND tabs = GetDlgItem(frame, IDC_PROPERTY_FRAME_TABS);
                ASSERT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 2);
                HWND apply = GetDlgItem(frame, IDC_PROPERTY_FRAME_APPLY);
                EXPECT_FALSE(IsWindowEnabled(apply));
                // The filter's page: "Capture Filter..." asks for the filter's pages.
                HWND page = ShownPage(frame);
                ASSERT_NE(page, nullptr);
                PressIn(page, 1003);
                EXPECT_EQ(CameraOwner::requests, std::vector<LPARAM>{CAM_DIALOG_CAPTURE_FILTER});
                EXPECT_TRUE(IsWindowEnabled(apply)) << "the page said it was used";
                // The pin's page, on the second tab.
                RECT second{};
                // The tab control reports item 1's rectangle in its own client pixels, which is
                // what Click takes, so the centre needs no conversion.
                SendMessageW(tabs, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
                Click(tabs, POINT{(second.left + second.right) / 2, (second.top + second.bottom) / 2});
                HWND pinPage = ShownPage(frame);
                ASSERT_NE(pinPage, nullptr);
                EXPECT_NE(pinPage, page);
                EXPECT_FALSE(IsWindowVisible(page));
                // The list is not cleared between the presses, so it now holds both requests in
                // order.
                PressIn(pinPage, 1008);
                EXPECT_EQ(CameraOwner::requests,
                          (std::vector<LPARAM>{CAM_DIALOG_CAPTURE_FILTER, CAM_DIALOG_CAPTURE_PIN}));
            }();
            if (frame != nullptr) PressIn(frame, IDOK);
            return 0;
        });
        // Posted, not sent: a sent message would run the script at once, before the frame exists.
        PostMessageW(host, WM_TEST_SCRIPT, 0, 0);
        // Both pages are connected to this one object, so the pin's page has to work when given
        // the filter as well as the pin.
        IUnknown* objects[] = {camera};
        EXPECT_EQ(OleCreatePropertyFrame(host, 30, 30, nullptr, 1, objects, static_cast<ULONG>(pages.size()),
                                         pages.data(), 0, 0, nullptr),
                  S_OK);
        // Shows that the script really ran; otherwise the checks inside it would be skipped
        // without a failure.
        EXPECT_TRUE(ran);
        EXPECT_NE(GetActiveWindow(), nullptr);
        wchar_t title[64] = {};
        GetWindowTextW(GetActiveWindow(), title, 64);
        EXPECT_STRNE(title, L"Properties") << "the frame stays";
    }
    EXPECT_EQ(call("DllUnregisterServer"), S_OK);
    CoUninitialize();
    CoFreeUnusedLibraries();
}

}  // namespace
