// The notification-area icon over the headless notification area: the calls it makes,
// texts cut to their fields, balloons, hiding, a restart of the area while the icon is
// shown and while it is hidden, the double click, and the end of its owner.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "jovixserv/skin/TrayNotifyIcon.h"
#include "platform/shell/NotificationArea.h"
#include "platform/user/DisplayDriver.h"

namespace {

// The tests pass the neighbouring value 129 where they need an id that is not this icon's.
constexpr UINT kIconId = 128;
constexpr UINT kMenuId = 500;  // the test's menu resource: a popup whose first item is kFirstCommand
constexpr UINT kFirstCommand = 32771;
constexpr UINT kCallback = WM_APP + 10;

const MENUITEMTEMPLATE kTrayItems[] = {
    {MF_STRING, kFirstCommand, L"&Open", nullptr, 0},
    {MF_SEPARATOR, 0, nullptr, nullptr, 0},
    {MF_STRING, kFirstCommand + 1, L"E&xit", nullptr, 0},
};
const MENUITEMTEMPLATE kTrayBar[] = {{MF_POPUP, 0, L"Tray", kTrayItems, 3}};
const MENUTEMPLATE kTrayMenu = {kTrayBar, 1};
const platform::MenuTable kMenus{{static_cast<WORD>(kMenuId), &kTrayMenu}};

// Dispatches what is queued and returns without waiting. The cap of 10000 ends the loop even if
// handling a message keeps queueing another.
void Pump() {
    MSG msg;
    for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The owner: passes the callback message to the icon and counts commands.
class Owner : public CWnd {
public:
    CTrayNotifyIcon* icon = nullptr;
    std::vector<UINT> commands;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // The icon's result becomes the window's answer. Without an icon the message falls through
        // to CWnd like any other.
        if (message == kCallback && icon != nullptr) return icon->OnTrayNotification(wParam, lParam);
        // The low word of wParam is the command id. The message is recorded and still goes on to
        // CWnd.
        if (message == WM_COMMAND) commands.push_back(LOWORD(wParam));
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class TrayNotifyIconTest : public ::testing::Test {
protected:
    // The headless display has to be selected before the window is made. The call record is
    // cleared last, so a test counts only the calls it causes itself.
    void SetUp() override {
        platform::SelectDisplay(platform::MakeHeadlessDisplay(640, 480));
        ASSERT_TRUE(owner.CreateEx(0, nullptr, L"Doviv", WS_POPUP, RECT{0, 0, 100, 100}, nullptr, 0));
        owner.icon = &icon;
        platform::ClearNotifyIconCalls();
    }

    // The defaults give an information balloon (type 2) with sound, so a test names only the
    // arguments it is about.
    bool Create(const char* tip = "Dezodu", const char* balloon = "Hello", const char* title = "Title",
                UINT type = 2, bool noSound = false) {
        return icon.Create(&owner, kIconId, tip, balloon, title, 5000, type, nullptr, kCallback, kMenuId, noSound);
    }

    Owner owner;
    // Declared after the owner and so destroyed before it: the icon can still reach the owner
    // object while it is taken down.
    CTrayNotifyIcon icon;
};

TEST_F(TrayNotifyIconTest, CreateAddsTheIconAndSetsItsVersion) {
    ASSERT_TRUE(Create());
    const auto calls = platform::NotifyIconCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].message, NIM_ADD);
    EXPECT_EQ(calls[0].size, NOTIFYICONDATAA_FULL_SIZE);
    EXPECT_EQ(calls[0].hwnd, owner.GetSafeHwnd());
    EXPECT_EQ(calls[0].id, kIconId);
    EXPECT_EQ(calls[0].flags, NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO);
    EXPECT_EQ(calls[0].callback, kCallback);
    EXPECT_EQ(calls[0].tip, "Dezodu");
    EXPECT_EQ(calls[0].info, "Hello");
    EXPECT_EQ(calls[0].infoTitle, "Title");
    EXPECT_EQ(calls[0].infoFlags, NIIF_INFO);
    // Timeout and version share one field of the notification data: in the add it holds the 5000
    // ms passed by Create, in the second call the version number.
    EXPECT_EQ(calls[0].timeoutOrVersion, 5000u);
    EXPECT_EQ(calls[1].message, NIM_SETVERSION);
    EXPECT_EQ(calls[1].timeoutOrVersion, NOTIFYICON_VERSION);
    EXPECT_TRUE(calls[1].result);
    EXPECT_EQ(icon.GetBalloonText(), "Hello");
    // Create has also left a hook on the owner, attached to the owner's own window.
    EXPECT_EQ(CHookWnd::FirstHook(owner)->GetHwnd(), owner.GetSafeHwnd());
    EXPECT_FALSE(Create()) << "a second create on a created icon";
}

TEST_F(TrayNotifyIconTest, TextsAreCutToTheirFields) {
    // Each text is longer than its field. The fields hold 128, 256 and 64 characters with the
    // terminator, so 127, 255 and 63 characters remain.
    const std::string tip(200, 't');
    const std::string balloon(300, 'b');
    const std::string title(100, 'h');
    ASSERT_TRUE(Create(tip.c_str(), balloon.c_str(), title.c_str()));
    EXPECT_EQ(std::string(icon.Data().szTip), std::string(127, 't'));
    EXPECT_EQ(icon.GetBalloonText(), std::string(255, 'b'));
    EXPECT_EQ(std::string(icon.Data().szInfoTitle), std::string(63, 'h'));
    // The cut must show in what the area received as well as in the icon's own data.
    const auto shown = platform::NotifyIcons();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].tip, std::string(127, 't'));
    EXPECT_EQ(shown[0].balloon, std::string(255, 'b'));
}

TEST_F(TrayNotifyIconTest, BalloonTypes) {
    ASSERT_TRUE(Create());
    struct Case {
        UINT type;
        bool noSound;
        DWORD flags;
    };
    // Types 0 to 2 choose warning, error and information. Type 3 and the unlisted 9 both give no
    // symbol, and noSound adds its flag whatever the type. Type 4 comes last, so the check of
    // hIcon after the loop reads the state it left.
    const Case cases[] = {{0, false, NIIF_WARNING}, {1, false, NIIF_ERROR}, {2, true, NIIF_INFO | NIIF_NOSOUND},
                          {3, false, NIIF_NONE},    {9, false, NIIF_NONE},  {9, true, NIIF_NONE | NIIF_NOSOUND},
                          {4, false, NIIF_USER}};
    HICON user = reinterpret_cast<HICON>(0x1234);
    for (const auto& c : cases) {
        ASSERT_TRUE(icon.SetBalloonText("Saved", "Dezodu", c.type, 3000, user, c.noSound));
        // The record is not cleared between cases, so the call just made is the last one.
        const auto call = platform::NotifyIconCalls().back();
        EXPECT_EQ(call.message, NIM_MODIFY);
        EXPECT_EQ(call.flags, NIF_INFO);
        EXPECT_EQ(call.infoFlags, c.flags) << "type " << c.type;
    }
    EXPECT_EQ(icon.Data().hIcon, user) << "type 4 makes the given icon the icon";
    // Once the icon is removed, a balloon is refused and the refused text is not kept: "x" must
    // not come back from GetBalloonText.
    icon.RemoveIcon();
    EXPECT_FALSE(icon.SetBalloonText("x", "y", 2, 1, nullptr, false));
    EXPECT_EQ(icon.GetBalloonText(), "");
}

TEST_F(TrayNotifyIconTest, HideAndShowCallTable) {
    ASSERT_TRUE(Create());
    struct Step {
        bool hide;
        bool useState;
        DWORD message;
        DWORD size;
        UINT flags;
    };
    // The steps build on each other, each show undoing the hide before it. Hiding by state
    // modifies the entry with the full structure size. Hiding by deletion takes the entry out, and
    // showing it again adds it with the short size and without NIF_INFO, so the old balloon is not
    // requested again.
    const Step steps[] = {
        {true, true, NIM_MODIFY, NOTIFYICONDATAA_FULL_SIZE, NIF_STATE},
        {false, true, NIM_MODIFY, NOTIFYICONDATAA_FULL_SIZE, NIF_STATE},
        {true, false, NIM_DELETE, NOTIFYICONDATAA_V1_SIZE, 0},
        {false, false, NIM_ADD, NOTIFYICONDATAA_V1_SIZE, NIF_MESSAGE | NIF_ICON | NIF_TIP},
    };
    for (const auto& step : steps) {
        // Cleared for each step, so that calls[0] is the first call this step made.
        platform::ClearNotifyIconCalls();
        if (step.hide) {
            icon.Hide(step.useState);
            icon.Hide(step.useState);  // nothing when hidden already
        } else {
            icon.Show(step.useState);
            icon.Show(step.useState);
        }
        const auto calls = platform::NotifyIconCalls();
        // Only the first call is compared, since adding the icon again may be followed by others,
        // such as the one that sets the version.
        ASSERT_GE(calls.size(), 1u);
        EXPECT_EQ(calls[0].message, step.message);
        EXPECT_EQ(calls[0].size, step.size);
        EXPECT_EQ(calls[0].flags, step.flags);
        EXPECT_TRUE(calls[0].result);
        EXPECT_EQ(icon.IsHidden(), step.hide);
    }
    const auto shown = platform::NotifyIcons();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].version, NOTIFYICON_VERSION) << "added again with its version";
}

TEST_F(TrayNotifyIconTest, RestartBringsTheShownIconBackInItsForm) {
    ASSERT_TRUE(Create());
    // The restart empties the area at once. The icon returns only when Pump dispatches the
    // messages that the restart left in the queue.
    platform::RestartNotificationArea();
    EXPECT_TRUE(platform::NotifyIcons().empty());
    Pump();
    auto shown = platform::NotifyIcons();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_FALSE(shown[0].hidden);
    EXPECT_EQ(shown[0].tip, "Dezodu");
    EXPECT_EQ(shown[0].callback, kCallback);
    EXPECT_EQ(shown[0].version, NOTIFYICON_VERSION);
    EXPECT_TRUE(icon.IsCreated());
    EXPECT_FALSE(icon.IsHidden());
    // The double click still runs the first (default) item of the popup menu.
    ASSERT_TRUE(platform::NotifyIconInput(owner, kIconId, WM_LBUTTONDBLCLK));
    // The double click travels through the queue to the owner, on to the icon, and back to the
    // owner as WM_COMMAND.
    Pump();
    ASSERT_EQ(owner.commands.size(), 1u);
    EXPECT_EQ(owner.commands[0], kFirstCommand);
}

TEST_F(TrayNotifyIconTest, RestartWhileHiddenKeepsTheIconAwayUntilShown) {
    // Both passes use the same icon. RemoveIcon at the end of a pass is needed because Create
    // fails on an icon that is already created.
    for (bool useState : {false, true}) {
        SCOPED_TRACE(useState ? "hidden by state" : "hidden by deletion");
        ASSERT_TRUE(Create());
        icon.Hide(useState);
        platform::RestartNotificationArea();
        Pump();
        // The restart must not bring a hidden icon back, whichever way it was hidden.
        EXPECT_TRUE(platform::NotifyIcons().empty());
        // No entry is left to modify after the restart, so even showing by state has to end with
        // an entry in the area, visible and with its version set.
        icon.Show(useState);
        const auto shown = platform::NotifyIcons();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_FALSE(shown[0].hidden);
        EXPECT_EQ(shown[0].version, NOTIFYICON_VERSION);
        icon.RemoveIcon();
        EXPECT_TRUE(platform::NotifyIcons().empty());
    }
}

TEST_F(TrayNotifyIconTest, RightClickShowsThePopupMenu) {
    ASSERT_TRUE(Create());
    SetForegroundWindow(owner);
    ASSERT_TRUE(platform::NotifyIconInput(owner, kIconId, WM_RBUTTONUP));  // comes as WM_CONTEXTMENU
    // Queued behind it: the letter of the third item, which the menu's loop takes.
    platform::DeliverKey(WM_CHAR, L'x', 0);
    // The menu's loop runs inside this dispatch, which is why the key had to be queued beforehand.
    Pump();
    ASSERT_EQ(owner.commands.size(), 1u);
    // The x is the marked letter of "E&xit", so the command is 32771 + 1 = 32772.
    EXPECT_EQ(owner.commands[0], kFirstCommand + 1);
    EXPECT_EQ(GetActiveWindow(), owner.GetSafeHwnd());
}

TEST_F(TrayNotifyIconTest, MessagesForAnotherIdAreNotAnswered) {
    ASSERT_TRUE(Create());
    // wParam carries the icon id and lParam the mouse message. Another id gets 0, and its double
    // click must not run the default command. The icon's own id gets 1 even for a mouse move,
    // which runs nothing.
    EXPECT_EQ(icon.OnTrayNotification(kIconId + 1, WM_LBUTTONDBLCLK), 0);
    EXPECT_EQ(icon.OnTrayNotification(kIconId, WM_MOUSEMOVE), 1);
    Pump();
    EXPECT_TRUE(owner.commands.empty());
}

TEST_F(TrayNotifyIconTest, OwnersEndRemovesTheIcon) {
    ASSERT_TRUE(Create());
    // RemoveIcon is not called here: the end of the window alone must make the icon delete its
    // entry.
    owner.DestroyWindow();
    EXPECT_TRUE(platform::NotifyIcons().empty());
    EXPECT_FALSE(icon.IsCreated());
    EXPECT_EQ(platform::NotifyIconCalls().back().message, NIM_DELETE);
}

TEST_F(TrayNotifyIconTest, MissingMenuFailsTheCreation) {
    // The menu table holds only id 500, so 777 is not found. The failure must come before any call
    // to the area, leaving no entry to take back.
    EXPECT_FALSE(icon.Create(&owner, kIconId, "tip", "", "", 0, 3, nullptr, kCallback, 777, false));
    EXPECT_TRUE(platform::NotifyIconCalls().empty());
}

}  // namespace
