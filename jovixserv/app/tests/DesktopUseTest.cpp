// The real program on a desktop of its own (Xvfb, openbox, trayer), started as scripts/run
// starts it and driven only through the X server: real pointer clicks and keys go wherever
// the server sends them, and what the test checks is what the server shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "testing/Desktop.h"
#include "testing/DezoduSystem.h"
#include "testing/TempDir.h"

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

namespace {

// How many pixels of the tool list's tile of row `row` (50 x 50 pixels, 56 apart from the
// list's top left) stand out from the list's black ground; a tile shown has hundreds.
int CellLit(Desktop& desktop, int listX, int listY, int row) {
    const testing_support::ScreenPicture cell = desktop.Grab(listX + row * 56 + 3, listY + 2, 50, 50);
    int lit = 0;
    for (int y = 0; y < cell.height; ++y)
        for (int x = 0; x < cell.width; ++x) {
            const std::uint32_t p = cell.At(x, y);
            if (((p >> 16) & 0xFF) > 40 || ((p >> 8) & 0xFF) > 40 || (p & 0xFF) > 40) ++lit;
        }
    return lit;
}
bool CellShown(Desktop& desktop, int listX, int listY, int row) { return CellLit(desktop, listX, listY, row) > 200; }

}  // namespace

// The first catalogue request fails: the program says so in its error box, and the tool lists
// are usable (Back and "Get New Tools!", not the connecting entry for good); a click on
// "Get New Tools!" opens the account page (that it also brings the catalogue is seen in
// ProgramTest and SkinListServiceTest).
TEST(DesktopUse, AFailedFirstCatalogueLeavesUsableToolLists) {
    testing_support::TempDir dir;
    // The browser: an xdg-open of our own, first in the programs' PATH, notes the pages.
    const std::filesystem::path bin = dir.Path() / "bin";
    const std::filesystem::path opened = dir.Path() / "opened.txt";
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1\" >>'" << opened.string() << "'\n";
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
    ASSERT_EQ(setenv("PATH", (bin.string() + ":" + path).c_str(), 1), 0);

    Desktop desktop;
    ASSERT_TRUE(desktop.Ready()) << "Xvfb, openbox and trayer are needed (scripts/setup installs them)";
    DezoduSystem::Options options;
    options.serviceScript = "fault FetchAccessoryNamesAndDescriptions Server 1 the catalogue is down";
    DezoduSystem system(desktop, options);
    ASSERT_TRUE(system.Start()) << system.Report();
    const auto error = desktop.ManagedWindow(system.DezoduPid(), "ERROR");
    ASSERT_TRUE(error) << system.Report();
    desktop.Click(error->CentreX(), error->y + error->height - 20);  // its OK button
    ASSERT_TRUE(Desktop::WaitFor([&] { return !desktop.FindManagedWindow(system.DezoduPid(), "ERROR"); }))
        << system.Report();

    const auto main = desktop.ManagedWindow(system.DezoduPid(), "Dezodu");
    ASSERT_TRUE(main) << system.Report();
    // The tool area: the category menu's icons stand 56 pixels apart from (70, 10) in it.
    const int listX = main->x + 36;
    const int listY = main->y + 36;
    // Once the category menu shows, the accessories' icon (the third).
    ASSERT_TRUE(Desktop::WaitFor([&] { return CellLit(desktop, listX + 70 + 2 * 56, listY + 10, 0) > 200; }))
        << system.Report();
    desktop.Click(listX + 70 + 2 * 56 + 28, listY + 10 + 28);
    // Back and "Get New Tools!" in place of the connecting entry.
    ASSERT_TRUE(Desktop::WaitFor([&] { return CellShown(desktop, listX, listY, 0) && CellShown(desktop, listX, listY, 1); }))
        << "lit pixels of the first two tiles: " << CellLit(desktop, listX, listY, 0) << ", "
        << CellLit(desktop, listX, listY, 1) << "\n" << system.Report();
    // "Get New Tools!": the pointer rests on it until its tooltip is up, then clicks; a click
    // made while the tooltip came up was seen lost now and then, so up to three are made.
    desktop.MoveTo(listX + 56 + 28, listY + 28);
    Desktop::WaitFor([&] { return !desktop.Popups(system.DezoduPid()).empty(); }, 5000);
    bool pageOpened = false;
    for (int click = 0; click < 3 && !pageOpened; ++click) {
        desktop.Click(listX + 56 + 28, listY + 28);
        pageOpened = Desktop::WaitFor([&] { return std::filesystem::exists(opened); }, 10000);
    }
    ASSERT_TRUE(pageOpened) << system.Report();
    std::ifstream pages(opened);
    std::string page;
    std::getline(pages, page);
    EXPECT_EQ(page.rfind(system.ServiceUrl() + "/gui.aspx?login=demo&hash=", 0), 0u) << page;
    system.Quit();
    setenv("PATH", path.c_str(), 1);
}
