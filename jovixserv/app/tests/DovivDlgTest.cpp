// The main window run modally on the headless display, against the local web service, with
// stand-in camera devices, a stand-in preview window and a counted keep-alive ping: the
// tray's text and icon, the balloon only on a change, the ping at tick 1000, the stored
// camera index held to the list, a reduced start, a start by the desktop session, and the
// properties closed with and without a camera change. Also the clipboard widget.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "jovixcam/CamMessages.h"
#include "jovixcam/DovivCamGuids.h"
#include "jovixserv/app/AppResources.h"
#include "jovixserv/app/AppSettings.h"
#include "jovixserv/app/DovivDlg.h"
#include "jovixserv/app/DovivServDlg.h"
#include "jovixserv/app/TrayState.h"
#include "jovixserv/app/VoteWidget.h"
#include "jovixserv/app/WebPages.h"
#include "jovixserv/client/AccessoryInstall.h"
#include "jovixserv/app/tests/DialogScript.h"
#include "jovixserv/engine/capture/CaptureGraph.h"
#include "jovixserv/engine/capture/DeviceList.h"
#include "platform/dshow/TestCameraSettings.h"
#include "platform/dshow/VideoInputDevices.h"
#include "platform/kernel/Process.h"
#include "platform/kernel/Text.h"
#include "platform/shell/NotificationArea.h"
#include "platform/com/ComObject.h"
#include "platform/com/IDispatchImpl.h"
#include "platform/com/GuidText.h"
#include "platform/com/TaskMem.h"
#include "platform/user/Clipboard.h"

using namespace app_testing;
using MainWindow = Scripted<CDovivDlg>;

namespace {

// The preview window as the main window sees it: a plain hidden pop-up that keeps its flags.
class FakePreview : public IPreviewHost {
public:
    bool Create(CWnd* parent) override {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.lpszClassName = L"MainWindowTestPreview";
        RegisterClassW(&windowClass);
        m_hwnd = CreateWindowExW(0, windowClass.lpszClassName, L"preview", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240,
                                 parent->GetSafeHwnd(), nullptr, nullptr, nullptr);
        return m_hwnd != nullptr;
    }
    ~FakePreview() override {
        if (m_hwnd != nullptr && IsWindow(m_hwnd)) DestroyWindow(m_hwnd);
    }
    HWND GetSafeHwnd() const override { return m_hwnd; }
    bool IsHiddenByUser() const override { return m_hiddenByUser; }
    void SetHiddenByUser(bool hidden) override { m_hiddenByUser = hidden; }
    void SetMouseEvents(IMouseEvents* sink) override { mouseSink = sink; }

    IMouseEvents* mouseSink = nullptr;

private:
    HWND m_hwnd = nullptr;
    bool m_hiddenByUser = false;
};

inline constexpr DispMember<ICaptureEngine> kEngineMembers[] = {DispMethod<&ICaptureEngine::Stop>(L"Stop", 2)};

// A capture engine that counts its Stop calls and the references still held on it.
class CountingEngine final
    : public ComObject<ComInterface<IDispatchImpl<ICaptureEngine, kEngineMembers>, IID_ICaptureEngine, IID_IDispatch>> {
public:
    HRESULT STDMETHODCALLTYPE Start(LONG, LONG, BSTR, BSTR, BSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Stop() override {
        stopsWhileHeld.push_back(held());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAudioDevices(VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFailure(BSTR* description) override {
        *description = nullptr;
        if (failure.empty()) return S_FALSE;
        *description = SysAllocString(platform::Utf8ToWide(failure).c_str());
        failure.clear();
        return S_OK;
    }
    std::string failure;  // a failure of the running recording, reported once
    std::function<bool()> held;
    std::vector<bool> stopsWhileHeld;
};

class DovivDlgTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_TRUE(app->CheckComponents());
        // Logged in, as start-up leaves the program when the window comes: the tool lists
        // fetch the catalogue.
        app->m_credentials = LoginCredentials{"tester", "pw123"};
        ASSERT_EQ(app->ClientHost()->Login(app->m_credentials), S_OK);
        InstallAccessoryHandlers();
        TestCameraSettings camera = TestCameraSettings::Load();
        camera.enabled = false;
        ASSERT_TRUE(camera.Save());
        Devices({L"A cam", L"B cam"});
        services.ping = [this] {
            ++pings;
            return S_OK;
        };
        services.runProperties = [this] {
            ++propertiesRuns;
            if (!cameraChosenInProperties.empty()) RegSetString(kCameraValue, cameraChosenInProperties.c_str());
        };
        services.makePreview = [this]() -> std::unique_ptr<IPreviewHost> {
            auto preview = std::make_unique<FakePreview>();
            this->preview = preview.get();
            return preview;
        };
        services.openPage = [this](const std::string& url) {
            pages.push_back(url);
            return true;
        };
        services.openAccountPage = [] {};
        services.playStopPauseMs = 0;
        services.timerPeriodMs = 24 * 3600 * 1000;  // the tests tick by hand
        CDovivServApp::s_startedWithCommandLine = false;
    }
    void TearDown() override {
        CDovivServApp::s_startedWithCommandLine = false;
        if (app) {
            app->Camera().Close();
        }
        for (DWORD cookie : m_cookies) platform::RevokeVideoInputDevice(cookie);
        AppFixture::TearDown();
    }
    // Devices that are listed but cannot be opened: the graph is made, its source is not.
    void Devices(const std::vector<std::wstring>& names) {
        for (const std::wstring& name : names) {
            platform::VideoInputDevice device;
            device.friendlyName = name;
            device.displayName = L"@device:sw:test\\" + name;
            device.create = [](IBaseFilter**) { return E_FAIL; };
            m_cookies.push_back(platform::RegisterVideoInputDevice(std::move(device)));
        }
    }
    // Runs the window with `steps`, then quits it from the tray menu.
    INT_PTR Run(std::vector<MainWindow::Step> steps) {
        steps.push_back([](MainWindow& w) { ::SendMessageW(w.m_hWnd, WM_COMMAND, ID_TRAY_QUIT, 0); });
        MainWindow window(std::move(steps), nullptr, services);
        return window.DoModal();
    }
    static void Ticks(MainWindow& w, int count) {
        for (int i = 0; i < count; ++i) w.Tick();
    }
    static size_t BalloonsWith(const std::string& text) {
        size_t count = 0;
        for (const auto& call : platform::NotifyIconCalls())
            if ((call.flags & NIF_INFO) != 0 && call.info == text) ++count;
        return count;
    }

    CDovivDlg::Services services;
    int pings = 0;
    int propertiesRuns = 0;
    std::string cameraChosenInProperties;
    FakePreview* preview = nullptr;
    std::vector<std::string> pages;
    std::vector<DWORD> m_cookies;
};

}  // namespace

TEST(TrayState, TextAndIconFollowTheLinkAndTheFace) {
    struct Case {
        int link;
        bool face;
        std::string text;
        WORD icon;
    };
    const Case cases[] = {
        {0, true, "Face found", 205},
        {0, false, "Face lost", 204},
        {1, true, "Face found", 205},
        {1, false, "Face lost", 204},
        {2, true, "Didi Connected\nFace found", 196},
        {2, false, "Didi Connected\nFace lost", 194},
        {3, true, "Didi Running\nFace found", 196},
        {3, false, "Didi Running\nFace lost", 194},
        {4, false, "Face lost", 204},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const TrayState state = ChooseTrayState(c.link, c.face);
        EXPECT_EQ(state.text, c.text);
        EXPECT_EQ(state.icon, c.icon);
    }
}

TEST(VoteWidget, TheUserNameIsEscapedAndOnlyTheMovieCarriesIt) {
    const std::string text = VoteWidgetText("http://example.test", "a\"> <script>&b");
    EXPECT_EQ(text.find("<script>"), std::string::npos);
    EXPECT_NE(text.find("value=\"http://example.test/voting.swf?dezodu_user_name=a%22%3E%20%3Cscript%3E%26b\">"),
              std::string::npos);
    EXPECT_NE(text.find("src=\"http://example.test/voting.swf?dezodu_user_name=1\""), std::string::npos);
    EXPECT_EQ(text.find("<DEZODU USER NAME HERE>"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10) << "eleven lines";
    EXPECT_EQ(text.rfind("</embed></object>"), text.size() - 17);
}

TEST_F(DovivDlgTest, TheWidgetGoesToTheClipboardWithTheStoredUser) {
    ASSERT_TRUE(RegSetString(kUserValue, "scr&mbled"));
    std::string clipboard;
    Run({[&](MainWindow& w) {
        ::SendMessageW(w.m_hWnd, WM_COMMAND, ID_TRAY_WIDGET, 0);
        ASSERT_TRUE(OpenClipboard(nullptr));
        HANDLE data = GetClipboardData(CF_TEXT);
        if (data != nullptr) clipboard = static_cast<const char*>(GlobalLock(data));
        CloseClipboard();
    }});
    EXPECT_NE(clipboard.find("dezodu_user_name=scr%26mbled\""), std::string::npos) << clipboard;
    for (const Box& box : boxes) ADD_FAILURE() << box.caption << ": " << box.text;
}

TEST_F(DovivDlgTest, TheKeepAlivePingComesAtTick1000) {
    Run({[&](MainWindow& w) {
        Ticks(w, 999);
        EXPECT_EQ(pings, 0);
        w.Tick();
        EXPECT_EQ(pings, 1);
        EXPECT_EQ(w.Ticks(), 0);
        Ticks(w, 1000);
        EXPECT_EQ(pings, 2);
    }});
}

TEST_F(DovivDlgTest, TheStoredCameraIndexIsHeldToTheList) {
    struct Case {
        std::string stored;
        bool graph;
        std::string after;
        int index;
    };
    for (const Case& c : {Case{"2", true, "0", 0}, Case{"1", true, "1", 1}, Case{"-1", false, "-1", -1},
                          Case{"", false, "", -1}}) {
        SCOPED_TRACE(c.stored);
        app->Camera().Close();
        ASSERT_TRUE(RegSetString(kCameraValue, c.stored.c_str()));
        platform::ClearNotifyIconCalls();
        Run({[&](MainWindow& w) {
            EXPECT_EQ(app->Camera().Devices()->GetCount(), 2);
            EXPECT_EQ(app->Camera().Graph() != nullptr, c.graph);
            EXPECT_EQ(app->Camera().ChosenIndex(), c.index);
            Ticks(w, 3);
            if (!c.graph) {
                EXPECT_EQ(w.TrayIcon().GetBalloonText(), "Ready") << "no state without a graph";
            }
        }});
        EXPECT_EQ(RegGetString(kCameraValue), c.after);
    }
}

TEST_F(DovivDlgTest, TheTrayIconIsSetOnEveryTickAndTheBalloonOnlyOnAChange) {
    ASSERT_TRUE(RegSetString(kCameraValue, "0"));
    Run({[&](MainWindow& w) {
        ASSERT_NE(app->Camera().Graph(), nullptr);
        EXPECT_EQ(w.TrayIcon().GetBalloonText(), "Ready");
        platform::ClearNotifyIconCalls();
        Ticks(w, 3);
        EXPECT_EQ(w.TrayIcon().GetBalloonText(), "Face lost");
        EXPECT_EQ(BalloonsWith("Face lost"), 1u);
        EXPECT_EQ(w.CurrentTrayIcon(), LoadIconW(nullptr, MAKEINTRESOURCEW(204)));
        size_t iconSets = 0;
        for (const auto& call : platform::NotifyIconCalls())
            if (call.message == NIM_MODIFY && (call.flags & NIF_ICON) != 0) ++iconSets;
        EXPECT_GE(iconSets, 3u);
    }});
}

TEST_F(DovivDlgTest, AReducedStartHidesEverythingOnTheFirstTick) {
    ASSERT_TRUE(RegSetString(kReducedValue, "true"));
    Run({[&](MainWindow& w) {
        ASSERT_NE(preview, nullptr);
        EXPECT_TRUE(IsWindowVisible(w.m_hWnd));
        EXPECT_TRUE(IsWindowVisible(preview->GetSafeHwnd()));
        w.Tick();
        EXPECT_FALSE(IsWindowVisible(w.m_hWnd));
        EXPECT_TRUE(w.IsHiddenToTray());
        EXPECT_FALSE(IsWindowVisible(preview->GetSafeHwnd()));
        EXPECT_TRUE(preview->IsHiddenByUser());
        // Maximize brings the window back, not the preview; "Show Video" the preview.
        ::SendMessageW(w.m_hWnd, WM_COMMAND, ID_TRAY_MAXIMIZE, 0);
        EXPECT_TRUE(IsWindowVisible(w.m_hWnd));
        EXPECT_FALSE(IsWindowVisible(preview->GetSafeHwnd()));
        ::SendMessageW(w.m_hWnd, WM_COMMAND, ID_TRAY_SHOW_VIDEO, 0);
        EXPECT_TRUE(IsWindowVisible(preview->GetSafeHwnd()));
        EXPECT_FALSE(preview->IsHiddenByUser());
        w.Tick();
        EXPECT_TRUE(IsWindowVisible(w.m_hWnd)) << "only the first tick hides";
    }});
}

// The program's own preview window: a pop-up owned by the main window, shown at the top of
// the screen; the tray commands hide and show it, its own Minimize hides it until "Show Video".
TEST_F(DovivDlgTest, TheProgramsPreviewWindowIsPlacedAndFollowsTheTrayCommands) {
    services.makePreview = nullptr;
    Run({[&](MainWindow& w) {
        IPreviewHost* host = w.Preview();
        ASSERT_NE(host, nullptr) << "the program makes its preview window";
        const HWND previewWindow = host->GetSafeHwnd();
        ASSERT_NE(previewWindow, nullptr);
        EXPECT_EQ(::GetWindow(previewWindow, GW_OWNER), w.m_hWnd);
        EXPECT_TRUE(IsWindowVisible(previewWindow));
        RECT placed{};
        ::GetWindowRect(previewWindow, &placed);
        EXPECT_EQ(placed.top, 25);
        ::SendMessageW(w.m_hWnd, WM_COMMAND, ID_TRAY_MINIMIZE, 0);
        EXPECT_FALSE(IsWindowVisible(previewWindow));
        ::SendMessageW(w.m_hWnd, WM_COMMAND, ID_TRAY_MAXIMIZE, 0);
        EXPECT_TRUE(IsWindowVisible(previewWindow));
        // The preview's own Minimize: hidden by the user, so Maximize leaves it hidden.
        ::SendMessageW(previewWindow, WM_COMMAND, MAKEWPARAM(IDC_PREVIEW_MINIMIZE, BN_CLICKED), 0);
        EXPECT_FALSE(IsWindowVisible(previewWindow));
        EXPECT_TRUE(host->IsHiddenByUser());
        ::SendMessageW(w.m_hWnd, WM_COMMAND, ID_TRAY_MINIMIZE, 0);
        ::SendMessageW(w.m_hWnd, WM_COMMAND, ID_TRAY_MAXIMIZE, 0);
        EXPECT_FALSE(IsWindowVisible(previewWindow));
        ::SendMessageW(w.m_hWnd, WM_COMMAND, ID_TRAY_SHOW_VIDEO, 0);
        EXPECT_TRUE(IsWindowVisible(previewWindow));
        EXPECT_FALSE(host->IsHiddenByUser());
    }});
}

TEST_F(DovivDlgTest, AStartByTheDesktopSessionBeginsWithTheAccessoriesSuspended) {
    for (bool autostart : {false, true}) {
        SCOPED_TRACE(autostart);
        CDovivServApp::s_startedWithCommandLine = autostart;
        Run({[&](MainWindow& w) {
            EXPECT_EQ(w.Button(IDC_MAIN_STOP).IsPressed(), autostart);
            EXPECT_EQ(w.Button(IDC_MAIN_PLAY).IsPressed(), !autostart);
            // An item activated while suspended presses Play.
            w.OnResume();
            EXPECT_TRUE(w.Button(IDC_MAIN_PLAY).IsPressed());
            EXPECT_FALSE(w.Button(IDC_MAIN_STOP).IsPressed());
        }});
    }
}

// Every camera start hands the preview the peer link's mouse sink again; one that fails
// hands it nothing.
TEST_F(DovivDlgTest, EachCameraStartHandsThePreviewTheLinksMouseSink) {
    TestCameraSettings camera = TestCameraSettings::Load();
    camera.enabled = true;
    ASSERT_TRUE(camera.Save());
    ASSERT_TRUE(RegSetString(kCameraValue, "0"));
    Run({[&](MainWindow& w) {
        ASSERT_NE(preview, nullptr);
        IMouseEvents* const link = app->PeerLink().GetMouseEvents();
        EXPECT_EQ(preview->mouseSink, link);
        ASSERT_NE(app->Camera().Devices(), nullptr);
        int testCamera = -1;
        for (int i = 0; i < app->Camera().Devices()->GetCount(); ++i)
            if (app->Camera().Devices()->GetAt(i)->name == "Dezodu Test Camera") testCamera = i;
        ASSERT_GE(testCamera, 0);
        for (const int index : {testCamera == 0 ? 1 : 0, testCamera}) {
            SCOPED_TRACE(index);
            preview->mouseSink = nullptr;
            cameraChosenInProperties = std::to_string(index);
            ::SendMessageW(w.m_hWnd, WM_COMMAND, ID_TRAY_PROPERTIES, 0);
            EXPECT_EQ(app->Camera().GraphIndex(), index);
            EXPECT_EQ(preview->mouseSink, index == testCamera ? link : nullptr);
        }
    }});
}

TEST_F(DovivDlgTest, PropertiesClosedWithoutAChangeRebuildNothing) {
    ASSERT_TRUE(RegSetString(kCameraValue, "0"));
    Run({[&](MainWindow& w) {
        CCaptureGraph* graph = app->Camera().Graph();
        CDeviceList* devices = app->Camera().Devices();
        ASSERT_NE(graph, nullptr);
        ::SendMessageW(w.m_hWnd, WM_COMMAND, ID_TRAY_PROPERTIES, 0);
        EXPECT_EQ(propertiesRuns, 1);
        EXPECT_EQ(app->Camera().Graph(), graph);
        EXPECT_EQ(app->Camera().Devices(), devices);
        // A new camera: a new list and a new graph for it.
        cameraChosenInProperties = "1";
        ::SendMessageW(w.m_hWnd, WM_COMMAND, ID_TRAY_PROPERTIES, 0);
        EXPECT_EQ(propertiesRuns, 2);
        EXPECT_NE(app->Camera().Graph(), nullptr);
        EXPECT_EQ(app->Camera().GraphIndex(), 1);
        EXPECT_EQ(RegGetString(kCameraValue), "1");
    }});
}

TEST_F(DovivDlgTest, TheCameraChosenInThePropertiesIsTheDeviceTheWindowStarts) {
    // Our own virtual camera under another name, and another program's device that happens
    // to be called "Dezodu": only ours is left out, by its class id, in both lists.
    LPOLESTR clsid = nullptr;
    ASSERT_EQ(StringFromCLSID(CLSID_DovivCam, &clsid), S_OK);
    platform::VideoInputDevice own;
    own.friendlyName = L"Aa virtual";
    own.displayName = std::wstring(L"@device:sw:{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\") + clsid;
    own.create = [](IBaseFilter**) { return E_FAIL; };
    CoTaskMemFree(clsid);
    m_cookies.push_back(platform::RegisterVideoInputDevice(std::move(own)));
    Devices({L"Dezodu"});
    ASSERT_TRUE(RegSetString(kCameraValue, "0"));
    std::vector<std::string> offered;
    services.runProperties = [&] {
        Scripted<CDovivServDlg> properties({[&](Scripted<CDovivServDlg>& d) {
            HWND list = d.Item(IDC_DEVICE_LIST);
            for (int i = 0; i < static_cast<int>(::SendMessageW(list, CB_GETCOUNT, 0, 0)); ++i) {
                wchar_t text[64] = {};
                ::SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
                offered.push_back(platform::WideToUtf8(text));
            }
            ::SendMessageW(list, CB_SETCURSEL, 2, 0);
            d.Click(IDC_SAVE);
        }});
        properties.DoModal();
    };
    Run({[&](MainWindow& w) {
        ::SendMessageW(w.m_hWnd, WM_COMMAND, ID_TRAY_PROPERTIES, 0);
        EXPECT_EQ(offered, (std::vector<std::string>{"A cam", "B cam", "Dezodu"}));
        ASSERT_NE(app->Camera().Devices(), nullptr);
        EXPECT_EQ(app->Camera().Devices()->GetCount(), 3);
        EXPECT_EQ(app->Camera().GraphIndex(), 2);
        ASSERT_NE(app->Camera().Devices()->GetAt(2), nullptr);
        EXPECT_EQ(app->Camera().Devices()->GetAt(2)->name, "Dezodu");
    }});
    EXPECT_EQ(RegGetString(kCameraValue), "2");
}

TEST_F(DovivDlgTest, TrayCommandsOpenTheirPagesAndQuitEndsTheWindow) {
    const INT_PTR result = Run({[&](MainWindow& w) {
        ::SendMessageW(w.m_hWnd, WM_COMMAND, ID_TRAY_HELP, 0);
        ::SendMessageW(w.m_hWnd, WM_COMMAND, ID_TRAY_LIVE_USERS, 0);
        EXPECT_EQ(w.Title(), "Dezodu");
        // The skin's base size: 388 x 168 at least, the buttons in the bottom band.
        RECT play{};
        ::GetWindowRect(w.Button(IDC_MAIN_PLAY).GetSafeHwnd(), &play);
        RECT window{};
        ::GetWindowRect(w.m_hWnd, &window);
        EXPECT_GE(window.right - window.left, 388);
        EXPECT_LE(play.bottom, window.bottom);
    }});
    EXPECT_EQ(result, 0);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0], HelpPageUrl());
    EXPECT_EQ(pages[1], LiveUsersPageUrl());
    EXPECT_EQ(pages[1], GetWebsiteAddress() + "/");  // the community site is the web site by default
}

// A program opens and closes the virtual camera: the camera's hidden window posts to the
// main window's hidden window titled "Doviv", whichever loop dispatches the messages. The
// program is reported by the process id and file name learnt when the camera opened, also
// when its window is gone by the time it closes; the program's own preview is not reported
// but still brings the window back; a window that is not a camera's is not listened to.
TEST_F(DovivDlgTest, CameraMessagesReportTheProgramFromOpeningToClosing) {
    WNDCLASSW cameraClass{};
    cameraClass.lpfnWndProc = DefWindowProcW;
    cameraClass.lpszClassName = L"JOVIXCAM_CLASS";
    RegisterClassW(&cameraClass);
    WNDCLASSW otherClass{};
    otherClass.lpfnWndProc = DefWindowProcW;
    otherClass.lpszClassName = L"MainWindowTestOther";
    RegisterClassW(&otherClass);
    const auto account = m_service->Web().Store().FindAccount("tester");
    ASSERT_TRUE(account.has_value());
    wchar_t ownName[260] = {};
    GetModuleBaseNameW(GetCurrentProcess(), nullptr, ownName, 260);
    const std::string program = std::to_string(GetCurrentProcessId()) + ":" + platform::WideToUtf8(ownName);
    ASSERT_TRUE(RegSetString(kCameraValue, "0"));

    struct Case {
        const wchar_t* ownProgram;  // the name that marks the program's own preview
        bool cameraClass;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {L"dezodu", true, {"start", "finish"}},
        {L"", true, {}},  // this process is the program itself: its own preview
        {L"dezodu", false, {}},
    };
    size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << platform::WideToUtf8(c.ownProgram) << c.cameraClass);
        services.ownProgram = c.ownProgram;
        HWND camera = CreateWindowExW(0, c.cameraClass ? cameraClass.lpszClassName : otherClass.lpszClassName,
                                      L"JOVIXCAM_WINDOW", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(camera, nullptr);
        // A plain loop, as a waiting web call's, run until the message posted to the owner has
        // been dispatched (its handling, web calls included, is done then).
        const auto pumpPast = [](HWND owner, UINT message) {
            bool past = false;
            for (int i = 0; i < 500 && !past; ++i) {
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
                MSG msg;
                while (!past && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                    if (msg.message == WM_TEST_STEP) continue;  // the script waits meanwhile
                    DispatchMessageW(&msg);
                    past = msg.hwnd == owner && msg.message == message;
                }
            }
            return past;
        };
        Run({[&](MainWindow& w) {
            const HWND owner = w.CamOwnerWindow();
            ASSERT_NE(owner, nullptr);
            EXPECT_EQ(FindWindowW(nullptr, kCamOwnerTitle), owner);
            EXPECT_EQ(GetWindow(owner, GW_OWNER), w.m_hWnd) << "owned by the main window";
            ::SendMessageW(w.m_hWnd, WM_COMMAND, ID_TRAY_MINIMIZE, 0);
            ASSERT_TRUE(w.IsHiddenToTray());
            PostMessageW(owner, WM_CAM_OPENED, reinterpret_cast<WPARAM>(camera), 0);
            ASSERT_TRUE(pumpPast(owner, WM_CAM_OPENED));
            EXPECT_EQ(w.IsHiddenToTray(), !c.cameraClass) << "a camera that opens shows the window";
            DestroyWindow(camera);
            PostMessageW(owner, WM_CAM_CLOSED, reinterpret_cast<WPARAM>(camera), 0);
            ASSERT_TRUE(pumpPast(owner, WM_CAM_CLOSED));
            ::PostMessageW(w.m_hWnd, WM_TEST_STEP, 0, 0);
        }});
        const auto events = m_service->Web().Store().ProgramEvents(account->id);
        ASSERT_EQ(events.size(), seen + c.events.size());
        for (size_t i = 0; i < c.events.size(); ++i) {
            EXPECT_EQ(events[seen + i].event, c.events[i]);
            EXPECT_EQ(events[seen + i].program, program);
        }
        seen = events.size();
    }
    EXPECT_EQ(FindWindowW(nullptr, kCamOwnerTitle), nullptr) << "the hidden window goes with the main window";
}

// The camera closes while the report of its opening is still waiting for the service (the
// web call's loop dispatches the closing): the closing is reported after the opening, and
// decoding is not left running.
TEST_F(DovivDlgTest, ACameraClosedWhileItsOpeningIsReportedIsReportedToo) {
    WNDCLASSW cameraClass{};
    cameraClass.lpfnWndProc = DefWindowProcW;
    cameraClass.lpszClassName = L"JOVIXCAM_CLASS";
    RegisterClassW(&cameraClass);
    const auto account = m_service->Web().Store().FindAccount("tester");
    ASSERT_TRUE(account.has_value());
    ASSERT_TRUE(RegSetString(kCameraValue, "0"));
    services.ownProgram = L"dezodu";
    service::TestScript& script = m_service->Web().Script();
    // Long enough for the closing to be posted while the call waits.
    script.Delay("StartProgram", std::chrono::milliseconds(300), 1);
    Run({[&](MainWindow& w) {
        const HWND owner = w.CamOwnerWindow();
        ASSERT_NE(owner, nullptr);
        HWND camera = CreateWindowExW(0, cameraClass.lpszClassName, L"JOVIXCAM_WINDOW", WS_POPUP, 0, 0, 0, 0,
                                      nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(camera, nullptr);
        // While the opening's report waits, the camera closes.
        std::thread closer([&] {
            for (int i = 0; i < 30000 && script.DelaysWaiting() == 0; ++i) Sleep(1);
            PostMessageW(owner, WM_CAM_CLOSED, reinterpret_cast<WPARAM>(camera), 0);
        });
        ::SendMessageW(owner, WM_CAM_OPENED, reinterpret_cast<WPARAM>(camera), 0);
        closer.join();
        DestroyWindow(camera);
        // The closing may still be queued when the opening's call returns.
        for (int i = 0; i < 500 && m_service->Web().Store().ProgramEvents(account->id).size() < 2; ++i) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                if (msg.message != WM_TEST_STEP) DispatchMessageW(&msg);
        }
    }});
    const auto events = m_service->Web().Store().ProgramEvents(account->id);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, "start");
    EXPECT_EQ(events[1].event, "finish");
}

// However the window ends, a running recording is stopped while the window still holds its
// engine, and a window that records nothing stops nothing.
TEST_F(DovivDlgTest, EndingTheWindowStopsARunningRecordingFirst) {
    struct Case {
        const char* how;
        UINT command;
        bool recording;
    };
    for (const Case& c : {Case{"Quit", ID_TRAY_QUIT, true}, Case{"Cancel", IDCANCEL, true},
                          Case{"Quit, nothing recorded", ID_TRAY_QUIT, false}}) {
        SCOPED_TRACE(c.how);
        CComPtr<CountingEngine> engine = MakeComObject<CountingEngine>();
        CRecordCommand* command = nullptr;
        engine->held = [&] { return command != nullptr && command->HasEngine(); };
        MainWindow window({[&](MainWindow& w) {
            command = w.RecordCommand();
            command->SetEngine(engine);
            w.Button(IDC_MAIN_RECORD).SetPressed(c.recording);
            ::SendMessageW(w.m_hWnd, WM_COMMAND, c.command, 0);
        }},
                          nullptr, services);
        window.DoModal();
        EXPECT_EQ(engine->stopsWhileHeld, c.recording ? std::vector<bool>{true} : std::vector<bool>{});
        EXPECT_FALSE(window.Button(IDC_MAIN_RECORD).IsPressed());
    }
}

// A recording that fails on its own (the disk full) is seen on the next tick: the Record
// button comes up and the reason, with the file's name, is shown.
TEST_F(DovivDlgTest, ARecordingThatFailsReleasesRecordWithTheReasonOnTheNextTick) {
    CComPtr<CountingEngine> engine;
    engine = MakeComObject<CountingEngine>();
    engine->held = [] { return true; };
    bool releasedAtTick = false;
    Run({[&](MainWindow& w) {
        w.RecordCommand()->SetEngine(engine);
        w.Button(IDC_MAIN_RECORD).SetPressed(true);
        w.Tick();
        EXPECT_TRUE(w.Button(IDC_MAIN_RECORD).IsPressed()) << "nothing failed yet";
        engine->failure = "The recording to \"/r.avi\" stopped: the file cannot be written: File too large.";
        w.Tick();
        releasedAtTick = !w.Button(IDC_MAIN_RECORD).IsPressed();
    }});
    EXPECT_TRUE(releasedAtTick);
    EXPECT_TRUE(engine->stopsWhileHeld.empty()) << "the engine ended the recording itself";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "Recording stopped.\nThe recording to \"/r.avi\" stopped: the file cannot be written: File too large.");
    boxes.clear();
}
