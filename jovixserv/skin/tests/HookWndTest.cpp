// The window hook chain: order, each hook once, unhooking in any order, a subclass
// installed over the chain, and the end of the window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jovixserv/skin/HookWnd.h"
#include "platform/user/tests/TestWindow.h"

using namespace testing_support;

namespace {

// A message in the application's private range, which the system does not send by itself, so the
// log holds only what a test has sent.
constexpr UINT kProbe = WM_APP + 1;

std::vector<std::string>* g_log = nullptr;

// Records each probe it sees, then may unhook itself, and last either handles the message or
// passes it on. FALSE hands it to the next hook or the window; TRUE ends the chain with *result as
// the answer.
class LoggingHook : public CHookWnd {
public:
    // The flag behind `deleted` is written by the destructor, so it must outlive the hook.
    LoggingHook(std::string name, int autoDelete = 0, bool* deleted = nullptr)
        : CHookWnd(autoDelete), m_name(std::move(name)), m_deleted(deleted) {}
    ~LoggingHook() override {
        if (m_deleted != nullptr) *m_deleted = true;
    }
    BOOL WindowProc(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT* result) override {
        if (message != kProbe) return FALSE;
        g_log->push_back(m_name);
        if (unhookSelf) UnhookWindow();
        if (wParam == handleAt) {
            *result = 42;
            return TRUE;
        }
        return FALSE;
    }
    void OnUnhook(HWND) override { ++unhooks; }

    bool unhookSelf = false;
    // Probe sends 1000 by default, so the initial 0 matches nothing until a test sets both values.
    WPARAM handleAt = 0;  // a probe with this wParam is handled here
    int unhooks = 0;

private:
    std::string m_name;
    bool* m_deleted;
};

class HookWndTest : public ::testing::Test {
protected:
    HookWndTest()
        : window([this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
              if (message == kProbe) {
                  log.push_back("base");
                  return 7;
              }
              return DefWindowProcW(hwnd, message, wParam, lParam);
          }) {
        g_log = &log;
        // Taken before any hook is installed, to tell later whether the window has its own
        // procedure back.
        baseProc = GetWindowLongPtrW(window, GWLP_WNDPROC);
    }
    ~HookWndTest() override { g_log = nullptr; }

    // Starts from an empty log and returns a copy, so each call shows the path of one message
    // only.
    std::vector<std::string> Probe(WPARAM wParam = 1000, LRESULT* result = nullptr) {
        log.clear();
        const LRESULT r = SendMessageW(window, kProbe, wParam, 0);
        if (result != nullptr) *result = r;
        return log;
    }

    using Log = std::vector<std::string>;
    // Declared before the window, so it is built first and outlives the procedure that writes to
    // it.
    Log log;
    TestWindow window;
    LONG_PTR baseProc = 0;
};

TEST_F(HookWndTest, NewestHookFirstThenOlderThenBase) {
    LoggingHook older("older");
    LoggingHook newer("newer");
    ASSERT_TRUE(older.HookWindow(window));
    ASSERT_TRUE(newer.HookWindow(window));
    EXPECT_FALSE(newer.HookWindow(window));  // already on a window
    EXPECT_EQ(CHookWnd::FirstHook(window), &newer);
    LRESULT result = 0;
    EXPECT_EQ(Probe(1000, &result), (Log{"newer", "older", "base"}));
    EXPECT_EQ(result, 7);

    older.handleAt = 1;
    // The newer hook sees the message first but passes it on; the older one handles it, so the
    // window's own procedure is not reached and 42 replaces its 7.
    EXPECT_EQ(Probe(1, &result), (Log{"newer", "older"}));
    EXPECT_EQ(result, 42);
    newer.handleAt = 2;
    EXPECT_EQ(Probe(2, &result), (Log{"newer"}));
    EXPECT_EQ(result, 42);
}

TEST_F(HookWndTest, UnhookingInAnyOrder) {
    LoggingHook older("older");
    LoggingHook newer("newer");
    ASSERT_TRUE(older.HookWindow(window));
    ASSERT_TRUE(newer.HookWindow(window));
    const LONG_PTR hooked = GetWindowLongPtrW(window, GWLP_WNDPROC);
    EXPECT_NE(hooked, baseProc);

    EXPECT_EQ(older.UnhookWindow(), static_cast<HWND>(window));
    // A second call finds nothing to undo: it returns null and OnUnhook is not called again.
    EXPECT_EQ(older.UnhookWindow(), nullptr);
    EXPECT_EQ(older.unhooks, 1);
    // The hook procedure stays on the window while a hook is left; only the last one to go
    // restores the original and removes the property.
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_WNDPROC), hooked);
    EXPECT_EQ(Probe(), (Log{"newer", "base"}));

    EXPECT_EQ(newer.UnhookWindow(), static_cast<HWND>(window));
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_WNDPROC), baseProc);
    EXPECT_EQ(GetPropW(window, L"FirstHookWnd"), nullptr);
    EXPECT_EQ(Probe(), (Log{"base"}));

    // Unhooking the newest of three leaves the older two in order.
    LoggingHook a("a"), b("b"), c("c");
    ASSERT_TRUE(a.HookWindow(window));
    ASSERT_TRUE(b.HookWindow(window));
    ASSERT_TRUE(c.HookWindow(window));
    c.UnhookWindow();
    EXPECT_EQ(CHookWnd::FirstHook(window), &b);
    EXPECT_EQ(Probe(), (Log{"b", "a", "base"}));
}

TEST_F(HookWndTest, HookThatUnhooksItselfPassesTheMessageOnOnce) {
    LoggingHook older("older");
    auto* newer = new LoggingHook("newer");
    ASSERT_TRUE(older.HookWindow(window));
    ASSERT_TRUE(newer->HookWindow(window));
    newer->unhookSelf = true;
    // The hook leaves the chain in the middle of its own call, yet the older hook and the window
    // still get the message, once each.
    EXPECT_EQ(Probe(), (Log{"newer", "older", "base"}));
    // Created without auto-delete, so unhooking left it alive and the test has to free it.
    delete newer;
    EXPECT_EQ(Probe(), (Log{"older", "base"}));

    // The older one unhooks itself under a newer one: nobody sees the message twice.
    LoggingHook top("top");
    ASSERT_TRUE(top.HookWindow(window));
    older.unhookSelf = true;
    EXPECT_EQ(Probe(), (Log{"top", "older", "base"}));
    EXPECT_EQ(Probe(), (Log{"top", "base"}));
}

// A subclass of someone else's, installed over the hook procedure and chaining to it.
WNDPROC g_under = nullptr;
// Passes every message on through g_under, which must hold the procedure it replaced before a
// probe is sent.
LRESULT CALLBACK OuterProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kProbe && g_log != nullptr) g_log->push_back("outer");
    return CallWindowProcW(g_under, hwnd, message, wParam, lParam);
}

TEST_F(HookWndTest, SubclassAboveTheChainIsNeverOverwritten) {
    LoggingHook first("first");
    ASSERT_TRUE(first.HookWindow(window));
    g_under = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&OuterProc)));
    EXPECT_EQ(Probe(), (Log{"outer", "first", "base"}));

    first.UnhookWindow();
    // Putting the base procedure back here would cut the subclass out. The hook procedure stays
    // underneath with no hooks and forwards to the base.
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&OuterProc));
    EXPECT_EQ(Probe(), (Log{"outer", "base"}));

    // A new hook joins the chain under the subclass and sees each message once.
    LoggingHook second("second");
    ASSERT_TRUE(second.HookWindow(window));
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&OuterProc));
    EXPECT_EQ(Probe(), (Log{"outer", "second", "base"}));
    second.UnhookWindow();
    // Takes the subclass off again, so OuterProc is not called while the fixture destroys the
    // window.
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_under));
}

TEST_F(HookWndTest, DestroyingTheWindowUnhooksEveryHookAndDeletesAutoDeleteOnes) {
    bool autoDeleted = false;
    bool keptDeleted = false;
    LoggingHook kept("kept", 0, &keptDeleted);
    // Must be on the heap, since the end of the window deletes it; the pointer is not to be used
    // after DestroyWindow. The hook on the stack passes 0 and is only unhooked.
    auto* owned = new LoggingHook("owned", 1, &autoDeleted);
    ASSERT_TRUE(kept.HookWindow(window));
    ASSERT_TRUE(owned->HookWindow(window));
    DestroyWindow(window);
    EXPECT_TRUE(autoDeleted);
    EXPECT_FALSE(keptDeleted);
    EXPECT_FALSE(kept.IsHooked());
    EXPECT_EQ(kept.unhooks, 1);
    // The handle no longer names a window, so hooking it is refused.
    EXPECT_FALSE(kept.HookWindow(window));
}

TEST_F(HookWndTest, NoWindowNoHook) {
    LoggingHook hook("hook");
    // The casts pick the overload, as a bare nullptr would fit both the handle and the CWnd
    // pointer.
    EXPECT_FALSE(hook.HookWindow(static_cast<HWND>(nullptr)));
    EXPECT_FALSE(hook.HookWindow(static_cast<CWnd*>(nullptr)));
    EXPECT_EQ(hook.UnhookWindow(), nullptr);
}

}  // namespace
