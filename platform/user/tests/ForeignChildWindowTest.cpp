// Driving the windows of a child program (ProcessWindowChild.cpp): its first message wait,
// its active window, its dialog items, the reads and the few changes allowed across
// processes, and what stays refused.
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/Kernel.h"
#include "platform/user/User.h"

namespace {

// Starts a second program for each test and works its windows from outside, through handles found
// by class, title or control id. The handles are looked up only after WaitForInputIdle, since the
// windows need not exist before that. Posted messages take effect in the child at its own pace, so
// their results are waited for and not checked at once. The destructor ends the child even when a
// failed ASSERT leaves the test early.
struct Child {
    PROCESS_INFORMATION info{};
    // A constructor cannot use ASSERT, which returns a value-less result. After a failed start the
    // handles stay null, and the destructor skips them.
    Child() { EXPECT_TRUE(CreateProcessVector(DEZODU_WINDOW_CHILD, {}, nullptr, &info)); }
    ~Child() {
        if (info.hProcess != nullptr) {
            TerminateProcess(info.hProcess, 1);
            CloseHandle(info.hProcess);
        }
        if (info.hThread != nullptr) CloseHandle(info.hThread);
    }
};

// Waits (up to a guard) until `done` holds, keeping this thread's queue served.
template <typename F>
bool WaitUntil(F done) {
    // Each round sleeps up to 10 ms, so the guard is about 30 seconds. Arriving input ends a round
    // early and shortens it.
    for (int i = 0; i < 3000; ++i) {
        if (done()) return true;
        MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, 0);
    }
    return done();
}

std::wstring Title(HWND hwnd) {
    wchar_t text[64] = {};
    GetWindowTextW(hwnd, text, 64);
    return text;
}

TEST(ForeignChildWindow, ActiveWindowAndDialogItemsOfAStartedChild) {
    Child child;
    ASSERT_EQ(WaitForInputIdle(child.info.hProcess, 30000), 0u);
    GUITHREADINFO gui{};
    // The call checks the structure's size, so it must be filled in beforehand.
    gui.cbSize = sizeof gui;
    ASSERT_TRUE(GetGUIThreadInfo(child.info.dwThreadId, &gui));
    HWND main = gui.hwndActive;
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main, FindWindowW(L"DezoduChildMain", L"Child main"));
    EXPECT_EQ(GetParent(main), nullptr);
    EXPECT_NE(GetWindowLongW(main, GWL_STYLE) & WS_SYSMENU, 0);
    EXPECT_TRUE(IsWindowVisible(main));

    HWND start = GetDlgItem(main, 1042);
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(IsWindow(start)) << "a child window of another process is known to its owner";
    EXPECT_EQ(GetParent(start), main);
    EXPECT_EQ(GetWindowLongPtrW(start, GWLP_ID), 1042);
    EXPECT_EQ(GetDlgItem(main, 1043), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CONTROL_ID_NOT_FOUND);
    EXPECT_FALSE(IsWindowEnabled(start));

    // Asks the child to enable its button, which starts out disabled. The click that follows must
    // wait for this.
    ASSERT_TRUE(PostMessageW(main, WM_USER + 1, 0, 0));
    ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(start) != FALSE; }));
    ASSERT_TRUE(PostMessageW(start, BM_CLICK, 0, 0));
    EXPECT_TRUE(WaitUntil([&] { return Title(main) == L"clicked 1042"; }));

    // ShowWindow returns whether the window was visible before, so TRUE is expected when hiding
    // it.
    EXPECT_TRUE(ShowWindow(main, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(main));
    HWND owner = FindWindowW(L"DezoduChildMain", L"Child owner");
    ASSERT_NE(owner, nullptr);
    EXPECT_TRUE(SetWindowPos(owner, HWND_BOTTOM, 10000, 10000, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE));

    // WM_QUIT ends the child's message loop, and its wParam of 5 comes back as the exit code.
    ASSERT_TRUE(PostMessageW(main, WM_QUIT, 5, 0));
    ASSERT_EQ(WaitForSingleObject(child.info.hProcess, 30000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(child.info.hProcess, &code));
    EXPECT_EQ(code, 5u);
    EXPECT_FALSE(IsWindow(start));
    EXPECT_EQ(GetParent(start), nullptr);
}

TEST(ForeignChildWindow, ChangesBeyondTheAllowedOnesStayRefused) {
    Child child;
    ASSERT_EQ(WaitForInputIdle(child.info.hProcess, 30000), 0u);
    HWND main = FindWindowW(L"DezoduChildMain", L"Child main");
    ASSERT_NE(main, nullptr);
    HWND start = GetDlgItem(main, 1042);
    ASSERT_NE(start, nullptr);
    // Zero can also be a valid former value, so the error code is what proves the refusal.
    EXPECT_EQ(SetWindowLongW(start, GWL_STYLE, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(SetWindowTextW(main, L"renamed"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // EnableWindow returns whether the window was disabled before. On this disabled button a call
    // that worked would return TRUE.
    EXPECT_FALSE(EnableWindow(start, TRUE)) << "only the owner enables its buttons";
    EXPECT_FALSE(IsWindowEnabled(start));
    EXPECT_EQ(SetActiveWindow(main), nullptr);
    EXPECT_FALSE(SetForegroundWindow(main));
    EXPECT_FALSE(DestroyWindow(main));
    EXPECT_EQ(GetWindowLongPtrW(start, GWLP_WNDPROC), 0) << "pointers into the owner's memory stay there";
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(IsWindow(main));
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    EXPECT_FALSE(GetGUIThreadInfo(child.info.dwThreadId + 1000, &gui));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

}  // namespace
