// The properties dialog driven through its controls: camera preselection over the device
// list (our own virtual camera left out), Save, the autostart entry kept in line with the
// check box, also when the entry cannot be written, and the virtual camera's requests for
// the device dialogs with and without a running capture graph.
#include <filesystem>
#include <fstream>

#include "jovixcam/CamMessages.h"
#include "jovixserv/app/AppResources.h"
#include "jovixserv/app/AppSettings.h"
#include "jovixserv/app/DovivServDlg.h"
#include "jovixserv/app/tests/DialogScript.h"
#include "jovixserv/engine/capture/CaptureGraph.h"
#include "jovixserv/engine/capture/DeviceList.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComObject.h"
#include "platform/com/PropertyFrame.h"
#include "platform/com/TaskMem.h"
#include "platform/dshow/CaptureStream.h"
#include "platform/dshow/TestCameraSettings.h"
#include "platform/dshow/VideoInputDevices.h"
#include "platform/shell/Autostart.h"
#include "platform/user/tests/TestWindow.h"

using namespace app_testing;
using Properties = Scripted<CDovivServDlg>;

namespace {

// Fixture for the dialog tests: it checks the components and turns the test camera off, so the
// device list holds what a test registers itself. What a test registers or creates through the
// helpers is remembered in m_cookies and m_graphOwner, and TearDown undoes it.
class DovivServDlgTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_TRUE(app->CheckComponents());
        TestCameraSettings camera = TestCameraSettings::Load();
        // The saved setting decides whether the test camera is listed. The expected entry lists
        // and indexes below count on its absence; a test that needs it saves the setting again
        // before it builds the graph.
        camera.enabled = false;
        ASSERT_TRUE(camera.Save());
    }
    void TearDown() override {
        // The order matters: the graph is closed while its owner window and its registered device
        // still exist, and the base fixture goes last. The check on app covers a set-up that ended
        // before there was one.
        if (app) app->Camera().Close();
        if (m_graphOwner != nullptr) DestroyWindow(m_graphOwner);
        for (DWORD cookie : m_cookies) platform::RevokeVideoInputDevice(cookie);
        AppFixture::TearDown();
    }
    // The application's capture graph with the named camera as its source, owned by a
    // hidden window, as the main window makes it.
    CCaptureGraph* MakeGraph(const std::string& camera) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.lpszClassName = L"PropertiesTestGraphOwner";
        // A second registration of the same class in one process fails, and the result is ignored
        // because the class from the first one serves just as well.
        RegisterClassW(&windowClass);
        // The handle goes into the member at once, so TearDown destroys the window even when a
        // later step here returns nullptr. The member holds one window, so call this once in a
        // test.
        m_graphOwner =
            CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        if (m_graphOwner == nullptr || FAILED(app->Camera().MakeGraph(app->ComponentsCheck(), m_graphOwner)))
            return nullptr;
        CComPtr<IMoniker> moniker;
        std::unique_ptr<CDeviceList> devices;
        if (FAILED(CDeviceList::Create(app->ComponentsCheck(), &devices)) ||
            FAILED(devices->Enumerate(CLSID_VideoInputDeviceCategory)))
            return nullptr;
        // The search runs to the end, so of several devices with the same name the last one is
        // taken. Without a match the moniker stays empty and the caller gets nullptr.
        for (int i = 0; i < devices->GetCount(); ++i)
            if (devices->GetAt(i)->name == camera) moniker = devices->GetAt(i)->moniker;
        // Only S_OK counts. Another success code also gives nullptr, so a caller that gets a
        // pointer knows the source was added without reservation.
        if (!moniker || app->Camera().Graph()->AddVideoSource(moniker, nullptr) != S_OK) return nullptr;
        return app->Camera().Graph();
    }
    void Devices(const std::vector<std::wstring>& names) {
        for (const std::wstring& name : names) {
            platform::VideoInputDevice device;
            device.friendlyName = name;
            device.displayName = L"@device:sw:test\\" + name;
            // The device can be listed but not opened, which is enough for tests that read and
            // choose entries. A test that needs a graph uses the test camera or the paged one.
            device.create = [](IBaseFilter**) { return E_FAIL; };
            m_cookies.push_back(platform::RegisterVideoInputDevice(std::move(device)));
        }
    }
    static std::vector<std::string> Entries(Properties& d) {
        std::vector<std::string> entries;
        HWND list = d.Item(IDC_DEVICE_LIST);
        const int count = static_cast<int>(::SendMessageW(list, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            // CB_GETLBTEXT is not told the size of the buffer, so device names used in these tests
            // must stay below 128 characters with the terminator.
            wchar_t text[128] = {};
            ::SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            entries.push_back(platform::WideToUtf8(text));
        }
        return entries;
    }
    static int Selected(Properties& d) {
        // CB_GETCURSEL answers -1 when nothing is selected; the cases below use that value for "no
        // choice".
        return static_cast<int>(::SendMessageW(d.Item(IDC_DEVICE_LIST), CB_GETCURSEL, 0, 0));
    }

    std::vector<DWORD> m_cookies;
    HWND m_graphOwner = nullptr;
};

}  // namespace

TEST_F(DovivServDlgTest, PreselectsTheStoredCameraOrTheFirstRealOne) {
    struct Case {
        std::vector<std::wstring> devices;
        std::string stored;
        std::vector<std::string> entries;
        int selected;
    };
    // With nothing stored, "no camera" is passed over for "Webcam B" at index 1, but is still
    // chosen at 0 when it is alone. "B cam" registered before "A cam" is listed after it, so
    // indexes follow the list and not the registration. A stored "5" in a list of one selects
    // nothing.
    const std::vector<Case> cases = {
        {{L"no camera", L"Webcam B"}, "", {"no camera", "Webcam B"}, 1},
        {{L"No Camera"}, "", {"No Camera"}, 0},
        {{L"B cam", L"A cam"}, "", {"A cam", "B cam"}, 0},
        {{L"A cam", L"B cam"}, "1", {"A cam", "B cam"}, 1},
        {{L"A cam"}, "5", {"A cam"}, -1},
    };
    for (const Case& c : cases) {
        // The devices of the case before are removed so that the indexes count this case's devices
        // alone. The list is then cleared, or TearDown would revoke the same cookies again.
        for (DWORD cookie : m_cookies) platform::RevokeVideoInputDevice(cookie);
        m_cookies.clear();
        Devices(c.devices);
        ASSERT_TRUE(RegSetString(kCameraValue, c.stored.c_str()));
        Properties dialog({[&](Properties& d) {
            EXPECT_EQ(Entries(d), c.entries);
            EXPECT_EQ(Selected(d), c.selected);
            EXPECT_FALSE(::IsWindowVisible(d.Item(IDC_VFW_FORMAT)));
            EXPECT_FALSE(::IsWindowEnabled(d.Item(IDC_STOP_FT)));
            EXPECT_EQ(::SendMessageW(d.m_hWnd, WM_CAM_QUERY_DIALOGS, 0, 0), 0) << "no capture graph yet";
            // With a selection, Save ends the dialog. In the case without one the dialog stays
            // open, and the next step is what lets DoModal return, by cancelling.
            d.Click(IDC_SAVE);
        },
                           [&](Properties& d) { ::SendMessageW(d.m_hWnd, WM_COMMAND, IDCANCEL, 0); }});
        const INT_PTR result = dialog.DoModal();
        if (c.selected >= 0) {
            EXPECT_EQ(result, IDOK);
            EXPECT_EQ(RegGetString(kCameraValue), std::to_string(c.selected));
        } else {
            EXPECT_EQ(result, IDCANCEL) << "Save without a choice keeps the dialog open";
            // The rejected Save must not touch the setting: the stored "5" is still there, neither
            // cleared nor replaced by -1.
            EXPECT_EQ(RegGetString(kCameraValue), c.stored);
        }
    }
}

TEST_F(DovivServDlgTest, SaveKeepsTheAutostartEntryInLineWithTheBox) {
    Devices({L"A cam"});
    // Stored "true" while the entry was deleted by hand: opening the dialog writes it again.
    ASSERT_TRUE(RegSetString(kAutostartValue, "true"));
    // The starting point has to be the mismatch, setting on and entry missing; otherwise the check
    // inside the dialog would pass without anything having been written.
    ASSERT_FALSE(platform::AutostartEntryExists());
    Properties first({[&](Properties& d) {
        EXPECT_TRUE(d.Checked(IDC_RUN_ON_STARTUP));
        // Checked before Save is clicked, so the entry can only come from opening the dialog.
        EXPECT_TRUE(platform::AutostartEntryExists());
        d.Click(IDC_START_REDUCED);
        d.Click(IDC_SAVE);
    }});
    EXPECT_EQ(first.DoModal(), IDOK);
    EXPECT_EQ(RegGetString(kAutostartValue), "true");
    EXPECT_EQ(RegGetString(kReducedValue), "true");
    const auto command = platform::AutostartEntryCommand();
    ASSERT_TRUE(command);
    // The last argument of the entry's command is what sets a start by the desktop session apart
    // from one by hand.
    EXPECT_EQ(command->back(), "autostart");

    // Unticked at Save: the entry goes.
    Properties second({[&](Properties& d) {
        EXPECT_TRUE(d.Checked(IDC_START_REDUCED));
        // CheckDlgButton changes the box without sending a click notification, so the entry's
        // removal is the work of Save, which reads the state of the box.
        d.CheckDlgButton(IDC_RUN_ON_STARTUP, BST_UNCHECKED);
        d.Click(IDC_SAVE);
    }});
    EXPECT_EQ(second.DoModal(), IDOK);
    EXPECT_FALSE(platform::AutostartEntryExists());
    EXPECT_EQ(RegGetString(kAutostartValue), "false");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DovivServDlgTest, AnEntryThatCannotBeWrittenIsSaidAndNotStoredAsOn) {
    Devices({L"A cam"});
    // A file where the autostart folder should be.
    const auto folder = platform::AutostartEntryPath().parent_path();
    // Only the parent is created. The folder's own name must stay free for the file on the next
    // line, which then blocks every attempt to create an entry below it.
    std::filesystem::create_directories(folder.parent_path());
    std::ofstream(folder) << "not a folder";
    ASSERT_TRUE(RegSetString(kAutostartValue, "true"));
    Properties dialog({[&](Properties& d) {
        // Opening the dialog already tries to write the missing entry. When that fails, the box is
        // unticked and the stored "true" becomes "false", before the user does anything.
        EXPECT_FALSE(d.Checked(IDC_RUN_ON_STARTUP));
        EXPECT_EQ(RegGetString(kAutostartValue), "false");
        d.CheckDlgButton(IDC_RUN_ON_STARTUP, BST_CHECKED);
        d.Click(IDC_SAVE);
    }});
    // The failed entry does not hold the dialog open: Save still ends it with IDOK, and the
    // setting stays "false" although the box was ticked.
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(RegGetString(kAutostartValue), "false");
    // One message comes from the attempt at opening and one from the attempt at Save, both with
    // the same text.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].text.find("could not be set to start with the desktop"), std::string::npos);
    EXPECT_EQ(boxes[1].text, boxes[0].text);
}

namespace {

// A camera whose filter offers a property page, as many camera drivers do; it counts how
// often its pages are asked for.
class CPagedCamera : public CSource, public ISpecifyPropertyPages {
public:
    class Stream : public CCaptureStream {
    public:
        Stream(CPagedCamera* filter, HRESULT* hr)
            : CCaptureStream(L"Paged stream", hr, filter, L"Capture",
                             {MakeRgb24Capability({320, 240}, {320, 240}, 1, 400000, 10000000, {320, 240})},
                             MakeRgb24Type(320, 240, 400000)) {}
        // No frames are needed: the tests put this camera into a graph but do not run it. S_FALSE
        // is the answer of a stream that has nothing more to deliver.
        HRESULT FillBuffer(IMediaSample*) override { return S_FALSE; }
    };

    CPagedCamera() : CSource(L"Paged camera", nullptr, GUID_NULL, nullptr) {
        HRESULT hr = S_OK;
        new Stream(this, &hr);  // the filter owns its pins
    }

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override {
        // The base class does not know this interface, so it is answered here, before the call is
        // passed on. Without this branch the camera would seem to have no property pages.
        if (IsEqualGUID(riid, IID_ISpecifyPropertyPages))
            return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
        return CSource::NonDelegatingQueryInterface(riid, object);
    }
    HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) override {
        ++s_asked;
        pages->cElems = 1;
        // The caller frees the array with CoTaskMemFree, so it has to come from the matching
        // allocator.
        pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
        // The same class id is registered by the test that opens the frame; change both together.
        // In the other tests nothing stands behind it, so no page can be created.
        pages->pElems[0] = GUID{0x6A1F6B3E, 0x55B4, 0x4C1D, {0x9A, 0x22, 0x31, 0x0C, 0x5E, 0x77, 0x10, 0x01}};
        return S_OK;
    }

    // Static because the tests never hold the filter object itself. It is not reset between tests,
    // so each check compares it with a reading taken just before the request.
    static inline int s_asked = 0;
};

// "Paged Cam", a camera whose filter offers a property page; its registration cookie.
DWORD RegisterPagedCamera() {
    platform::VideoInputDevice device;
    device.friendlyName = L"Paged Cam";
    device.displayName = L"@device:sw:test\\Paged Cam";
    device.create = [](IBaseFilter** filter) {
        auto* camera = new CPagedCamera;
        // A new filter starts with a reference count of zero. The query adds the first reference,
        // which belongs to the caller, so nothing is released here.
        return static_cast<INonDelegatingUnknown*>(camera)->NonDelegatingQueryInterface(
            IID_IBaseFilter, reinterpret_cast<void**>(filter));
    };
    return platform::RegisterVideoInputDevice(std::move(device));
}

// The top-level windows of this process.
std::vector<HWND> TopWindows() {
    std::vector<HWND> windows;
    EnumWindows(
        [](HWND hwnd, LPARAM list) {
            // Handles are added as they come, unsorted and unfiltered. Comparing two of these
            // lists therefore asks for the same windows in the same order.
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

}  // namespace

TEST_F(DovivServDlgTest, DeviceDialogRequestsWithTheTestCamerasGraphRunning) {
    TestCameraSettings camera = TestCameraSettings::Load();
    // Turned on before MakeGraph, which finds the camera by name in a fresh enumeration.
    camera.enabled = true;
    ASSERT_TRUE(camera.Save());
    // The graph as the main window builds it: the test camera, previewed and running.
    CCaptureGraph* made = MakeGraph("Dezodu Test Camera");
    ASSERT_NE(made, nullptr);
    CCaptureGraph& graph = *made;
    ASSERT_EQ(graph.BuildPreview(), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);

    std::vector<HWND> before;
    Properties dialog({[&](Properties& d) {
        // Taken inside the step, when the dialog's own window exists; a list taken before DoModal
        // would differ by that window.
        before = TopWindows();
        // The test camera has none of the device dialogs.
        EXPECT_EQ(::SendMessageW(d.m_hWnd, WM_CAM_QUERY_DIALOGS, 0, 0), 0);
        // Every request returns at once, opens nothing and leaves the graph running; so do
        // requests for bits that name no dialog, and the dialog's own device commands.
        for (LPARAM bit : {1, 2, 4, 8, 16, 32, 64, 128, 256, 0, 3, 512, -1}) {
            SCOPED_TRACE(bit);
            ::SendMessageW(d.m_hWnd, WM_CAM_SHOW_DIALOG, 0, bit);
            EXPECT_EQ(TopWindows(), before);
            EXPECT_TRUE(graph.IsRunning());
        }
        // The loop relies on the device commands having consecutive ids from IDC_VFW_FORMAT to
        // IDC_CROSSBAR. A new id in that range is tested along with them.
        for (int command = IDC_VFW_FORMAT; command <= IDC_CROSSBAR; ++command) {
            SCOPED_TRACE(command);
            ::SendMessageW(d.m_hWnd, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), 0);
            EXPECT_EQ(TopWindows(), before);
            EXPECT_TRUE(graph.IsRunning());
        }
        EXPECT_TRUE(::IsWindowVisible(d.m_hWnd));
        ::SendMessageW(d.m_hWnd, WM_COMMAND, IDCANCEL, 0);
    }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.Left(), 0u);
    // The list holds at least the dialog once the step has run, so this fails if the step was
    // never reached and its checks were skipped.
    EXPECT_FALSE(before.empty());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(graph.Stop(), S_OK);
}

TEST_F(DovivServDlgTest, AFilterPageRequestReachesTheGraphAndReturnsWithoutAFrame) {
    // The camera names a page class that nothing registers: the request reaches the camera's
    // pages, no frame opens, and the dialog takes the next request as well.
    m_cookies.push_back(RegisterPagedCamera());
    // Adding the source is enough here: the graph is neither built for preview nor run, and the
    // dialog still finds the filter's pages.
    ASSERT_NE(MakeGraph("Paged Cam"), nullptr);

    std::vector<HWND> before;
    Properties dialog({[&](Properties& d) {
        before = TopWindows();
        EXPECT_EQ(::SendMessageW(d.m_hWnd, WM_CAM_QUERY_DIALOGS, 0, 0), 8) << "the filter's pages only";
        for (int request = 0; request < 2; ++request) {
            SCOPED_TRACE(request);
            // Read anew for each request, since earlier requests have raised the counter already.
            const int asked = CPagedCamera::s_asked;
            ::SendMessageW(d.m_hWnd, WM_CAM_SHOW_DIALOG, 0, 8);
            EXPECT_GT(CPagedCamera::s_asked, asked) << "the request reached the camera's pages";
            EXPECT_EQ(TopWindows(), before);
        }
        // The dialog's own button must lead to the same pages as the camera's message.
        const int asked = CPagedCamera::s_asked;
        ::SendMessageW(d.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_CAPTURE_FILTER, BN_CLICKED), 0);
        EXPECT_GT(CPagedCamera::s_asked, asked);
        EXPECT_EQ(TopWindows(), before);
        ::SendMessageW(d.m_hWnd, WM_COMMAND, IDCANCEL, 0);
    }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.Left(), 0u);
    EXPECT_TRUE(boxes.empty());
}

// The camera's requests are answered the same way while no properties dialog is open (the
// main window's hidden "Doviv" window hands them here); bits that name no dialog open nothing.
TEST_F(DovivServDlgTest, DeviceDialogRequestsAreAnsweredWithoutTheDialogOpen) {
    m_cookies.push_back(RegisterPagedCamera());
    // Without a graph the answer is 0, the same as for a camera that has no dialogs.
    EXPECT_EQ(CDovivServDlg::OnDeviceDialogMessage(WM_CAM_QUERY_DIALOGS, 0, nullptr), 0) << "no graph yet";
    ASSERT_NE(MakeGraph("Paged Cam"), nullptr);
    EXPECT_EQ(CDovivServDlg::OnDeviceDialogMessage(WM_CAM_QUERY_DIALOGS, 0, nullptr), 8);
    const std::vector<HWND> before = TopWindows();
    struct Case {
        LPARAM bit;
        bool reachesThePages;
    };
    // The value is taken as a whole, not bit by bit: 8 | 16 is 24, which contains the 8 that works
    // alone, yet the pages are not asked for. The repeated 8 shows that one request does not block
    // the next.
    for (const Case& c : {Case{8, true}, Case{8, true}, Case{0, false}, Case{8 | 16, false}, Case{512, false}}) {
        SCOPED_TRACE(c.bit);
        const int asked = CPagedCamera::s_asked;
        EXPECT_EQ(CDovivServDlg::OnDeviceDialogMessage(WM_CAM_SHOW_DIALOG, c.bit, nullptr), 0);
        EXPECT_EQ(CPagedCamera::s_asked > asked, c.reachesThePages);
        EXPECT_EQ(TopWindows(), before);
    }
}

namespace {

// The paged camera's page: a plain child window; it counts its activations.
class CPagedCameraPage final : public ComObject<ComInterface<IPropertyPage, IID_IPropertyPage>> {
public:
    HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL) override {
        // Created without WS_VISIBLE, so the page stays hidden until the frame calls Show.
        m_window = CreateWindowExW(0, L"Static", L"Exposure", WS_CHILD, rect->left, rect->top,
                                   rect->right - rect->left, rect->bottom - rect->top, parent, nullptr, nullptr,
                                   nullptr);
        ++s_activated;
        return m_window != nullptr ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE Deactivate() override {
        // Clearing the handle afterwards makes a second Deactivate, or one without a window, do
        // nothing.
        if (m_window != nullptr) ::DestroyWindow(m_window);
        m_window = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override {
        *info = PROPPAGEINFO{};
        info->cb = sizeof *info;
        // The frame frees the title with CoTaskMemFree. The sizeof of the literal counts the
        // terminator, so there is room for nine characters, as the copy needs.
        info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof L"Exposure"));
        std::wcscpy(info->pszTitle, L"Exposure");
        info->size = SIZE{200, 100};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetObjects(ULONG, IUnknown**) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Show(UINT command) override {
        ::ShowWindow(m_window, static_cast<int>(command));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Move(LPCRECT) override { return S_OK; }
    // S_FALSE means that nothing has changed, so the frame has no reason to offer Apply for this
    // page.
    HRESULT STDMETHODCALLTYPE IsPageDirty() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE Apply() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Help(LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }

    // Static because the factory makes the page and the test never sees the object; the test sets
    // it to zero first.
    static inline int s_activated = 0;

private:
    HWND m_window = nullptr;
};

class CPagedCameraPageFactory final : public ComObject<ComInterface<IClassFactory, IID_IClassFactory>> {
public:
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID riid, void** object) override {
        CComPtr<CPagedCameraPage> page;
        page = MakeComObject<CPagedCameraPage>();
        // The query gives the caller a reference of its own. The local pointer drops its reference
        // on return, so a page that lacks the requested interface is destroyed here.
        return page->QueryInterface(riid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

}  // namespace

TEST_F(DovivServDlgTest, AFilterPageRequestOpensTheCamerasPagesInAFrameAndReturnsWhenItCloses) {
    m_cookies.push_back(RegisterPagedCamera());
    CComPtr<CPagedCameraPageFactory> factory;
    factory = MakeComObject<CPagedCameraPageFactory>();
    DWORD cookie = 0;
    // Must equal the id that CPagedCamera::GetPages hands out. This registration is what lets the
    // frame open here, where the earlier test gets none.
    const CLSID page = {0x6A1F6B3E, 0x55B4, 0x4C1D, {0x9A, 0x22, 0x31, 0x0C, 0x5E, 0x77, 0x10, 0x01}};
    ASSERT_EQ(CoRegisterClassObject(page, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    ASSERT_NE(MakeGraph("Paged Cam"), nullptr);

    // While the frame runs, its own loop serves this window: it notes the frame and closes it.
    std::wstring seen;
    bool pageShown = false;
    testing_support::TestWindow closer([&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message != WM_APP + 9) return DefWindowProcW(hwnd, message, wParam, lParam);
        // The message is posted before the request is sent, so it waits in the queue until the
        // frame's loop dispatches it. By then the frame is the active window.
        HWND frame = ::GetActiveWindow();
        wchar_t title[64] = {};
        ::GetWindowTextW(frame, title, 64);
        seen = title;
        // This looks at direct children only, and finds the page whether or not it is visible.
        pageShown = ::FindWindowExW(frame, nullptr, L"Static", L"Exposure") != nullptr;
        ::SendMessageW(frame, WM_COMMAND, IDCANCEL, 0);
        return 0;
    });
    CPagedCameraPage::s_activated = 0;
    Properties dialog({[&](Properties& d) {
        ::PostMessageW(closer, WM_APP + 9, 0, 0);
        ::SendMessageW(d.m_hWnd, WM_CAM_SHOW_DIALOG, 0, CAM_DIALOG_CAPTURE_FILTER);
        // The request returns only after the frame has closed, and the closer is what closes it,
        // so seen and pageShown are already filled in here.
        EXPECT_EQ(seen, L"Properties");
        EXPECT_TRUE(pageShown) << "the camera's page is not in the frame";
        EXPECT_EQ(CPagedCameraPage::s_activated, 1);
        EXPECT_NE(::GetActiveWindow(), nullptr);
        ::SendMessageW(d.m_hWnd, WM_COMMAND, IDCANCEL, 0);
    }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(boxes.empty());
    // Revoked after the dialog has ended, so that tests run later in this process find the page
    // class unregistered again.
    CoRevokeClassObject(cookie);
}
