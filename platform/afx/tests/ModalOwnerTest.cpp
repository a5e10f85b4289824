// Modal dialogs run without a parent, among real X clients (Xvfb, openbox) and real pointer
// input (XTest): they are owned by the application's main window, which cannot be used
// while they run and is enabled and active again after, and a command that comes in a
// nested loop does not open a second copy of a dialog that runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/afx/Dialog.h"
#include "platform/afx/WinApp.h"
#include "platform/user/DisplayDriver.h"
#include "platform/user/tests/WindowManagerSession.h"

// Xlib last: its macros clash with the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace testing_support;

namespace {

constexpr WORD kRecord = 1035;
constexpr WORD kMainId = 179;
constexpr WORD kCaptureId = 180;

const DLGITEMTEMPLATE kMainItems[] = {
    {WS_VISIBLE | WS_TABSTOP, 0, 10, 10, 60, 20, kRecord, WC_BUTTONW, L"Record"},
};
const DLGTEMPLATE kMainTemplate = {WS_POPUP | WS_VISIBLE | DS_SETFONT, 0, 0, 0, 120, 50, L"Main", 8,
                                   L"MS Shell Dlg", kMainItems, static_cast<WORD>(std::size(kMainItems))};
const DLGITEMTEMPLATE kCaptureItems[] = {
    {WS_VISIBLE | WS_TABSTOP, 0, 10, 10, 60, 20, IDCANCEL, WC_BUTTONW, L"Cancel"},
};
const DLGTEMPLATE kCaptureTemplate = {WS_POPUP | WS_VISIBLE | DS_SETFONT, 0, 0, 0, 100, 50, L"Capture", 8,
                                      L"MS Shell Dlg", kCaptureItems, static_cast<WORD>(std::size(kCaptureItems))};
const platform::DialogTable kTable{{kMainId, &kMainTemplate}, {kCaptureId, &kCaptureTemplate}};

// The capture dialog, placed away from the main window so that clicks on one never land
// on the other.
class CaptureDialog : public CDialog {
public:
    explicit CaptureDialog(std::atomic<int>& open) : CDialog(kCaptureId), m_open(open) {}
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        ::SetWindowPos(m_hWnd, nullptr, 360, 260, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ++m_open;
        return TRUE;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_NCDESTROY) --m_open;
        return CDialog::WindowProc(message, wParam, lParam);
    }

private:
    std::atomic<int>& m_open;
};

// The main window: Record runs the capture dialog modally, without a parent.
class MainDialog : public CDialog {
public:
    MainDialog() : CDialog(kMainId) {
        MapCommand(kRecord, [this] {
            ++records;
            CaptureDialog capture(open);
            results.push_back(capture.DoModal());
            ++finished;
        });
    }
    std::atomic<int> records{0};
    std::atomic<int> finished{0};  // runs of the command that returned
    std::atomic<int> open{0};  // capture dialogs that exist
    std::vector<INT_PTR> results;
};

class ModalOwnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveXvfb() || !HaveProgram("openbox"))
            GTEST_SKIP() << "Xvfb or openbox is not installed (Debian packages xvfb, openbox)";
        session = std::make_unique<WindowManagerSession>();
        ASSERT_TRUE(session->Ready());
        int event = 0, error = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(session->client, &event, &error, &major, &minor)) << "Xvfb without XTEST";
        ASSERT_TRUE(main.Create(kMainId));
        ::SetWindowPos(main.m_hWnd, nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        main.ShowWindow(SW_SHOW);
        app.m_pMainWnd = &main;
        ASSERT_TRUE(WindowManagerSession::WaitFor([&] { return Shown(main.m_hWnd); }));
    }
    void TearDown() override {
        app.m_pMainWnd = nullptr;
        if (main.m_hWnd != nullptr) main.DestroyWindow();
        session.reset();
    }

    static bool Shown(HWND hwnd) {
        return ::IsWindowVisible(hwnd) && platform::Display().GrabWindow(hwnd).picture != nullptr;
    }
    static POINT Middle(HWND hwnd) {
        RECT r{};
        ::GetWindowRect(hwnd, &r);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // The first shown capture dialog (a window titled "Capture").
    static HWND CaptureWindow() { return ::FindWindowW(nullptr, L"Capture"); }

    // Runs `script` on a thread of its own while this thread serves the windows; the script
    // clicks through the X server with a connection of its own.
    void RunScript(const std::function<void(::Display*)>& script) {
        std::atomic<bool> done{false};
        std::thread runner([&] {
            ::Display* input = XOpenDisplay(nullptr);
            if (input != nullptr) {
                script(input);
                XCloseDisplay(input);
            }
            done = true;
        });
        EXPECT_TRUE(PumpUntil([&] { return done.load(); }, 120000));
        runner.join();
    }

    static void Click(::Display* input, POINT at) {
        XTestFakeMotionEvent(input, DefaultScreen(input), at.x, at.y, CurrentTime);
        XTestFakeButtonEvent(input, 1, True, CurrentTime);
        XTestFakeButtonEvent(input, 1, False, CurrentTime);
        XSync(input, False);
    }
    // Waits on the script's thread for a state of the windows.
    static bool Await(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    CWinApp app;
    std::unique_ptr<WindowManagerSession> session;
    MainDialog main;
};

}  // namespace

TEST_F(ModalOwnerTest, WhileTheDialogRunsTheMainWindowIsDisabledAndARealClickOnItDoesNothing) {
    HWND mainWindow = main.m_hWnd;
    HWND record = ::GetDlgItem(mainWindow, kRecord);
    ASSERT_NE(record, nullptr);
    HWND owner = nullptr;
    bool disabledWhileOpen = false;
    RunScript([&](::Display* input) {
        Click(input, Middle(record));
        HWND capture = nullptr;
        if (!Await([&] { return (capture = CaptureWindow()) != nullptr && Shown(capture); })) {
            ADD_FAILURE() << "the first Record click opened no capture dialog";
            return;
        }
        owner = ::GetWindow(capture, GW_OWNER);
        disabledWhileOpen = !::IsWindowEnabled(mainWindow);
        // A second real click on Record, then Cancel in the dialog: the X server hands the
        // clicks over in that order, so the first was handled when the dialog closes.
        Click(input, Middle(record));
        Click(input, Middle(::GetDlgItem(capture, IDCANCEL)));
        if (!Await([&] { return main.open.load() == 0 && main.finished.load() == 1; }))
            ADD_FAILURE() << "Cancel did not end the capture dialog";
    });
    EXPECT_EQ(owner, mainWindow) << "the dialog is not owned by the main window";
    EXPECT_TRUE(disabledWhileOpen) << "the main window stayed usable while the dialog ran";
    EXPECT_EQ(main.records.load(), 1) << "the second click on Record reached the disabled main window";
    EXPECT_EQ(main.results, (std::vector<INT_PTR>{IDCANCEL}));
    EXPECT_TRUE(::IsWindowEnabled(mainWindow));
    EXPECT_TRUE(WindowManagerSession::WaitFor([&] { return ::GetActiveWindow() == mainWindow; }))
        << "the main window is not active again";
}

TEST_F(ModalOwnerTest, ACommandInTheNestedLoopBringsTheRunningDialogForwardInsteadOfASecondCopy) {
    HWND mainWindow = main.m_hWnd;
    RunScript([&](::Display* input) {
        ::PostMessageW(mainWindow, WM_COMMAND, MAKEWPARAM(kRecord, BN_CLICKED), 0);
        HWND capture = nullptr;
        if (!Await([&] { return (capture = CaptureWindow()) != nullptr && Shown(capture); })) {
            ADD_FAILURE() << "no capture dialog";
            return;
        }
        // The command comes again (as from the tray menu, which a disabled window still gets).
        ::PostMessageW(mainWindow, WM_COMMAND, MAKEWPARAM(kRecord, BN_CLICKED), 0);
        if (!Await([&] { return main.records.load() == 2 && main.finished.load() == 1; }))
            ADD_FAILURE() << "the second command did not return";
        EXPECT_EQ(main.open.load(), 1) << "a second copy of the dialog opened";
        Click(input, Middle(::GetDlgItem(capture, IDCANCEL)));
        if (!Await([&] { return main.open.load() == 0 && main.finished.load() == 2; }))
            ADD_FAILURE() << "Cancel did not end the capture dialog";
    });
    EXPECT_EQ(main.results, (std::vector<INT_PTR>{-1, IDCANCEL}));
    EXPECT_TRUE(::IsWindowEnabled(mainWindow));
}
