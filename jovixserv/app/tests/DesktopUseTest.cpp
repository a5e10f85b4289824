// The real program on a desktop of its own (Xvfb, openbox, trayer), started as scripts/run
// starts it and driven only through the X server: real pointer clicks and keys go wherever
// the server sends them, and what the test checks is what the server shows.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "jovixserv/app/AppSettings.h"
#include "jovixserv/common/Settings.h"
#include "testing/Desktop.h"
#include "testing/DezoduSystem.h"

using testing_support::Desktop;
using testing_support::DezoduSystem;
using testing_support::ScreenBox;

namespace {

// The tray icon's menu as it opens on a right click: the largest popup of ours (the icon's
// tooltip may show beside it), its rows laid out as the menu lays them out, every item of one
// height and every separator of 9 pixels.
class TrayMenu {
public:
    // The items of the main window's tray menu, top to bottom; "" is a separator.
    static inline const std::vector<std::string> kItems{
        "Maximize", "Minimize", "", "Show Video", "", "", "Get \"Vote for Me\" widget to your clipboard",
        "Get new Tools!", "Watch live Dezodu users", "Properties", "About", "", "Help", "Quit"};

    TrayMenu(Desktop& desktop, DezoduSystem& system) : m_desktop(desktop) {
        icon = desktop.TrayIcon();
        if (!icon) return;
        desktop.Click(icon->CentreX(), icon->CentreY(), 3);
        Desktop::WaitFor(
            [&] {
                for (const ScreenBox& popup : desktop.Popups(system.DezoduPid()))
                    if (popup.height >= 60 && (!box || popup.height > box->height)) box = popup;
                return box.has_value();
            },
            30000);
    }
    bool Open() const { return box.has_value(); }

    // Clicks the item `label` where the menu shows it.
    bool Choose(const std::string& label) {
        if (!box) return false;
        int separators = 0;
        for (const auto& item : kItems) separators += item.empty() ? 1 : 0;
        const int itemHeight = (box->height - 2 - 9 * separators) / static_cast<int>(kItems.size() - separators);
        int top = box->y + 1;
        for (const auto& item : kItems) {
            const int height = item.empty() ? 9 : itemHeight;
            if (item == label) {
                m_desktop.Click(box->x + box->width / 2, top + height / 2);
                return true;
            }
            top += height;
        }
        return false;
    }

    std::optional<ScreenBox> icon;
    std::optional<ScreenBox> box;

private:
    Desktop& m_desktop;
};

TEST(DesktopUse, QuitInTheTrayMenuEndsTheProgram) {
    Desktop desktop;
    ASSERT_TRUE(desktop.Ready()) << "Xvfb, openbox and trayer are needed (scripts/setup installs them)";
    DezoduSystem system(desktop);
    ASSERT_TRUE(system.Start()) << system.Report();
    TrayMenu menu(desktop, system);
    ASSERT_TRUE(menu.Open()) << system.Report();
    ASSERT_TRUE(menu.Choose("Quit"));
    EXPECT_TRUE(Desktop::WaitFor([&] { return !system.DezoduRunning(); }, 60000)) << system.Report();
    EXPECT_EQ(system.Quit(), 0) << system.Report();
}

// A port on this machine where nothing listens.
int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// Video broadcast to a server port where nothing listens: the start fails with the
// encoder's reason, and the button is up again (a second click opens the dialog again
// instead of stopping a broadcast).
TEST(DesktopUse, VideoBroadcastToAClosedPortSaysWhyAndLeavesTheButtonUp) {
    Desktop desktop;
    ASSERT_TRUE(desktop.Ready()) << "Xvfb, openbox and trayer are needed (scripts/setup installs them)";
    DezoduSystem system(desktop);
    ASSERT_TRUE(system.Prepare()) << system.Report();
    const int port = ClosedPort();
    ASSERT_TRUE(RegSetString(kBroadcastHostValue, ("127.0.0.1:" + std::to_string(port)).c_str()));
    ASSERT_TRUE(RegSetString(kBroadcastUsernameValue, "me"));
    ASSERT_TRUE(RegSetString(kBroadcastPasswordValue, "pw"));
    ASSERT_TRUE(RegSetString(kBroadcastChannelValue, "live"));
    ASSERT_TRUE(RegSetString(kBroadcastPasswordRememberValue, "yes"));
    ASSERT_TRUE(system.StartDezodu()) << system.Report();
    const auto main = desktop.ManagedWindow(system.DezoduPid(), "Dezodu");
    ASSERT_TRUE(main.has_value()) << system.Report();
    // The Video broadcast button: 30 x 22 at (345, 140) of the skin (388 x 168 at its base
    // size), which keeps it at the window's bottom right.
    const int buttonX = main->x + main->width - (388 - 345) + 15;
    const int buttonY = main->y + main->height - (168 - 140) + 11;
    // Keys go to the active window: each is sent once the window that should get it is active.
    const auto active = [&](const std::optional<ScreenBox>& window) {
        return window.has_value() &&
               Desktop::WaitFor([&] { return desktop.ActiveWindow() == window->window; }, 30000);
    };
    const auto openDialog = [&] {
        desktop.Click(buttonX, buttonY);
        return desktop.ManagedWindow(system.DezoduPid(), "Dezodu broadcast", 30000);
    };
    const auto dialog = openDialog();
    ASSERT_TRUE(active(dialog)) << system.Report();
    desktop.Key("Return");  // Start, with the stored account
    const std::string reason = "cannot reach 127.0.0.1:" + std::to_string(port) + ": connection refused";
    // The message box comes with the encoder's reason (the log has the text it shows).
    EXPECT_TRUE(Desktop::WaitFor([&] { return system.DezoduLog().find(reason) != std::string::npos; }, 60000))
        << system.Report();
    // The message box: a second window "Dezodu" beside the main window.
    const auto messageBox = [&]() -> std::optional<ScreenBox> {
        for (const ScreenBox& window : desktop.ManagedWindows(system.DezoduPid()))
            if (window.window != main->window && desktop.Title(window.window) == "Dezodu") return window;
        return std::nullopt;
    };
    ASSERT_TRUE(Desktop::WaitFor([&] { return messageBox().has_value(); }, 60000)) << system.Report();
    ASSERT_TRUE(active(messageBox())) << system.Report();
    desktop.Key("Return");  // its OK
    ASSERT_TRUE(Desktop::WaitFor([&] { return !messageBox().has_value(); }, 60000)) << system.Report();
    // The button is up: the next click asks for the account again.
    const auto again = openDialog();
    ASSERT_TRUE(again.has_value()) << system.Report();
    ASSERT_TRUE(active(again)) << system.Report();
    desktop.Key("Escape");
    EXPECT_TRUE(Desktop::WaitFor(
        [&] { return !desktop.FindManagedWindow(system.DezoduPid(), "Dezodu broadcast").has_value(); }, 60000))
        << system.Report();
    TrayMenu menu(desktop, system);
    ASSERT_TRUE(menu.Open()) << system.Report();
    ASSERT_TRUE(menu.Choose("Quit"));
    EXPECT_TRUE(Desktop::WaitFor([&] { return !system.DezoduRunning(); }, 60000)) << system.Report();
    EXPECT_EQ(system.Quit(), 0) << system.Report();
}

}  // namespace
