// Two presses in quick succession on the same spot: a double click for a window whose class
// asks for them (CS_DBLCLKS), two clicks for one that does not, and a third press is a click
// again. The presses come the way a display backend delivers them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/user/DisplayDriver.h"
#include "platform/user/tests/VisibleWindow.h"

using namespace testing_support;

namespace {

std::vector<UINT> g_seen;  // the button messages the window got, in order

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message >= WM_LBUTTONDOWN && message <= WM_MBUTTONDBLCLK) g_seen.push_back(message);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

const wchar_t* RecordingClass(bool doubleClicks) {
    const wchar_t* name = doubleClicks ? L"DezoduDoubleClicks" : L"DezoduSingleClicks";
    WNDCLASSW wc{};
    wc.style = doubleClicks ? CS_DBLCLKS : 0;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = name;
    RegisterClassW(&wc);
    return name;
}

struct Press {
    POINT at;
    UINT message;  // a press; its release follows
};

TEST(DoubleClick, PressesBecomeDoubleClicksOnlyWhereTheClassAsks) {
    platform::SelectDisplay(platform::MakeHeadlessDisplay(320, 240));
    struct Case {
        const char* what;
        bool classAsks;
        std::vector<Press> presses;
        std::vector<UINT> expected;  // the presses as the window sees them
    };
    const Case cases[] = {
        {"two left presses", true, {{{50, 50}, WM_LBUTTONDOWN}, {{50, 50}, WM_LBUTTONDOWN}},
         {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}},
        {"within the double-click rectangle", true, {{{50, 50}, WM_LBUTTONDOWN}, {{51, 49}, WM_LBUTTONDOWN}},
         {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}},
        {"three presses", true,
         {{{50, 50}, WM_LBUTTONDOWN}, {{50, 50}, WM_LBUTTONDOWN}, {{50, 50}, WM_LBUTTONDOWN}},
         {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN}},
        {"two right presses", true, {{{50, 50}, WM_RBUTTONDOWN}, {{50, 50}, WM_RBUTTONDOWN}},
         {WM_RBUTTONDOWN, WM_RBUTTONDBLCLK}},
        {"a left then a right press", true, {{{50, 50}, WM_LBUTTONDOWN}, {{50, 50}, WM_RBUTTONDOWN}},
         {WM_LBUTTONDOWN, WM_RBUTTONDOWN}},
        {"too far apart", true, {{{50, 50}, WM_LBUTTONDOWN}, {{60, 50}, WM_LBUTTONDOWN}},
         {WM_LBUTTONDOWN, WM_LBUTTONDOWN}},
        {"a class without CS_DBLCLKS", false, {{{50, 50}, WM_LBUTTONDOWN}, {{50, 50}, WM_LBUTTONDOWN}},
         {WM_LBUTTONDOWN, WM_LBUTTONDOWN}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HWND window = CreateWindowExW(0, RecordingClass(c.classAsks), L"clicks", WS_POPUP | WS_VISIBLE, 20, 20, 100,
                                      100, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        PumpPending();
        g_seen.clear();
        for (const Press& press : c.presses) {
            const WPARAM held = press.message == WM_LBUTTONDOWN ? MK_LBUTTON : MK_RBUTTON;
            platform::DeliverMouse(press.at, press.message, held);
            platform::DeliverMouse(press.at, press.message + 1, 0);  // its release
        }
        PumpPending();
        std::vector<UINT> presses;
        for (UINT message : g_seen)
            if (message != WM_LBUTTONUP && message != WM_RBUTTONUP && message != WM_MBUTTONUP)
                presses.push_back(message);
        EXPECT_EQ(presses, c.expected);
        DestroyWindow(window);
    }
}

}  // namespace
