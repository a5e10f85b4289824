// The real program on a desktop of its own (Xvfb, openbox, trayer), driven only through the
// X server: where the tray menu opens, what a modal dialog does to the main window, the
// icon its windows give the window manager, and full screen in the preview.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "jovixserv/app/AppResources.h"
#include "jovixserv/skin/Dib.h"
#include "testing/Desktop.h"
#include "testing/DezoduSystem.h"
#include "testing/TrayMenu.h"

using testing_support::Desktop;
using testing_support::DezoduSystem;
using testing_support::ScreenBox;
using testing_support::TrayMenu;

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

// Windows of `now` that are not in `before`.
std::vector<ScreenBox> NewWindows(const std::vector<ScreenBox>& before, const std::vector<ScreenBox>& now) {
    std::vector<ScreenBox> added;
    for (const ScreenBox& box : now) {
        bool known = false;
        for (const ScreenBox& old : before) known = known || old.window == box.window;
        if (!known) added.push_back(box);
    }
    return added;
}

// A click on the main window while properties (opened from the tray menu) is open does
// nothing: the main window is disabled while a dialog it owns runs. Properties opens over
// the middle of the main window; the Video broadcast button at its bottom right stays in
// sight. Once properties has closed the button opens its dialog, and a second click while
// that dialog is open opens no second one.
TEST(DesktopInput, TheMainWindowTakesNoInputWhileADialogOfItsOwnIsOpen) {
    Desktop desktop;
    ASSERT_TRUE(desktop.Ready()) << "Xvfb, openbox and trayer are needed (scripts/setup installs them)";
    DezoduSystem system(desktop);
    ASSERT_TRUE(system.Start()) << system.Report();
    const pid_t pid = system.DezoduPid();
    const auto main = desktop.ManagedWindow(pid, "Dezodu");
    ASSERT_TRUE(main) << system.Report();
    const auto before = desktop.ManagedWindows(pid);
    // The Video broadcast button: 30 x 22 at (345, 140) of the skin (388 x 168 at its base
    // size), which keeps it at the window's bottom right.
    const int buttonX = main->x + main->width - (388 - 345) + 15;
    const int buttonY = main->y + main->height - (168 - 140) + 11;
    // The new window of ours titled `title`.
    const auto opened = [&](const std::string& title) -> std::optional<ScreenBox> {
        for (const ScreenBox& box : NewWindows(before, desktop.ManagedWindows(pid)))
            if (desktop.Title(box.window) == title) return box;
        return std::nullopt;
    };
    const auto active = [&](const ScreenBox& window) {
        return Desktop::WaitFor([&] { return desktop.ActiveWindow() == window.window; }, 30000);
    };

    TrayMenu menu(desktop, system);
    ASSERT_TRUE(menu.Open()) << system.Report();
    ASSERT_TRUE(menu.Choose("Properties"));
    std::optional<ScreenBox> properties;
    ASSERT_TRUE(Desktop::WaitFor([&] { return (properties = opened("Dezodu")).has_value(); }))
        << "the properties dialog never showed\n" << system.Report();
    ASSERT_FALSE(properties->Contains(buttonX, buttonY)) << "properties covers the Video broadcast button";
    ASSERT_TRUE(active(*properties)) << system.Report();

    // The click on the main window; then properties' Save. The program reads the two in
    // that order, so once properties has gone the first click was handled (or dropped).
    desktop.Click(buttonX, buttonY);
    desktop.Click(properties->x + 224, properties->y + 158);
    ASSERT_TRUE(Desktop::WaitFor([&] { return !desktop.Where(properties->window) || opened("Dezodu broadcast"); }))
        << "properties did not close\n" << system.Report();
    EXPECT_FALSE(opened("Dezodu broadcast")) << "a click on the main window under its dialog opened a dialog";
    ASSERT_FALSE(desktop.Where(properties->window)) << "properties did not close\n" << system.Report();

    // Enabled again: the button opens the broadcast dialog; a second click while it is open
    // opens no second one (Escape, to the dialog, is read after that click).
    desktop.Click(buttonX, buttonY);
    std::optional<ScreenBox> broadcast;
    ASSERT_TRUE(Desktop::WaitFor([&] { return (broadcast = opened("Dezodu broadcast")).has_value(); }))
        << "the Video broadcast button does nothing once properties has closed\n" << system.Report();
    ASSERT_FALSE(broadcast->Contains(buttonX, buttonY)) << "the broadcast dialog covers its button";
    ASSERT_TRUE(active(*broadcast)) << system.Report();
    desktop.Click(buttonX, buttonY);
    // A second dialog would be another window of that title, shown while the first is open.
    const auto second = [&] {
        for (const ScreenBox& box : NewWindows(before, desktop.ManagedWindows(pid)))
            if (box.window != broadcast->window && desktop.Title(box.window) == "Dezodu broadcast") return true;
        return false;
    };
    EXPECT_FALSE(Desktop::WaitFor(second, 2000)) << "a second broadcast dialog opened";
    desktop.Key("Escape");  // the dialog's Cancel
    ASSERT_TRUE(Desktop::WaitFor([&] { return !desktop.Where(broadcast->window); }))
        << "the broadcast dialog did not close on Escape\n" << system.Report();
    EXPECT_TRUE(system.DezoduRunning()) << system.Report();
}

// Pixels of `a` and `b` that differ in the rectangle.
int Differences(const testing_support::ScreenPicture& a, const testing_support::ScreenPicture& b, int x, int y,
                int width, int height) {
    int count = 0;
    for (int row = y; row < y + height && row < a.height && row < b.height; ++row)
        for (int column = x; column < x + width && column < a.width && column < b.width; ++column)
            count += a.At(column, row) != b.At(column, row) ? 1 : 0;
    return count;
}

// Starts the system and chooses "Show Video" in the tray menu, as a user does to see the
// preview (the library window shows with it).
void StartAndShowVideo(Desktop& desktop, DezoduSystem& system) {
    ASSERT_TRUE(system.Start()) << system.Report();
    TrayMenu menu(desktop, system);
    ASSERT_TRUE(menu.Open()) << system.Report();
    ASSERT_TRUE(menu.Choose("Show Video"));
}

// The program's windows carry its icon (icon 204, 24 x 24) for the window manager and the task
// lists: the main window its own, the preview and the library window, which it owns, the same.
TEST(DesktopInput, TheProgramsWindowsCarryItsIconForTheWindowManager) {
    Desktop desktop;
    ASSERT_TRUE(desktop.Ready()) << "Xvfb, openbox and trayer are needed (scripts/setup installs them)";
    DezoduSystem system(desktop);
    ASSERT_NO_FATAL_FAILURE(StartAndShowVideo(desktop, system));
    const pid_t pid = system.DezoduPid();
    for (const char* title : {"Dezodu", "Dezodu preview", "Dezodu library"}) {
        SCOPED_TRACE(title);
        const auto window = desktop.ManagedWindow(pid, title);
        ASSERT_TRUE(window) << system.Report();
        const std::vector<std::uint32_t> icon = desktop.Cardinals(window->window, "_NET_WM_ICON");
        ASSERT_EQ(icon.size(), 2u + 24u * 24u) << "no icon of 24 x 24 pixels";
        EXPECT_EQ(icon[0], 24u);
        EXPECT_EQ(icon[1], 24u);
        EXPECT_EQ(icon[2 + 12 * 24 + 12] >> 24, 0xFFu) << "the tile's middle is not opaque";
        EXPECT_EQ(icon[2] >> 24, 0u) << "the rounded tile's corner is not see-through";
    }
}

// A real click on the preview's Maximize button shows the video full screen; Escape leaves
// full screen (and does nothing else: the preview stays, at its size), its frame is painted
// again and nothing of the full-screen picture stays on the screen.
TEST(DesktopInput, EscapeLeavesTheFullScreenPreviewAndLeavesTheScreenClean) {
    Desktop desktop;
    ASSERT_TRUE(desktop.Ready()) << "Xvfb, openbox and trayer are needed (scripts/setup installs them)";
    DezoduSystem system(desktop);
    ASSERT_NO_FATAL_FAILURE(StartAndShowVideo(desktop, system));
    const pid_t pid = system.DezoduPid();
    const auto preview = desktop.ManagedWindow(pid, "Dezodu preview");
    ASSERT_TRUE(preview) << system.Report();
    // "Show Video" shows the library window too; once it is up, it takes the activation no more.
    ASSERT_TRUE(desktop.ManagedWindow(pid, "Dezodu library")) << system.Report();
    // The preview is the active window, its frame drawn as such: a click on its title bar,
    // made again while another window of ours that has just shown takes the activation.
    ASSERT_TRUE(Desktop::WaitFor([&] {
        desktop.Click(preview->CentreX(), preview->y + 8);
        return Desktop::WaitFor([&] { return desktop.ActiveWindow() == preview->window; }, 3000);
    })) << system.Report();
    // The screen left of our windows, where nothing of ours is: the root's black.
    const auto emptyBefore = desktop.Grab(0, 520, 400, 200);
    // The frame's artwork, as the preview loads it: the window is a see-through margin wider
    // and taller than that, over the main window.
    CDib frameArtwork;
    ASSERT_TRUE(frameArtwork.LoadFromResource(IDB_PREVIEW));
    const SIZE frame = frameArtwork.GetSize();
    // The frame's artwork is drawn, not the black of a window not painted yet nor the skin's
    // key colour not cut away yet (on a busy machine the artwork comes a moment after the
    // window): the title bar and the left edge, away from the rounded corners, which show
    // what lies below; and it stays so from one look to the next.
    const auto frameDrawn = [&](const testing_support::ScreenPicture& picture) {
        const int width = frame.cx, height = frame.cy;
        if (picture.width < width || picture.height < height) return false;
        const auto artwork = [&](int x, int y) {
            const std::uint32_t colour = picture.At(x, y) & 0xFFFFFFu;
            return colour != 0 && colour != 0xFF00FFu;
        };
        for (int y = 2; y < 16; ++y)
            for (int x = 10; x < width - 90; ++x)
                if (!artwork(x, y)) return false;
        for (int y = 30; y < height - 30; ++y)
            for (int x = 2; x < 10; ++x)
                if (!artwork(x, y)) return false;
        return true;
    };
    testing_support::ScreenPicture frameBefore;
    ASSERT_TRUE(Desktop::WaitFor([&] {
        const auto earlier = frameBefore;
        frameBefore = desktop.Grab(*preview);
        return frameDrawn(frameBefore) && earlier.width == frameBefore.width &&
               Differences(earlier, frameBefore, 0, 0, frame.cx - 80, 18) == 0;
    })) << "the preview's frame was never drawn\n" << system.Report();

    // Maximize, at the top right of its title bar; then Escape.
    desktop.Click(preview->x + preview->width - 41, preview->y + 20);
    ASSERT_TRUE(Desktop::WaitFor([&] { return desktop.CoveredBy(pid); }))
        << "Maximize did not show the video full screen\n" << system.Report();
    desktop.Key("Escape");
    ASSERT_TRUE(Desktop::WaitFor([&] { return !desktop.CoveredBy(pid); }))
        << "Escape did not leave full screen\n" << system.Report();

    const auto after = desktop.Where(preview->window);
    ASSERT_TRUE(after) << "the preview went away with the full screen";
    EXPECT_EQ(after->width, preview->width);
    EXPECT_EQ(after->height, preview->height);
    // The frame is painted again: the title bar, the edges and the bottom, not video. (The
    // title bar's buttons are left out: the one with the focus is drawn lit.)
    testing_support::ScreenPicture frameAfter;
    const auto frameDifferences = [&] {
        const int width = frame.cx, height = frame.cy;
        return Differences(frameBefore, frameAfter, 0, 0, width - 80, 18) +
               Differences(frameBefore, frameAfter, 0, 0, 12, height) +
               Differences(frameBefore, frameAfter, width - 6, 0, 6, height) +
               Differences(frameBefore, frameAfter, 0, height - 12, width, 12);
    };
    const bool clean = Desktop::WaitFor(
        [&] {
            frameAfter = desktop.Grab(*after);
            return frameDifferences() == 0;
        },
        10000);
    if (!clean) {
        frameBefore.Save("preview-before.png");
        frameAfter.Save("preview-after.png");
    }
    EXPECT_TRUE(clean) << frameDifferences()
                       << " pixels of the preview's frame differ (preview-before.png, preview-after.png)";
    const auto emptyAfter = desktop.Grab(0, 520, 400, 200);
    EXPECT_EQ(Differences(emptyBefore, emptyAfter, 0, 0, emptyAfter.width, emptyAfter.height), 0)
        << "the full-screen picture stays on the screen";
    EXPECT_TRUE(system.DezoduRunning()) << system.Report();
}

}  // namespace
