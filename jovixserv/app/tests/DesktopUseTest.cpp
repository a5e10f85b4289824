// The real program on a desktop of its own (Xvfb, openbox, trayer), started as scripts/run
// starts it and driven only through the X server: real pointer clicks and keys go wherever
// the server sends them, and what the test checks is what the server shows.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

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

}  // namespace
