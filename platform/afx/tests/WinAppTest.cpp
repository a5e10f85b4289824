// The application object: command line, the order of InitInstance, Run and ExitInstance,
// the exit status, and messages reaching PreTranslateMessage of the main window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/afx/WinApp.h"
#include "platform/user/DisplayDriver.h"

namespace {

// Drives the application object through AfxWinMain with a private message as the probe. TestApp
// records its steps and posts that message to its window; MainWindow counts where it arrives and
// ends the loop by posting quit. Constructing a TestApp is what makes it the object AfxGetApp
// returns, so a case has to create it before calling AfxWinMain.
constexpr UINT WM_TEST_STEP = WM_APP + 3;

class MainWindow : public CWnd {
public:
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message == WM_TEST_STEP) {
            ++filtered;
            ::PostQuitMessage(7);
            // TRUE means the message is used up, so the loop must not dispatch it; WindowProc
            // counts it if that happens anyway.
            return TRUE;
        }
        return FALSE;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TEST_STEP) ++dispatched;
        return CWnd::WindowProc(message, wParam, lParam);
    }
    int filtered = 0;
    int dispatched = 0;
};

class TestApp : public CWinApp {
public:
    explicit TestApp(bool runLoop) : CWinApp(L"Test program"), m_runLoop(runLoop) {}
    BOOL InitInstance() override {
        // The command line has to be set before this call; it holds the arguments joined by a
        // space, without the program name.
        steps.push_back("init:" + std::string(m_lpCmdLine));
        if (!m_runLoop) return FALSE;
        if (!window.CreateEx(0, nullptr, L"main", WS_POPUP | WS_VISIBLE, RECT{0, 0, 50, 50}, nullptr, 0)) return FALSE;
        m_pMainWnd = &window;
        ::PostMessageW(window, WM_TEST_STEP, 0, 0);
        return TRUE;
    }
    int ExitInstance() override {
        steps.push_back("exit");
        window.DestroyWindow();
        // The added 100 shows that AfxWinMain returns this result and not the bare quit code: 0
        // becomes 100 and 7 becomes 107.
        return CWinApp::ExitInstance() + 100;
    }
    std::vector<std::string> steps;
    MainWindow window;

private:
    bool m_runLoop;
};

class WinAppTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SelectDisplay(platform::MakeHeadlessDisplay(400, 300)); }
};

}  // namespace

TEST_F(WinAppTest, FalseFromInitInstanceGoesStraightToExitInstance) {
    TestApp app(false);
    ASSERT_EQ(AfxGetApp(), &app);
    // Writable arrays, because argv holds char* and a string literal cannot convert to that.
    char program[] = "/usr/bin/dezodu";
    char first[] = "autostart";
    char second[] = "now";
    char* argv[] = {program, first, second};
    EXPECT_EQ(AfxWinMain(3, argv), 100);
    EXPECT_EQ(app.steps, (std::vector<std::string>{"init:autostart now", "exit"}));
    EXPECT_EQ(app.m_arguments, (std::vector<std::string>{"autostart", "now"}));
}

TEST_F(WinAppTest, RunLoopsUntilQuitAndReturnsExitInstancesResult) {
    TestApp app(true);
    char program[] = "dezodu";
    char* argv[] = {program};
    // The quit code (7) is what the base ExitInstance returns.
    EXPECT_EQ(AfxWinMain(1, argv), 107);
    EXPECT_EQ(app.steps, (std::vector<std::string>{"init:", "exit"}));
    EXPECT_EQ(app.window.filtered, 1);
    EXPECT_EQ(app.window.dispatched, 0) << "a message kept by PreTranslateMessage is not dispatched";
}

TEST_F(WinAppTest, NoApplicationObjectNoProgram) {
    // Holds only if the apps of earlier cases unregistered themselves when they were destroyed.
    ASSERT_EQ(AfxGetApp(), nullptr);
    char program[] = "dezodu";
    char* argv[] = {program};
    EXPECT_EQ(AfxWinMain(1, argv), 1);
}

TEST_F(WinAppTest, PumpMessageTellsQuitApart) {
    TestApp app(false);
    ::PostMessageW(nullptr, WM_NULL, 0, 0);
    ::PostQuitMessage(3);
    // WM_QUIT is handed out only once no posted message is left, so the WM_NULL comes first and
    // the quit second.
    EXPECT_TRUE(app.PumpMessage());
    EXPECT_FALSE(app.PumpMessage());
}
