// The notification area's table on the headless display: calls, text fields, versions,
// balloons and restarts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/shell/NotificationArea.h"
#include "platform/user/tests/VisibleWindow.h"

using namespace testing_support;

namespace {

// WM_APP starts the range for private messages, at 0x8000, so this is 0x8007. It stays below
// 0xC000, where registered messages such as TaskbarCreated begin, and the two cannot collide.
constexpr UINT kCallback = WM_APP + 7;

struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Gives each test a window whose procedure records the icon callback and the TaskbarCreated
// broadcast, and passes every message on to the default handling. Tests call PumpPending before
// they look at what was received.
class NotificationAreaTest : public ::testing::Test {
protected:
    NotificationAreaTest()
        : window(0, WS_POPUP, RECT{0, 0, 10, 10}, [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
              if (message == kCallback || message == RegisterWindowMessageW(L"TaskbarCreated"))
                  received.push_back({message, wParam, lParam});
              return DefWindowProcW(hwnd, message, wParam, lParam);
          }) {}

    // Fills in the callback and the tip whatever the flags are; the flags tell the call which
    // fields to take. Tests overwrite single fields afterwards.
    NOTIFYICONDATAA Data(UINT id, UINT flags) {
        NOTIFYICONDATAA data{};
        data.cbSize = NOTIFYICONDATAA_FULL_SIZE;
        data.hWnd = window;
        data.uID = id;
        data.uFlags = flags;
        data.uCallbackMessage = kCallback;
        std::strcpy(data.szTip, "tip");
        return data;
    }

    // Declared before the window on purpose: members are destroyed in reverse order, so the list
    // still exists while the window, whose procedure appends to it, goes away.
    std::vector<Received> received;
    VisibleWindow window;
};

TEST_F(NotificationAreaTest, CallTable) {
    struct Case {
        DWORD message;
        UINT id;
        BOOL result;
    };
    // Add twice, change, version, delete, then everything on the missing icon.
    const Case cases[] = {
        {NIM_ADD, 1, TRUE},       {NIM_ADD, 1, FALSE},    {NIM_MODIFY, 1, TRUE},     {NIM_SETVERSION, 1, TRUE},
        {NIM_DELETE, 1, TRUE},    {NIM_MODIFY, 1, FALSE}, {NIM_SETVERSION, 1, FALSE}, {NIM_DELETE, 1, FALSE},
        {NIM_ADD, 2, TRUE},       {NIM_DELETE, 2, TRUE},
    };
    for (const auto& c : cases) {
        NOTIFYICONDATAA data = Data(c.id, NIF_MESSAGE | NIF_TIP);
        data.uVersion = NOTIFYICON_VERSION;
        EXPECT_EQ(Shell_NotifyIconA(c.message, &data), c.result) << "message " << c.message << " id " << c.id;
    }
    // The log keeps refused calls as well as successful ones, so it holds ten records for the ten
    // rows. It has to be empty when the test starts.
    const auto calls = platform::NotifyIconCalls();
    ASSERT_EQ(calls.size(), std::size(cases));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].message, cases[i].message);
        EXPECT_EQ(calls[i].result, cases[i].result);
        EXPECT_EQ(calls[i].hwnd, static_cast<HWND>(window));
    }
    EXPECT_TRUE(platform::NotifyIcons().empty());

    // No icon for a window that does not exist, nor for a size below the first version's.
    NOTIFYICONDATAA data = Data(3, NIF_TIP);
    data.hWnd = reinterpret_cast<HWND>(0x7777);
    EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &data));
    data = Data(3, NIF_TIP);
    data.cbSize = 40;
    EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, &data));
    EXPECT_FALSE(Shell_NotifyIconA(NIM_ADD, nullptr));
}

TEST_F(NotificationAreaTest, TextsStopAtTheirFieldAndTheFirstVersionSize) {
    NOTIFYICONDATAA data = Data(1, NIF_TIP | NIF_INFO);
    // The fields hold 128, 256 and 64 characters, and the last place is kept for the terminator. A
    // field filled to the brim therefore comes back as 127, 255 or 63 characters.
    std::memset(data.szTip, 'x', sizeof data.szTip);  // no terminator at all
    std::memset(data.szInfo, 'y', sizeof data.szInfo);
    std::memset(data.szInfoTitle, 'z', sizeof data.szInfoTitle);
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
    auto icons = platform::NotifyIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].tip, std::string(127, 'x'));
    EXPECT_EQ(icons[0].balloon, std::string(255, 'y'));
    EXPECT_EQ(icons[0].balloonTitle, std::string(63, 'z'));

    // The first version's layout has a 64-character tip and no balloon.
    data.cbSize = NOTIFYICONDATAA_V1_SIZE;
    std::memset(data.szInfo, 'w', 10);
    ASSERT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &data));
    icons = platform::NotifyIcons();
    EXPECT_EQ(icons[0].tip, std::string(63, 'x'));
    EXPECT_EQ(icons[0].balloon, std::string(255, 'y'));
    EXPECT_EQ(platform::NotifyIconCalls().back().info, "");
}

TEST_F(NotificationAreaTest, VersionDecidesTheFormOfMouseMessages) {
    NOTIFYICONDATAA data = Data(5, NIF_MESSAGE | NIF_TIP);
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
    // Sent before any version is set, so the owner gets the plain mouse message.
    ASSERT_TRUE(platform::NotifyIconInput(window, 5, WM_RBUTTONUP));
    data.uVersion = NOTIFYICON_VERSION;
    ASSERT_TRUE(Shell_NotifyIconA(NIM_SETVERSION, &data));
    ASSERT_TRUE(platform::NotifyIconInput(window, 5, WM_RBUTTONUP));
    ASSERT_TRUE(platform::NotifyIconInput(window, 5, WM_LBUTTONUP));
    // An unknown id is refused and sends nothing, which the count of four below confirms.
    EXPECT_FALSE(platform::NotifyIconInput(window, 6, WM_LBUTTONUP));
    PumpPending();
    ASSERT_EQ(received.size(), 4u);
    // The first right click arrives as it is. Under the newer version the second becomes
    // WM_CONTEXTMENU, and the left click is followed by NIN_SELECT: three inputs, four messages.
    // wParam carries the icon's id and lParam the event.
    const LPARAM expected[] = {WM_RBUTTONUP, WM_CONTEXTMENU, WM_LBUTTONUP, NIN_SELECT};
    for (std::size_t i = 0; i < received.size(); ++i) {
        EXPECT_EQ(received[i].message, kCallback);
        EXPECT_EQ(received[i].wParam, 5u);
        EXPECT_EQ(received[i].lParam, expected[i]) << i;
    }
}

TEST_F(NotificationAreaTest, HiddenIconTakesNoInputAndShowsNoBalloon) {
    NOTIFYICONDATAA data = Data(1, NIF_MESSAGE | NIF_STATE);
    data.dwState = NIS_HIDDEN;
    // The mask names the state bits to change and dwState gives their values. Below, a zero state
    // under the same mask is what makes the icon visible again.
    data.dwStateMask = NIS_HIDDEN;
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
    EXPECT_FALSE(platform::NotifyIconInput(window, 1, WM_LBUTTONUP));
    data = Data(1, NIF_INFO);
    std::strcpy(data.szInfo, "hello");
    ASSERT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &data));
    // The change itself succeeds on a hidden icon, but its balloon is dropped, not kept for later.
    EXPECT_EQ(platform::NotifyIcons()[0].balloon, "");
    data = Data(1, NIF_STATE);
    data.dwState = 0;
    data.dwStateMask = NIS_HIDDEN;
    ASSERT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &data));
    EXPECT_TRUE(platform::NotifyIconInput(window, 1, WM_LBUTTONUP));
}

TEST_F(NotificationAreaTest, BalloonReportsToVersionThreeOwners) {
    NOTIFYICONDATAA data = Data(1, NIF_MESSAGE);
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
    data.uVersion = NOTIFYICON_VERSION;
    ASSERT_TRUE(Shell_NotifyIconA(NIM_SETVERSION, &data));
    // NIF_MESSAGE is left out here; the callback set when the icon was added stays in force and
    // receives the balloon's messages.
    data = Data(1, NIF_INFO);
    std::strcpy(data.szInfo, "Recording started");
    std::strcpy(data.szInfoTitle, "Dezodu");
    data.uTimeout = 5000;
    data.dwInfoFlags = NIIF_INFO | NIIF_NOSOUND;
    ASSERT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &data));
    const auto icon = platform::NotifyIcons()[0];
    EXPECT_EQ(icon.balloon, "Recording started");
    EXPECT_EQ(icon.balloonTitle, "Dezodu");
    EXPECT_EQ(icon.balloonFlags, NIIF_INFO | NIIF_NOSOUND);
    // With true the balloon closes as if clicked, which the owner learns as NIN_BALLOONUSERCLICK.
    // The second call finds no balloon, returns false and adds no message.
    EXPECT_TRUE(platform::CloseNotifyIconBalloon(window, 1, true));
    EXPECT_FALSE(platform::CloseNotifyIconBalloon(window, 1, true));
    EXPECT_EQ(platform::NotifyIcons()[0].balloon, "");
    PumpPending();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].lParam, static_cast<LPARAM>(NIN_BALLOONSHOW));
    EXPECT_EQ(received[1].lParam, static_cast<LPARAM>(NIN_BALLOONUSERCLICK));
}

TEST_F(NotificationAreaTest, RestartForgetsIconsAndTellsTopLevelWindows) {
    NOTIFYICONDATAA data = Data(1, NIF_MESSAGE | NIF_TIP);
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
    TestWindow messageOnly;  // not a top-level window: not told
    platform::RestartNotificationArea();
    EXPECT_TRUE(platform::NotifyIcons().empty());
    PumpPending();
    // The fixture's window is told once. The icon is gone by then, and adding it again is up to
    // the owner.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, RegisterWindowMessageW(L"TaskbarCreated"));
    // Registered messages have numbers from 0xC000 up. The same name gives the same number
    // whatever its case and through both the narrow and the wide function.
    EXPECT_GE(received[0].message, 0xC000u);
    EXPECT_EQ(RegisterWindowMessageA("taskbarcreated"), received[0].message);
    EXPECT_NE(RegisterWindowMessageW(L"Other"), received[0].message);
}

// A view that records what it is told.
class RecordingView : public platform::NotificationView {
public:
    // The list belongs to the test, not to the view, and must outlive it.
    explicit RecordingView(std::vector<std::pair<HWND, UINT>>* removed) : m_removed(removed) {}
    const char* Name() const override { return "recording"; }
    void IconChanged(const platform::NotifyIconState&) override {}
    void IconRemoved(HWND hwnd, UINT id) override { m_removed->emplace_back(hwnd, id); }

private:
    std::vector<std::pair<HWND, UINT>>* m_removed;
};

TEST_F(NotificationAreaTest, IconsGoWithTheirWindow) {
    std::vector<std::pair<HWND, UINT>> removed;
    platform::SelectNotificationView(std::make_unique<RecordingView>(&removed));
    VisibleWindow other(0, WS_POPUP, RECT{0, 0, 10, 10});
    NOTIFYICONDATAA data = Data(1, NIF_MESSAGE | NIF_TIP);
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
    data.uID = 2;
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
    // The same id as the first icon, on another window: an icon is identified by window and id
    // together.
    data.hWnd = other;
    data.uID = 1;
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
    // Kept as a plain handle, because the checks below still need its value once the window is
    // destroyed.
    const HWND gone = window;
    DestroyWindow(window);
    const auto icons = platform::NotifyIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].hwnd, static_cast<HWND>(other));
    // The view hears of both icons of the destroyed window, in the order they were added, and not
    // of the other window's icon.
    const std::vector<std::pair<HWND, UINT>> expected = {{gone, 1}, {gone, 2}};
    EXPECT_EQ(removed, expected);
    // Its id cannot be changed or deleted any more; the other window's icon stays usable.
    data.hWnd = gone;
    EXPECT_FALSE(Shell_NotifyIconA(NIM_MODIFY, &data));
    EXPECT_FALSE(platform::NotifyIconInput(gone, 1, WM_LBUTTONUP));
    EXPECT_TRUE(platform::NotifyIconInput(other, 1, WM_LBUTTONUP));
    // Takes the recording view out while the list it points to still exists; left selected, it
    // would write to a dead vector at the next removal.
    platform::SelectNotificationView(nullptr);
}

}  // namespace
