// Menus from templates and popup menus answered by injected keys and clicks.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/user/tests/VisibleWindow.h"

using namespace testing_support;

namespace {

constexpr UINT kMaximize = 32782;
constexpr UINT kMinimize = 32781;
constexpr UINT kShowVideo = 32786;
constexpr UINT kProperties = 32783;
constexpr UINT kQuit = 32785;

// Separators count as positions, so Maximize sits at 0, Minimize at 1, the first separator at 2,
// Show Video at 3, Properties at 4, the second separator at 5 and Quit at 6. The tests below use
// these positions, so a new entry shifts them.
const MENUITEMTEMPLATE kTrayItems[] = {
    {MF_DEFAULT, kMaximize, L"Ma&ximize", nullptr, 0},
    {0, kMinimize, L"Mi&nimize", nullptr, 0},
    {MF_SEPARATOR, 0, nullptr, nullptr, 0},
    {MF_GRAYED, kShowVideo, L"Show &Video", nullptr, 0},
    {0, kProperties, L"&Properties", nullptr, 0},
    {MF_SEPARATOR, 0, nullptr, nullptr, 0},
    {0, kQuit, L"&Quit", nullptr, 0},
};
// The pointer carries no length, so the 7 has to match the number of entries in kTrayItems.
const MENUITEMTEMPLATE kTrayBar[] = {{MF_POPUP, 0, L"_POPUP_", kTrayItems, 7}};
const MENUTEMPLATE kTrayMenu = {kTrayBar, 1};
// Nothing else names this object, yet SetUp loads menu 197 through LoadMenuW, so its construction
// is what makes the template reachable.
const platform::MenuTable kMenus{{197, &kTrayMenu}};

// Gives each test a fresh headless display, an owner window that records what the menu tells it,
// and the loaded tray menu. TrackPopupMenu returns only when the menu closes, so a test either
// queues its input beforehand or sends it from onTimer while the menu is up.
class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SelectDisplay(platform::MakeHeadlessDisplay(640, 480));
        owner = std::make_unique<VisibleWindow>(0, WS_POPUP | WS_VISIBLE, RECT{0, 0, 300, 200},
                                                [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
                                                    if (message == WM_INITMENUPOPUP) ++initCount;
                                                    if (message == WM_COMMAND) commands.push_back(LOWORD(wParam));
                                                    if (message == WM_TIMER && onTimer) {
                                                        // Killed before the callback runs, so one SetTimer
                                                        // gives exactly one call of onTimer.
                                                        KillTimer(hwnd, wParam);
                                                        onTimer();
                                                        return LRESULT{0};
                                                    }
                                                    return DefWindowProcW(hwnd, message, wParam, lParam);
                                                });
        SetActiveWindow(*owner);
        bar = LoadMenuW(nullptr, MAKEINTRESOURCEW(197));
        ASSERT_NE(bar, nullptr);
        popup = GetSubMenu(bar, 0);
        ASSERT_NE(popup, nullptr);
    }
    // Destroying the bar also destroys its popup, so popup needs no call of its own.
    void TearDown() override { DestroyMenu(bar); }

    static void Keys(std::initializer_list<WPARAM> keys) {
        for (WPARAM key : keys) {
            // The input waits in the queue, so keys delivered before TrackPopupMenu are read once
            // the menu runs.
            platform::DeliverKey(WM_KEYDOWN, key, 0);
            platform::DeliverKey(WM_KEYUP, key, 0);
        }
    }

    int initCount = 0;
    std::vector<WORD> commands;
    std::function<void()> onTimer;
    // Declared after the counters and onTimer and so destroyed before them: messages sent while
    // the window goes away still find live members.
    std::unique_ptr<VisibleWindow> owner;
    HMENU bar = nullptr;
    HMENU popup = nullptr;
};

}  // namespace

TEST_F(MenuTest, TemplateBuildsItemsWithStatesThatCanBeChanged) {
    EXPECT_EQ(GetMenuItemCount(popup), 7);
    EXPECT_EQ(GetMenuItemID(popup, 0), kMaximize);
    EXPECT_EQ(GetMenuItemID(bar, 0), UINT(-1));  // a popup has no id
    EXPECT_EQ(GetMenuDefaultItem(popup, FALSE, 0), kMaximize);
    EXPECT_EQ(GetMenuState(popup, kShowVideo, MF_BYCOMMAND), MF_GRAYED);
    EXPECT_EQ(GetMenuState(popup, 2, MF_BYPOSITION), MF_SEPARATOR);
    wchar_t text[32] = {};
    // The count includes the ampersand and leaves out the terminator: 1 + 10 letters = 11.
    EXPECT_EQ(GetMenuStringW(popup, kProperties, text, 32, MF_BYCOMMAND), 11);
    EXPECT_STREQ(text, L"&Properties");

    EXPECT_EQ(CheckMenuItem(bar, kMinimize, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);  // found through the popup
    // Both calls return the state before the change, so this one, by position, sees the check mark
    // set by id just above.
    EXPECT_EQ(CheckMenuItem(popup, 1, MF_BYPOSITION | MF_UNCHECKED), MF_CHECKED);
    EXPECT_EQ(EnableMenuItem(popup, kShowVideo, MF_BYCOMMAND | MF_ENABLED), static_cast<BOOL>(MF_GRAYED));
    EXPECT_EQ(GetMenuState(popup, kShowVideo, MF_BYCOMMAND), MF_ENABLED);
    EXPECT_EQ(EnableMenuItem(popup, 4242, MF_BYCOMMAND | MF_GRAYED), -1);
    EXPECT_EQ(CheckMenuItem(popup, 4242, MF_CHECKED), DWORD(-1));
    // TRUE makes the 4 a position, which is Properties; the id is read back below.
    EXPECT_TRUE(SetMenuDefaultItem(popup, 4, TRUE));
    EXPECT_EQ(GetMenuDefaultItem(popup, FALSE, 0), kProperties);
    EXPECT_EQ(LoadMenuW(nullptr, MAKEINTRESOURCEW(198)), nullptr);
}

TEST_F(MenuTest, KeysChooseTheHighlightedItemAndSkipSeparators) {
    struct Case {
        std::vector<WPARAM> keys;
        UINT expected;
    };
    // Nothing is highlighted at first, so Down lands on position 0 and Up on the last item. The
    // third Down jumps from 1 over the separator to the grayed item at 3, and the fourth reaches
    // 4.
    const std::vector<Case> cases = {
        {{VK_DOWN, VK_RETURN}, kMaximize},
        {{VK_DOWN, VK_DOWN, VK_RETURN}, kMinimize},
        {{VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, kProperties},  // over the separator, past grayed Show Video
        {{VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN, VK_ESCAPE}, 0},           // Enter on a grayed item does nothing
        {{VK_UP, VK_RETURN}, kQuit},
        {{VK_ESCAPE}, 0},
    };
    for (const Case& c : cases) {
        // All keys are queued before the menu opens. Each case has to end its own menu, or the
        // call would wait on; hence the Escape after Enter on the grayed item.
        for (WPARAM key : c.keys) Keys({key});
        EXPECT_EQ(static_cast<UINT>(TrackPopupMenu(popup, TPM_RETURNCMD, 50, 50, 0, *owner, nullptr)), c.expected);
    }
    EXPECT_EQ(initCount, static_cast<int>(cases.size()));
    // Delivers anything posted to the owner, without which the empty list would prove nothing.
    PumpPending();
    EXPECT_TRUE(commands.empty());  // TPM_RETURNCMD: no WM_COMMAND
}

TEST_F(MenuTest, LetterChoosesItsItemAndPostsTheCommand) {
    // Matches the letter after the ampersand in "&Properties", in lower case too.
    platform::DeliverKey(WM_CHAR, L'p', 0);
    EXPECT_TRUE(TrackPopupMenu(popup, TPM_LEFTBUTTON, 50, 50, 0, *owner, nullptr));
    // The command is posted, not sent, so it reaches the owner's list only when the queue is
    // pumped.
    PumpPending();
    EXPECT_EQ(commands, std::vector<WORD>{kProperties});
}

TEST_F(MenuTest, ClickOnAnItemReturnsItAndAPressOutsideDismisses) {
    RECT item{};
    // Item rectangles exist only while the menu is shown, so the click is worked out inside the
    // timer call. Position 6 is Quit, and the click goes to the middle of its screen rectangle.
    onTimer = [&] {
        ASSERT_TRUE(GetMenuItemRect(*owner, popup, 6, &item));
        const POINT p{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
        platform::DeliverMouse(p, WM_MOUSEMOVE, 0);
        platform::DeliverMouse(p, WM_LBUTTONDOWN, MK_LBUTTON);
        platform::DeliverMouse(p, WM_LBUTTONUP, 0);
    };
    SetTimer(*owner, 1, 10, nullptr);
    EXPECT_EQ(static_cast<UINT>(TrackPopupMenuEx(popup, TPM_RETURNCMD, 100, 100, *owner, nullptr)), kQuit);
    EXPECT_GE(item.top, 100);
    EXPECT_GE(item.left, 100);

    onTimer = [] {
        // This point is on the 640 by 480 screen but away from the menu opened at 100, 100, so the
        // press closes it without a choice and the call returns 0.
        platform::DeliverMouse(POINT{600, 450}, WM_LBUTTONDOWN, MK_LBUTTON);
        platform::DeliverMouse(POINT{600, 450}, WM_LBUTTONUP, 0);
    };
    SetTimer(*owner, 1, 10, nullptr);
    EXPECT_EQ(TrackPopupMenuEx(popup, TPM_RETURNCMD, 100, 100, *owner, nullptr), 0);
    EXPECT_FALSE(GetMenuItemRect(*owner, popup, 0, &item));  // closed
}

TEST_F(MenuTest, MenuNearTheScreenEdgeStaysOnTheScreen) {
    RECT item{};
    onTimer = [&] {
        GetMenuItemRect(*owner, popup, 6, &item);
        Keys({VK_ESCAPE});
    };
    SetTimer(*owner, 1, 10, nullptr);
    // Only 10 pixels remain to the right and below this point, so the menu has to be moved to fit.
    TrackPopupMenu(popup, TPM_RETURNCMD, 630, 470, 0, *owner, nullptr);
    EXPECT_LE(item.right, 640);
    EXPECT_LE(item.bottom, 480);
    // The zeroed rectangle would pass both upper limits; this shows that it was really filled in
    // while the menu was open.
    EXPECT_GT(item.bottom, 0);
}

TEST_F(MenuTest, BuiltMenusAndStaleHandles) {
    HMENU menu = CreatePopupMenu();
    EXPECT_TRUE(AppendMenuW(menu, MF_STRING, 7, L"&Seven"));
    EXPECT_TRUE(AppendMenuW(menu, MF_SEPARATOR, 0, nullptr));
    EXPECT_TRUE(AppendMenuW(menu, MF_STRING | MF_CHECKED, 8, L"Eight"));
    EXPECT_EQ(GetMenuItemCount(menu), 3);
    EXPECT_EQ(GetMenuState(menu, 8, MF_BYCOMMAND), MF_CHECKED);
    // A menu cannot be its own submenu: that would make a cycle for any code that walks down the
    // submenus.
    EXPECT_FALSE(AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(menu), L"self"));
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_FALSE(IsMenu(menu));
    // From here on the handle is stale, and each call has to report failure instead of reaching
    // the destroyed menu.
    EXPECT_FALSE(DestroyMenu(menu));
    EXPECT_EQ(GetMenuItemCount(menu), -1);
    EXPECT_FALSE(TrackPopupMenu(menu, 0, 0, 0, 0, *owner, nullptr));
    EXPECT_FALSE(IsMenu(reinterpret_cast<HMENU>(0x1234)));
}
