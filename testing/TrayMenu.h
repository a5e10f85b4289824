// The tray icon's menu of the real `dezodu` on a Desktop, opened as a user opens it: a right
// click on the icon in the tray. Found as the largest popup of the program (the icon's
// tooltip may show beside it); its rows are laid out as the menu lays them out, every item
// of one height and every separator of 9 pixels.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "testing/Desktop.h"

namespace testing_support {

class DezoduSystem;

class TrayMenu {
public:
    // The items of the main window's tray menu, top to bottom; "" is a separator.
    static const std::vector<std::string>& Items();

    // Right-clicks the icon and waits for the menu.
    TrayMenu(Desktop& desktop, DezoduSystem& system);

    bool Open() const { return box.has_value(); }
    // Clicks the item `label` where the menu shows it; false when the menu is not open or
    // has no such item.
    bool Choose(const std::string& label);

    std::optional<ScreenBox> icon;
    std::optional<ScreenBox> box;

private:
    Desktop& m_desktop;
};

}  // namespace testing_support
