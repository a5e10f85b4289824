// The real program on a desktop of its own (Xvfb, openbox, trayer), driven only through the
// X server: where the tray menu opens, what a modal dialog does to the main window, and
// full screen in the preview.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "testing/Desktop.h"
#include "testing/DezoduSystem.h"

using testing_support::Desktop;
using testing_support::DezoduSystem;
using testing_support::ScreenBox;

namespace {

// A right click on the tray icon opens the menu at the icon, wherever the pointer was
// before: the menu's nearest corner is within 50 pixels of the click.
TEST(DesktopInput, TheTrayMenuOpensAtTheIcon) {
    Desktop desktop;
    ASSERT_TRUE(desktop.Ready()) << "Xvfb, openbox and trayer are needed (scripts/setup installs them)";
    DezoduSystem system(desktop);
    ASSERT_TRUE(system.Start()) << system.Report();
    const std::optional<ScreenBox> icon = desktop.TrayIcon();
    ASSERT_TRUE(icon.has_value()) << system.Report();
    desktop.Click(icon->CentreX(), icon->CentreY(), 3);
    std::optional<ScreenBox> menu;
    ASSERT_TRUE(Desktop::WaitFor(
        [&] {
            for (const ScreenBox& popup : desktop.Popups(system.DezoduPid()))
                if (popup.height >= 60 && (!menu || popup.height > menu->height)) menu = popup;
            return menu.has_value();
        },
        30000))
        << "no menu opened\n" << system.Report();
    int nearest = 1 << 30;
    for (int x : {menu->x, menu->x + menu->width})
        for (int y : {menu->y, menu->y + menu->height})
            nearest = std::min(nearest, std::max(std::abs(x - icon->CentreX()), std::abs(y - icon->CentreY())));
    EXPECT_LE(nearest, 50) << "the menu opened at " << menu->x << "," << menu->y << " (" << menu->width << " x "
                           << menu->height << "); the icon was clicked at " << icon->CentreX() << ","
                           << icon->CentreY();
    desktop.Key("Escape");
}

}  // namespace
