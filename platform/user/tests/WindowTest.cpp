/*
 * Checks the life of a window: the messages that creation and destruction send, what becomes of
 * its handle and posted messages afterwards, and how subclassing, text, classes, the desktop and
 * ending threads behave. Tests use either TestWindow with a handler of their own or a logging
 * class, whose procedure appends window and message to the vector g_log points at. That vector is
 * a local of the test, so g_log is set before the windows are made and cleared once the messages
 * of interest are in. The logging class is registered once per process and unregistered by
 * TextStylesAndClasses, so tests that need it come before that one.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/kernel/Kernel.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/tests/TestWindow.h"

using testing_support::TestWindow;

namespace {

// Null means no logging, so logging windows can also be used by tests that do not look at
// messages.
std::vector<std::pair<HWND, UINT>>* g_log = nullptr;

// Logs a message before handling it, so messages sent from within another appear after it.
// WM_SETTEXT is left out, which keeps text changes out of the sequences compared.
LRESULT CALLBACK LoggingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (g_log != nullptr && message != WM_SETTEXT) g_log->emplace_back(hwnd, message);
    if (message == WM_CREATE) {
        // During WM_CREATE lParam points to the creation data, whose lpCreateParams is the last
        // argument of CreateWindowExW. The value 1 is only a marker here and is never
        // dereferenced; answering -1 makes the creation fail.
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        if (create->lpCreateParams == reinterpret_cast<void*>(1)) return -1;  // refuse creation
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The static initializer registers the class on the first call only, since registering the same
// name again would fail. A failed registration yields null.
const wchar_t* LoggingClass() {
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = LoggingProc;
        wc.lpszClassName = L"LoggingWindow";
        return RegisterClassW(&wc) != 0;
    }();
    return registered ? L"LoggingWindow" : nullptr;
}

// A message-only window gets style 0, any other parent a WS_CHILD window. A param of 1 makes
// LoggingProc refuse the creation.
HWND MakeLogging(HWND parent, void* param = nullptr) {
    return CreateWindowExW(0, LoggingClass(), L"title", parent == HWND_MESSAGE ? 0 : WS_CHILD, 1, 2, 3, 4, parent,
                           nullptr, nullptr, param);
}

}  // namespace

TEST(Window, CreateAndDestroySendTheirMessagesInOrder) {
    std::vector<std::pair<HWND, UINT>> log;
    g_log = &log;
    const HWND parent = MakeLogging(HWND_MESSAGE);
    ASSERT_NE(parent, nullptr);
    const HWND child = MakeLogging(parent);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetParent(child), parent);
    // Drops the creation messages, so the comparison below covers the destruction alone.
    log.clear();
    EXPECT_TRUE(DestroyWindow(parent));
    g_log = nullptr;
    // WM_DESTROY goes from parent to child, WM_NCDESTROY from child to parent, so a parent gets
    // its last message when its children are already gone. Comparing the whole log also rules out
    // extra messages in between.
    const std::vector<std::pair<HWND, UINT>> expected{
        {parent, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY}};
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
}

TEST(Window, CreationRefusedByWmCreateLeavesNoWindow) {
    std::vector<std::pair<HWND, UINT>> log;
    g_log = &log;
    EXPECT_EQ(MakeLogging(HWND_MESSAGE, reinterpret_cast<void*>(1)), nullptr);
    g_log = nullptr;
    // WM_NCCREATE was accepted, so a window already existed when WM_CREATE refused, and it is
    // taken down with the usual two messages. The count is asserted because the lines below index
    // the log, which is also the only source of the handle, as the creation returned null.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].second, WM_NCCREATE);
    EXPECT_EQ(log[1].second, WM_CREATE);
    EXPECT_EQ(log[2].second, WM_DESTROY);
    EXPECT_EQ(log[3].second, WM_NCDESTROY);
    EXPECT_FALSE(IsWindow(log[0].first));
}

TEST(Window, StaleHandleNeverReachesANewerWindow) {
    int oldCalls = 0, newCalls = 0;
    HWND stale;
    {
        TestWindow first([&](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
            if (message == WM_APP) ++oldCalls;
            return 0;
        });
        // Copied out because the window is destroyed at the end of this block. The second window
        // is made right after it, when a reused slot would be most likely to give the same handle.
        stale = first;
    }
    TestWindow second([&](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_APP) ++newCalls;
        return 0;
    });
    EXPECT_NE(stale, second.Get());
    EXPECT_FALSE(IsWindow(stale));
    EXPECT_FALSE(PostMessageW(stale, WM_APP, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(SendMessageW(stale, WM_APP, 0, 0), 0);
    EXPECT_FALSE(DestroyWindow(stale));
    // Empties the whole queue of the thread, so a post that had wrongly got through would be
    // dispatched and counted.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_EQ(oldCalls, 0);
    EXPECT_EQ(newCalls, 0);
}

TEST(Window, PostedMessagesOfADestroyedWindowAreDropped) {
    int calls = 0;
    auto window = std::make_unique<TestWindow>([&](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_APP) ++calls;
        return 0;
    });
    PostMessageW(*window, WM_APP, 0, 0);
    // Destroyed while the message is still queued. The peek must then find nothing, so the message
    // is removed and not just left undelivered.
    window.reset();
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(calls, 0);
}

TEST(Window, OnlyTheOwnerThreadDestroysAWindow) {
    TestWindow window;
    const HWND hwnd = window;
    // Both start with values the test rejects, so it passes only if the thread has written them.
    // The error is read inside the thread because the last error is kept per thread.
    BOOL destroyed = TRUE;
    DWORD error = 0;
    std::thread([&] {
        destroyed = DestroyWindow(hwnd);
        error = GetLastError();
    }).join();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(IsWindow(hwnd));
}

// Finds the procedure it replaced in the window's first extra slot, so the slot must be filled
// before any message arrives. Adding 1000 to the WM_APP result shows that both procedures ran.
LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, 0));
    if (message == WM_APP) return 1000 + CallWindowProcW(previous, hwnd, message, wParam, lParam);
    return CallWindowProcW(previous, hwnd, message, wParam, lParam);
}

TEST(Window, SubclassingThroughTheWindowProcedureAndExtraBytes) {
    TestWindow window([](HWND, UINT message, WPARAM, LPARAM) -> LRESULT { return message == WM_APP ? 7 : 0; });
    const LONG_PTR original = SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc));
    ASSERT_NE(original, 0);
    EXPECT_EQ(SetWindowLongPtrW(window, 0, original), 0);  // first extra slot, 0 before
    EXPECT_EQ(SendMessageW(window, WM_APP, 0, 0), 1007);
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(SubclassProc));
    // Past the class's extra bytes.
    EXPECT_EQ(GetWindowLongPtrW(window, 2 * static_cast<int>(sizeof(LONG_PTR))), 0);
    // 0 is also a valid slot value, so only the last error tells a bad index from an empty slot.
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
    // Puts the window's own procedure back before TestWindow destroys it.
    SetWindowLongPtrW(window, GWLP_WNDPROC, original);
}

TEST(Window, TextStylesAndClasses) {
    std::vector<std::pair<HWND, UINT>> log;
    const HWND hwnd = MakeLogging(HWND_MESSAGE);
    wchar_t text[16];
    EXPECT_EQ(GetWindowTextW(hwnd, text, 16), 5);
    EXPECT_EQ(std::wstring(text), L"title");
    EXPECT_TRUE(SetWindowTextW(hwnd, L"a much longer title"));
    // The size counts the terminating null: 6 leaves room for 5 characters, so the title is cut to
    // "a muc".
    EXPECT_EQ(GetWindowTextW(hwnd, text, 6), 5);
    EXPECT_EQ(std::wstring(text), L"a muc");
    EXPECT_EQ(GetWindowLongW(hwnd, GWL_STYLE), 0);
    // A class with windows cannot go; an unknown class cannot make windows.
    EXPECT_FALSE(UnregisterClassW(L"loggingwindow", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
    DestroyWindow(hwnd);
    // Class names ignore case, so this spelling and the one above both name the registered class.
    // It succeeds now that the class's last window is destroyed.
    EXPECT_TRUE(UnregisterClassW(L"LOGGINGWINDOW", nullptr));
    EXPECT_EQ(CreateWindowExW(0, L"LoggingWindow", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    // The class is valid here, so the refusal comes from WS_CHILD without a parent.
    EXPECT_EQ(CreateWindowExW(0, testing_support::TestWindowClass(), nullptr, WS_CHILD, 0, 0, 0, 0, nullptr,
                              nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_TLW_WITH_WSCHILD);
}

TEST(Window, DesktopIsAWindowOfNoThread) {
    const HWND desktop = GetDesktopWindow();
    EXPECT_TRUE(IsWindow(desktop));
    EXPECT_EQ(GetDesktopWindow(), desktop);
    EXPECT_EQ(GetWindowThreadProcessId(desktop, nullptr), 0u);
    // With no thread there is no queue to post to.
    EXPECT_FALSE(PostMessageW(desktop, WM_APP, 0, 0));
    TestWindow child({}, desktop);
    ASSERT_NE(child.Get(), nullptr);
    EXPECT_EQ(GetParent(child), desktop);
}

TEST(Window, WindowsOfAThreadThatEndsAreGone) {
    HWND hwnd = nullptr;
    // Made with the plain call, since a TestWindow would destroy its window before the thread
    // ends.
    std::thread([&] {
        hwnd = CreateWindowExW(0, testing_support::TestWindowClass(), nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               nullptr, nullptr);
    }).join();
    // IsWindow is false for null as well, so without this check a failed creation would pass.
    ASSERT_NE(hwnd, nullptr);
    EXPECT_FALSE(IsWindow(hwnd));
}

// A program that ends on WM_QUIT leaves its windows to the end of its thread, which drops
// them without WM_NCDESTROY: the state of the controls among them goes with them. In the
// sanitizer build, LeakSanitizer tells.
TEST(Window, ControlsOfAThreadThatEndsFreeTheirState) {
    platform::RegisterControlClasses();
    InitCommonControls();
    struct Control {
        const wchar_t* className;
        DWORD style;
    };
    // The order matters: the top window is made first, so control i ends up at made[i + 1], and
    // the combo box, fourth here, is made[4] below.
    const Control controls[] = {
        {WC_BUTTONW, BS_PUSHBUTTON},      {WC_STATICW, SS_LEFT},
        {WC_EDITW, ES_AUTOHSCROLL},       {WC_COMBOBOXW, CBS_DROPDOWN},
        {WC_LISTVIEWW, LVS_REPORT},       {WC_HEADERW, 0},
        {WC_TABCONTROLW, 0},              {STATUSCLASSNAMEW, 0},
    };
    std::vector<HWND> made;
    std::thread([&] {
        HWND top = CreateWindowExW(0, testing_support::TestWindowClass(), L"top", WS_POPUP | WS_VISIBLE, 0, 0, 400,
                                   300, nullptr, nullptr, nullptr, nullptr);
        made.push_back(top);
        for (const Control& c : controls) {
            made.push_back(CreateWindowExW(0, c.className, L"text", WS_CHILD | WS_VISIBLE | c.style, 0, 0, 200, 100,
                                           top, nullptr, nullptr, nullptr));
        }
        // A popup owned by the top window and not a child, hence outside the loop.
        made.push_back(CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP, 0, 0, 0, 0, top, nullptr, nullptr,
                                       nullptr));
        SendMessageW(made[4], CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"entry"));
        SendMessageW(made[4], CB_SHOWDROPDOWN, TRUE, 0);  // its popup list too
    }).join();
    // Eight controls, the top window and the tooltip make 10.
    ASSERT_EQ(made.size(), std::size(controls) + 2);
    for (size_t i = 0; i < made.size(); ++i) {
        EXPECT_NE(made[i], nullptr) << i;
        EXPECT_FALSE(IsWindow(made[i])) << i;
    }
#if defined(__SANITIZE_ADDRESS__)
    // Runs after the join, when the thread's windows have been dropped. The recoverable check
    // returns nonzero on a leak and lets the process go on, so the test can report it.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the controls' state outlived their windows";
#endif
}
