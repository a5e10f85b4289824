// The property frame with pages of the kind a V4L2 camera offers: a page of numeric
// controls (brightness, contrast) over an object that keeps them, registered as a class
// of this process. The frame runs modally on a headless screen; the test acts from a
// message posted to the owner, which the frame's modal loop dispatches.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/com/Activation.h"
#include "platform/com/Apartment.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/PropertyFrame.h"
#include "platform/com/TaskMem.h"
#include "platform/user/Dialog.h"
#include "platform/user/tests/ControlsTestSupport.h"

using namespace testing_support;

namespace {

// The object the page edits: camera controls by V4L2 control id.
inline constexpr IID IID_ICameraControls = {0x3B0E58A1, 0x2C4D, 0x4E6F, {0x90, 0x1A, 0x5D, 0x22, 0x71, 0x0E, 0x8C, 0x41}};
// The one contract between page and object: ProcAmpPage::SetObjects asks for it by
// IID_ICameraControls, so an object that does not answer that id is turned away with
// E_NOINTERFACE.
struct ICameraControls : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Get(ULONG id, LONG* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Set(ULONG id, LONG value) = 0;
};
constexpr ULONG kBrightness = 0x00980900;  // V4L2_CID_BRIGHTNESS
constexpr ULONG kContrast = 0x00980901;    // V4L2_CID_CONTRAST

// Tests read `values` directly through the fixture's pointer, so a stored value is checked without
// trusting the page that wrote it.
class CameraControls final : public ComObject<ComInterface<ICameraControls, IID_ICameraControls>> {
public:
    // The map's operator[] inserts a zero for an id it has not seen, so asking for an unknown
    // control succeeds with 0 and adds an entry. `value` must not be null.
    HRESULT STDMETHODCALLTYPE Get(ULONG id, LONG* value) override {
        *value = values[id];
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Set(ULONG id, LONG value) override {
        values[id] = value;
        ++sets;
        return S_OK;
    }
    // The tests count on these starting values: 128 is the text looked for in the brightness box,
    // and 32 is what contrast must still be after a cancelled edit.
    std::map<ULONG, LONG> values{{kBrightness, 128}, {kContrast, 32}};
    int sets = 0;
};

// Something that is no camera.
class Stranger final : public ComObject<ComInterface<IUnknown, IID_IUnknown>> {};

// These ids tie the template, Activate, Apply and the tests together. Both registered pages use
// the same ones, so a box is found by page window plus id.
constexpr int IDC_BRIGHTNESS = 201;
constexpr int IDC_CONTRAST = 202;
// The labels carry id 0 because nothing looks them up. The edit boxes carry the ids and
// WS_TABSTOP, so Tab stops at them and passes over the labels.
const DLGITEMTEMPLATE kProcAmpItems[] = {
    {WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 6, 8, 50, 10, 0, WC_STATICW, L"Brightness"},
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0, 60, 6, 40, 12, IDC_BRIGHTNESS, WC_EDITW, L""},
    {WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 6, 26, 50, 10, 0, WC_STATICW, L"Contrast"},
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0, 60, 24, 40, 12, IDC_CONTRAST, WC_EDITW, L""},
};
// WS_CHILD with DS_CONTROL lets the page live inside the frame's dialog. WS_VISIBLE is absent, so
// a created page stays hidden until Show is called. The final 4 is the number of items and must
// follow kProcAmpItems.
const DLGTEMPLATE kProcAmpPage = {WS_CHILD | DS_CONTROL | DS_SETFONT, 0, 0, 0, 150, 60, L"", 8, L"MS Shell Dlg",
                                  kProcAmpItems, 4};

// Everything the pages saw, for the checks after the frame closed.
struct Journal {
    // Counted in the page's constructor, so it also covers pages that are made and then refuse the
    // object.
    int made = 0;
    int activated = 0;
    int deactivated = 0;
    int disconnected = 0;
    int sitesCleared = 0;
    int applied = 0;
    // In order of activation, so index 0 is the page activated first. The handles are kept after
    // the pages are destroyed, which lets a test ask IsWindow about them.
    std::vector<HWND> pageWindows;
};
// A global, because the pages are made by class id inside the frame and the tests never hold a
// pointer to them. SetUp resets it, and tests that open several frames reset it in between.
Journal journal;

// A page of numeric controls, as a V4L2 camera's "Video Proc Amp" page.
class ProcAmpPage final : public ComObject<ComInterface<IPropertyPage, IID_IPropertyPage>> {
public:
    explicit ProcAmpPage(const wchar_t* title) : m_title(title) { ++journal.made; }

    // A null site is the frame's way of saying goodbye: the assignment then drops the reference
    // held on the old site, and the journal counts it.
    HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override {
        if (site == nullptr) ++journal.sitesCleared;
        m_site = site;
        return S_OK;
    }
    // Must succeed before Activate or Apply, which both use m_controls without a check. Of several
    // objects just the first is looked at.
    HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override {
        // A count of zero means disconnect, and `objects` is not read in that case.
        if (count == 0) {
            ++journal.disconnected;
            m_controls.Release();
            return S_OK;
        }
        // Queried into a local first, so a refusal leaves m_controls as it was.
        CComPtr<ICameraControls> controls;
        if (FAILED(objects[0]->QueryInterface(IID_ICameraControls, reinterpret_cast<void**>(&controls))))
            return E_NOINTERFACE;
        m_controls = controls;
        return S_OK;
    }
    // The size is worked out from the same template that Activate creates the window from, so the
    // two agree. Strings other than the title stay null from the reset above.
    HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override {
        *info = PROPPAGEINFO{};
        info->cb = sizeof *info;
        // The receiver frees the title, so it has to come from the COM task allocator. The extra
        // one is for the terminator: "Video Proc Amp" has 14 characters and needs room for 15.
        info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc((m_title.size() + 1) * sizeof(wchar_t)));
        std::wcscpy(info->pszTitle, m_title.c_str());
        info->size = platform::DialogTemplateSize(kProcAmpPage);
        return S_OK;
    }
    // Creates the window, fills it from the object and places it, but does not show it. The window
    // is recorded in the journal once all of that is done.
    HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL) override {
        // Setting an edit box's text raises EN_CHANGE just as typing does. Without this flag
        // DialogProc would take the first fill for a user's change, and a fresh page would report
        // itself dirty.
        m_loading = true;
        // The last argument comes back as lParam of WM_INITDIALOG, which is how the static
        // DialogProc learns which page it serves.
        m_page = CreateDialogIndirectParamW(nullptr, &kProcAmpPage, parent, &DialogProc, reinterpret_cast<LPARAM>(this));
        if (m_page == nullptr) return E_FAIL;
        LONG value = 0;
        m_controls->Get(kBrightness, &value);
        SetDlgItemTextA(m_page, IDC_BRIGHTNESS, std::to_string(value).c_str());
        m_controls->Get(kContrast, &value);
        SetDlgItemTextA(m_page, IDC_CONTRAST, std::to_string(value).c_str());
        m_loading = false;
        // A RECT holds edges while MoveWindow wants width and height: left 10 and right 160 make a
        // width of 150. No repaint is asked for, as the window is still hidden.
        MoveWindow(m_page, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, FALSE);
        ++journal.activated;
        journal.pageWindows.push_back(m_page);
        return S_OK;
    }
    // Calling it again is harmless: m_page is null after the first time, so the window is
    // destroyed once and counted once.
    HRESULT STDMETHODCALLTYPE Deactivate() override {
        if (m_page == nullptr) return S_OK;
        ++journal.deactivated;
        DestroyWindow(m_page);
        m_page = nullptr;
        return S_OK;
    }
    // Hiding keeps the window and its text alive, so a page can come back to view without another
    // Activate and with its unsaved edits.
    HRESULT STDMETHODCALLTYPE Show(UINT command) override {
        ShowWindow(m_page, static_cast<int>(command));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Move(LPCRECT rect) override {
        MoveWindow(m_page, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
        return S_OK;
    }
    // S_FALSE is a success code, so a caller has to compare with S_OK; SUCCEEDED would call a
    // clean page dirty.
    HRESULT STDMETHODCALLTYPE IsPageDirty() override { return m_dirty ? S_OK : S_FALSE; }
    // Writes both controls, even if one box was edited, so applying a page also stores whatever
    // its other box shows. Text that does not start with a number becomes 0 through atol.
    HRESULT STDMETHODCALLTYPE Apply() override {
        char text[32] = {};
        GetDlgItemTextA(m_page, IDC_BRIGHTNESS, text, 32);
        m_controls->Set(kBrightness, std::atol(text));
        GetDlgItemTextA(m_page, IDC_CONTRAST, text, 32);
        m_controls->Set(kContrast, std::atol(text));
        // Cleared after the values are stored, so IsPageDirty then answers S_FALSE until the next
        // edit.
        m_dirty = false;
        ++journal.applied;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Help(LPCOLESTR) override { return E_NOTIMPL; }
    // S_FALSE says the page did not use the key, which leaves Enter and Escape to the frame.
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }

private:
    // Finds its page through DWLP_USER. Messages that come before WM_INITDIALOG find null there
    // and are left to the default handling.
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_INITDIALOG) {
            SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
            // TRUE lets the dialog manager give the focus to its default control.
            return TRUE;
        }
        auto* page = reinterpret_cast<ProcAmpPage*>(GetWindowLongPtrW(hwnd, DWLP_USER));
        // For WM_COMMAND from a control the high word of wParam is the notification code and the
        // low word the id. The id is not looked at, so a change in either box marks the page.
        if (page != nullptr && message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE && !page->m_loading) {
            page->m_dirty = true;
            // The page has no say over the frame's buttons; this notice is what lets the frame
            // enable Apply. The site is gone after SetPageSite(nullptr), hence the check.
            if (page->m_site) page->m_site->OnStatusChange(PROPPAGESTATUS_DIRTY);
            return TRUE;
        }
        return FALSE;
    }

    std::wstring m_title;
    CComPtr<IPropertyPageSite> m_site;
    CComPtr<ICameraControls> m_controls;
    HWND m_page = nullptr;
    bool m_dirty = false;
    bool m_loading = false;
};

// One page class serves two class ids: each factory carries its own title, and each CreateInstance
// makes a new page with it.
class PageFactory final : public ComObject<ComInterface<IClassFactory, IID_IClassFactory>> {
public:
    explicit PageFactory(const wchar_t* title) : m_title(title) {}
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        CComPtr<ProcAmpPage> page;
        // The local pointer keeps the page alive during QueryInterface. When it goes out of scope
        // the caller's reference remains, or the page is freed if the interface was refused.
        page = MakeComObject<ProcAmpPage>(m_title);
        return page->QueryInterface(riid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    // Not copied, so the text must outlive the factory. SetUp passes string literals, which do.
    const wchar_t* m_title;
};

constexpr CLSID kProcAmpClsid = {0x71D3A0C2, 0x6F1B, 0x4B8E, {0xA4, 0x55, 0x0C, 0x9E, 0x31, 0x7A, 0x20, 0x01}};
constexpr CLSID kCameraControlClsid = {0x71D3A0C2, 0x6F1B, 0x4B8E, {0xA4, 0x55, 0x0C, 0x9E, 0x31, 0x7A, 0x20, 0x02}};
// Never registered, so creating a page by this id has to fail. It differs from the two ids above
// in its last byte alone.
constexpr CLSID kUnknownClsid = {0x71D3A0C2, 0x6F1B, 0x4B8E, {0xA4, 0x55, 0x0C, 0x9E, 0x31, 0x7A, 0x20, 0x03}};
// In the range from WM_APP up, which the system leaves to applications, so no system message can
// start a script.
constexpr UINT WM_TEST_SCRIPT = WM_APP + 40;

// Caption and window class must both match, so the owner or a control cannot be taken for the
// frame. With no active window the buffers stay empty and the result is null.
HWND ActiveWindowTitled(const wchar_t* title) {
    HWND active = GetActiveWindow();
    wchar_t text[100] = {};
    wchar_t name[32] = {};
    GetWindowTextW(active, text, 100);
    GetClassNameW(active, name, 32);
    return active != nullptr && std::wstring(text) == title && std::wstring(name) == WC_DIALOG ? active : nullptr;
}

class PropertyFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before any class is registered or object made, and is balanced by the
        // CoUninitialize at the end of TearDown.
        CoInitialize(nullptr);
        journal = Journal{};
        // Chosen before the owner window is created, so that no real screen is needed.
        platform::SelectDisplay(platform::MakeHeadlessDisplay(640, 480));
        for (auto [clsid, title] : {std::pair{kProcAmpClsid, L"Video Proc Amp"},
                                    std::pair{kCameraControlClsid, L"Camera Control"}}) {
            CComPtr<PageFactory> factory;
            factory = MakeComObject<PageFactory>(title);
            DWORD cookie = 0;
            // REGCLS_MULTIPLEUSE lets one registration serve repeated creations, which the tests
            // that open several frames depend on.
            ASSERT_EQ(CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
            m_cookies.push_back(cookie);
        }
        camera = MakeComObject<CameraControls>();
        // A popup without border or caption, so its client area begins at its corner, (20, 20) on
        // the screen. The placement check adds the frame's offset to that.
        owner = std::make_unique<VisibleWindow>(0, WS_POPUP | WS_VISIBLE, RECT{20, 20, 300, 200}, SolidPainter(RGB(0, 0, 90),
            [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                if (message == WM_TEST_SCRIPT && script) {
                    // Taken out of the member before it runs, so the body can put a new script
                    // there for a later message. A moved-from std::function has no specified
                    // content, so it is emptied explicitly; a stray message then finds nothing to
                    // run.
                    auto run = std::move(script);
                    script = nullptr;
                    run();
                    return 0;
                }
                return DefWindowProcW(hwnd, message, wParam, lParam);
            }));
        PumpPending();
    }
    void TearDown() override {
        // The window goes first because its handler uses this fixture. The class registrations and
        // the camera follow while COM is still initialised.
        owner.reset();
        for (DWORD cookie : m_cookies) CoRevokeClassObject(cookie);
        camera.Release();
        CoUninitialize();
    }

    // Opens the frame on the camera with `pages`; `body` runs while it shows.
    HRESULT Show(std::vector<CLSID> pages, std::function<void()> body, IUnknown* object = nullptr) {
        script = std::move(body);
        // Posted, not sent: the message waits in the queue until the frame's modal loop takes it,
        // by which time the frame is up. If no frame opens it stays queued, and the caller has to
        // pump it away.
        PostMessageW(*owner, WM_TEST_SCRIPT, 0, 0);
        IUnknown* objects[] = {object != nullptr ? object : static_cast<IUnknown*>(camera.p)};
        // Returns after the frame has closed, so what follows a Show call sees the final state.
        return OleCreatePropertyFrame(*owner, 10, 12, L"Test Camera", 1, objects, static_cast<ULONG>(pages.size()),
                                      pages.data(), 0, 0, nullptr);
    }

    // The frame is the active window while it runs (an owned window, which FindWindow passes over).
    static HWND Frame() { return ActiveWindowTitled(L"Test Camera Properties"); }
    static HWND Tabs() { return GetDlgItem(Frame(), IDC_PROPERTY_FRAME_TABS); }
    static HWND Apply() { return GetDlgItem(Frame(), IDC_PROPERTY_FRAME_APPLY); }
    // Clicks the middle of the button in its own client coordinates: a button of 50 by 14 is hit
    // at (25, 7). The frame must be the active window, since the button is looked up in it.
    static void Press(int id) {
        HWND button = GetDlgItem(Frame(), id);
        RECT r{};
        GetClientRect(button, &r);
        Click(button, POINT{r.right / 2, r.bottom / 2});
    }
    // Replaces the whole text of the box instead of sending keys. The EN_CHANGE this raises
    // reaches DialogProc as a real edit would.
    static void Type(HWND page, int id, const char* text) {
        SetDlgItemTextA(page, id, text);
        PumpPending();
    }
    // The buffer starts zeroed, so a tab that does not exist gives an empty string, not garbage.
    static std::wstring TabText(int index) {
        wchar_t text[64] = {};
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = 64;
        SendMessageW(Tabs(), TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
        return text;
    }

    CComPtr<CameraControls> camera;
    std::unique_ptr<VisibleWindow> owner;
    std::function<void()> script;

private:
    std::vector<DWORD> m_cookies;
};

TEST_F(PropertyFrameTest, ShowsThePageInATabOverTheOwnerDisabledAndCleansUpAfter) {
    // Shows that the body ran at all; its checks would otherwise be skipped in silence if the
    // message were never dispatched.
    bool ran = false;
    const HRESULT hr = Show({kProcAmpClsid}, [&] {
        ran = true;
        HWND frame = Frame();
        ASSERT_NE(frame, nullptr) << "no frame captioned \"Test Camera Properties\"";
        EXPECT_TRUE(IsWindowVisible(frame));
        EXPECT_FALSE(IsWindowEnabled(*owner)) << "the frame is modal";
        EXPECT_EQ(GetWindow(frame, GW_OWNER), static_cast<HWND>(*owner));
        // Placed at (10, 12) of the owner's client area.
        RECT r{};
        GetWindowRect(frame, &r);
        EXPECT_EQ(r.left, 20 + 10);
        EXPECT_EQ(r.top, 20 + 12);
        EXPECT_EQ(SendMessageW(Tabs(), TCM_GETITEMCOUNT, 0, 0), 1);
        EXPECT_EQ(TabText(0), L"Video Proc Amp");
        ASSERT_EQ(journal.pageWindows.size(), 1u);
        HWND page = journal.pageWindows[0];
        EXPECT_EQ(GetParent(page), frame);
        EXPECT_TRUE(IsWindowVisible(page));
        // The page gets at least the size it asked for, inside the tabs, above the buttons.
        RECT pageRect{};
        GetWindowRect(page, &pageRect);
        const SIZE wanted = platform::DialogTemplateSize(kProcAmpPage);
        EXPECT_GE(pageRect.right - pageRect.left, wanted.cx);
        EXPECT_GE(pageRect.bottom - pageRect.top, wanted.cy);
        RECT tabs{};
        GetWindowRect(Tabs(), &tabs);
        RECT inside{};
        // The common part of two rectangles equals the page's rectangle exactly when the page lies
        // wholly within the tab control.
        EXPECT_TRUE(IntersectRect(&inside, &tabs, &pageRect) && EqualRect(&inside, &pageRect));
        RECT ok{};
        GetWindowRect(GetDlgItem(frame, IDOK), &ok);
        EXPECT_GE(ok.top, pageRect.bottom);
        // The page shows the object's values; the frame's picture shows the page.
        char text[16] = {};
        GetDlgItemTextA(page, IDC_BRIGHTNESS, text, 16);
        EXPECT_STREQ(text, "128");
        auto picture = Picture(frame);
        ASSERT_NE(picture, nullptr);
        RECT edit{};
        GetWindowRect(GetDlgItem(page, IDC_BRIGHTNESS), &edit);
        // The edit's rectangle is in screen coordinates and the picture is of the frame, so it is
        // moved into the frame's. The 2 counts points: a RECT is handled as its two corners.
        MapWindowPoints(nullptr, frame, reinterpret_cast<POINT*>(&edit), 2);
        EXPECT_GT(Others(*picture, GetSysColor(COLOR_BTNFACE), edit), 0) << "the edit box is not drawn";

        // Nothing to store yet; a change enables Apply, which stores it and is disabled again.
        EXPECT_FALSE(IsWindowEnabled(Apply()));
        Type(page, IDC_BRIGHTNESS, "200");
        EXPECT_TRUE(IsWindowEnabled(Apply()));
        Press(IDC_PROPERTY_FRAME_APPLY);
        // Read while the frame is still open, so the value must come from Apply and not from
        // closing.
        EXPECT_EQ(camera->values[kBrightness], 200);
        EXPECT_FALSE(IsWindowEnabled(Apply()));
        // A change then Cancel: not stored.
        Type(page, IDC_CONTRAST, "99");
        EXPECT_TRUE(IsWindowEnabled(Apply()));
        Press(IDCANCEL);
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(hr, S_OK);
    // Cancel drops the pending contrast edit but does not undo what Apply stored before it.
    EXPECT_EQ(camera->values[kBrightness], 200);
    EXPECT_EQ(camera->values[kContrast], 32);
    EXPECT_EQ(Frame(), nullptr);
    EXPECT_TRUE(IsWindowEnabled(*owner));
    EXPECT_EQ(journal.deactivated, 1);
    EXPECT_EQ(journal.disconnected, 1);
    EXPECT_EQ(journal.sitesCleared, 1);
    for (HWND page : journal.pageWindows) EXPECT_FALSE(IsWindow(page));
}

TEST_F(PropertyFrameTest, OkStoresADirtyPageAndTheCloseBoxDoesNot) {
    // Keys go through the frame's own loop: the case delivers them and returns to it.
    auto keys = [](WPARAM key) {
        return [key] {
            platform::DeliverKey(WM_KEYDOWN, key, 0);
            platform::DeliverKey(WM_KEYUP, key, 0);
        };
    };
    struct Case {
        const char* name;
        // Chosen to mislead: OK is pressed with the focus on Cancel, and the frame is dismissed
        // with the focus on OK, so the focused button must not decide the result.
        int focus;  // on the page (the contrast box) or on a frame button
        std::function<void()> close;
        LONG contrast;
    };
    const std::vector<Case> cases = {
        {"OK", IDCANCEL, [] { Press(IDOK); }, 77},
        {"Enter in the page", IDC_CONTRAST, keys(VK_RETURN), 77},
        {"close box", IDOK, [] { SendMessageW(Frame(), WM_CLOSE, 0, 0); }, 32},
        {"Escape", IDOK, keys(VK_ESCAPE), 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The camera lives through all cases, and those that store leave 77 behind.
        camera->values[kContrast] = 32;
        journal = Journal{};
        EXPECT_EQ(Show({kProcAmpClsid}, [&] {
            ASSERT_EQ(journal.pageWindows.size(), 1u);
            HWND page = journal.pageWindows[0];
            Type(page, IDC_CONTRAST, "77");
            SetFocus(c.focus == IDC_CONTRAST ? GetDlgItem(page, IDC_CONTRAST) : GetDlgItem(Frame(), c.focus));
            c.close();
            // Then, back in the frame's loop: it must be gone by the next message.
            script = [] {
                if (Frame() == nullptr) return;
                ADD_FAILURE() << "the frame stays";
                // Closes the lingering frame, so a failure is reported instead of leaving Show
                // waiting.
                SendMessageW(Frame(), WM_COMMAND, IDCANCEL, 0);
            };
            PostMessageW(*owner, WM_TEST_SCRIPT, 0, 0);
        }), S_OK);
        // If the frame's loop ended before the second message was dispatched, it is delivered
        // here, finds no frame and returns. Left queued, it would start the next case's script too
        // early.
        PumpPending();
        EXPECT_EQ(camera->values[kContrast], c.contrast);
        EXPECT_EQ(journal.deactivated, 1);
    }
}

TEST_F(PropertyFrameTest, TabsSwitchBetweenThePagesAndOnlyVisitedPagesAreActivated) {
    EXPECT_EQ(Show({kProcAmpClsid, kCameraControlClsid}, [&] {
        EXPECT_EQ(SendMessageW(Tabs(), TCM_GETITEMCOUNT, 0, 0), 2);
        EXPECT_EQ(TabText(0), L"Video Proc Amp");
        EXPECT_EQ(TabText(1), L"Camera Control");
        ASSERT_EQ(journal.pageWindows.size(), 1u) << "the second page waits until it is chosen";
        RECT second{};
        SendMessageW(Tabs(), TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
        // TCM_GETITEMRECT answers in the tab control's client coordinates, which Click takes, so
        // the middle of the tab needs no conversion.
        Click(Tabs(), POINT{(second.left + second.right) / 2, (second.top + second.bottom) / 2});
        ASSERT_EQ(journal.pageWindows.size(), 2u);
        EXPECT_FALSE(IsWindowVisible(journal.pageWindows[0]));
        EXPECT_TRUE(IsWindowVisible(journal.pageWindows[1]));
        // A change on the second page is stored by OK; the first page, unchanged, stores nothing.
        Type(journal.pageWindows[1], IDC_BRIGHTNESS, "5");
        RECT first{};
        SendMessageW(Tabs(), TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
        Click(Tabs(), POINT{(first.left + first.right) / 2, (first.top + first.bottom) / 2});
        EXPECT_TRUE(IsWindowVisible(journal.pageWindows[0]));
        EXPECT_FALSE(IsWindowVisible(journal.pageWindows[1]));
        EXPECT_EQ(journal.activated, 2) << "a page comes back without a second activation";
        Press(IDOK);
    }), S_OK);
    EXPECT_EQ(camera->values[kBrightness], 5);
    // The first page still shows brightness 128 and writes both boxes when applied. Applying it
    // after the second page would overwrite the 5.
    EXPECT_EQ(journal.applied, 1);
    // Both pages are taken down, including the one that was hidden when OK was pressed.
    EXPECT_EQ(journal.deactivated, 2);
    EXPECT_EQ(journal.disconnected, 2);
}

TEST_F(PropertyFrameTest, PagesThatCannotBeMadeOrConnectedAreLeftOut) {
    // An unknown class beside a known one: one tab.
    EXPECT_EQ(Show({kUnknownClsid, kProcAmpClsid}, [&] {
        EXPECT_EQ(SendMessageW(Tabs(), TCM_GETITEMCOUNT, 0, 0), 1);
        Press(IDCANCEL);
    }), S_OK);

    // No page at all: no frame, and the reason.
    bool shown = false;
    EXPECT_EQ(Show({kUnknownClsid}, [&] { shown = Frame() != nullptr; }), REGDB_E_CLASSNOTREG);
    // No modal loop ran, so the script message is still queued. Pumping it lets the body look for
    // a frame before `shown` is checked.
    PumpPending();
    EXPECT_FALSE(shown);
    CComPtr<Stranger> stranger;
    stranger = MakeComObject<Stranger>();
    // The first part of this test made a page of its own, which must not count in the checks
    // below.
    journal = Journal{};
    EXPECT_EQ(Show({kProcAmpClsid}, [&] { shown = Frame() != nullptr; }, stranger), E_NOINTERFACE);
    PumpPending();
    EXPECT_FALSE(shown);
    // The class was found and the page made; the refusal came later, from its SetObjects.
    EXPECT_EQ(journal.made, 1);
    EXPECT_EQ(journal.sitesCleared, 1) << "a page that refused the objects lets go of the site";
    EXPECT_TRUE(IsWindowEnabled(*owner));
}

TEST_F(PropertyFrameTest, RefusesMissingObjectsAndClassIds) {
    IUnknown* objects[] = {camera};
    IUnknown* none[] = {nullptr};
    const CLSID pages[] = {kProcAmpClsid};
    EXPECT_EQ(OleCreatePropertyFrame(*owner, 0, 0, L"x", 0, objects, 1, pages, 0, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(OleCreatePropertyFrame(*owner, 0, 0, L"x", 1, nullptr, 1, pages, 0, 0, nullptr), E_POINTER);
    EXPECT_EQ(OleCreatePropertyFrame(*owner, 0, 0, L"x", 1, none, 1, pages, 0, 0, nullptr), E_POINTER);
    EXPECT_EQ(OleCreatePropertyFrame(*owner, 0, 0, L"x", 1, objects, 1, nullptr, 0, 0, nullptr), E_POINTER);
    // No pages is a success with nothing to show, even with a null list, whereas one page with a
    // null list is an error.
    EXPECT_EQ(OleCreatePropertyFrame(*owner, 0, 0, L"x", 1, objects, 0, nullptr, 0, 0, nullptr), S_OK);
    // Covers all the calls above: none of them got as far as making a page.
    EXPECT_EQ(journal.made, 0);
}

}  // namespace
