// 8-bit (UTF-8) text in and out of the controls of the start-up dialogs.
#pragma once

#include <string>

#include "platform/user/User.h"

// The control's whole text.
std::string ItemText(HWND dialog, int id);
void SetItemText(HWND dialog, int id, const std::string& text);
// Combo box entries; the index, or a negative value.
int ComboAdd(HWND combo, const std::string& text);
int ComboFindExact(HWND combo, const std::string& text);
