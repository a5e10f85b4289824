/*
 * Opens the tray menu with a right click and picks items by computed position, since only the
 * popup's outer box is known. The constructor fills icon and box, and Choose turns a label into a
 * row offset from Items(), so that list must match the real menu's order and separators.
 */
#include "testing/TrayMenu.h"

#include "testing/DezoduSystem.h"

namespace testing_support {

const std::vector<std::string>& TrayMenu::Items() {
    static const std::vector<std::string> items{
        "Maximize", "Minimize", "", "Show Video", "", "", "Get \"Vote for Me\" widget to your clipboard",
        "Get new Tools!", "Watch live Dezodu users", "Properties", "About", "", "Help", "Quit"};
    return items;
}

TrayMenu::TrayMenu(Desktop& desktop, DezoduSystem& system) : m_desktop(desktop) {
    icon = desktop.TrayIcon();
    if (!icon) return;
    desktop.Click(icon->CentreX(), icon->CentreY(), 3);
    Desktop::WaitFor(
        [&] {
            // Popups under 60 pixels high are passed over.
            for (const ScreenBox& popup : desktop.Popups(system.DezoduPid()))
                if (popup.height >= 60 && (!box || popup.height > box->height)) box = popup;
            return box.has_value();
        },
        30000);
}

bool TrayMenu::Choose(const std::string& label) {
    if (!box) return false;
    const auto& items = Items();
    int separators = 0;
    for (const auto& item : items) separators += item.empty() ? 1 : 0;
    // The 2 is one pixel of border above and below. A box 238 high with 4 separators and 10 labels
    // gives (238 - 2 - 36) / 10 = 20.
    const int itemHeight = (box->height - 2 - 9 * separators) / static_cast<int>(items.size() - separators);
    int top = box->y + 1;
    for (const auto& item : items) {
        const int height = item.empty() ? 9 : itemHeight;
        if (item == label) {
            m_desktop.Click(box->x + box->width / 2, top + height / 2);
            return true;
        }
        top += height;
    }
    return false;
}

}  // namespace testing_support
