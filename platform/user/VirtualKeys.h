// Virtual-key codes of WM_KEYDOWN and WM_KEYUP. Letters and digits are their upper-case
// ASCII codes ('A' ... 'Z', '0' ... '9').
#pragma once

#include "platform/user/WinDef.h"

constexpr WPARAM VK_BACK = 0x08;
constexpr WPARAM VK_TAB = 0x09;
constexpr WPARAM VK_CLEAR = 0x0C;
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_SHIFT = 0x10;
constexpr WPARAM VK_CONTROL = 0x11;
// The Alt key, either side. A key pressed while it is held normally comes as WM_SYSKEYDOWN, not
// WM_KEYDOWN.
constexpr WPARAM VK_MENU = 0x12;
constexpr WPARAM VK_PAUSE = 0x13;
// Caps Lock.
constexpr WPARAM VK_CAPITAL = 0x14;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_SPACE = 0x20;
// Page Up; VK_NEXT below is Page Down.
constexpr WPARAM VK_PRIOR = 0x21;
constexpr WPARAM VK_NEXT = 0x22;
constexpr WPARAM VK_END = 0x23;
constexpr WPARAM VK_HOME = 0x24;
constexpr WPARAM VK_LEFT = 0x25;
constexpr WPARAM VK_UP = 0x26;
constexpr WPARAM VK_RIGHT = 0x27;
constexpr WPARAM VK_DOWN = 0x28;
constexpr WPARAM VK_SELECT = 0x29;
constexpr WPARAM VK_PRINT = 0x2A;
// The Print Screen key, which is not the same code as VK_PRINT above.
constexpr WPARAM VK_SNAPSHOT = 0x2C;
constexpr WPARAM VK_INSERT = 0x2D;
constexpr WPARAM VK_DELETE = 0x2E;
constexpr WPARAM VK_HELP = 0x2F;
constexpr WPARAM VK_LWIN = 0x5B;
constexpr WPARAM VK_RWIN = 0x5C;
constexpr WPARAM VK_APPS = 0x5D;
// The keypad digits run without a gap, so digit n is VK_NUMPAD0 + n: 5 gives 0x65. They differ
// from the codes of the top-row digits, where '5' is 0x35.
constexpr WPARAM VK_NUMPAD0 = 0x60;  // ... VK_NUMPAD9 = 0x69
constexpr WPARAM VK_MULTIPLY = 0x6A;
constexpr WPARAM VK_ADD = 0x6B;
constexpr WPARAM VK_SEPARATOR = 0x6C;
constexpr WPARAM VK_SUBTRACT = 0x6D;
constexpr WPARAM VK_DECIMAL = 0x6E;
constexpr WPARAM VK_DIVIDE = 0x6F;
// Function key n is VK_F1 + n - 1: F5 gives 0x74 and F12 gives 0x7B.
constexpr WPARAM VK_F1 = 0x70;  // ... VK_F24 = 0x87
constexpr WPARAM VK_NUMLOCK = 0x90;
constexpr WPARAM VK_SCROLL = 0x91;
// The characters beside the VK_OEM codes are those of the US layout, unshifted then shifted. Other
// layouts may put other characters on these keys, so take text from WM_CHAR and not from these
// codes.
constexpr WPARAM VK_OEM_1 = 0xBA;       // ;:
constexpr WPARAM VK_OEM_PLUS = 0xBB;    // =+
constexpr WPARAM VK_OEM_COMMA = 0xBC;   // ,<
constexpr WPARAM VK_OEM_MINUS = 0xBD;   // -_
constexpr WPARAM VK_OEM_PERIOD = 0xBE;  // .>
constexpr WPARAM VK_OEM_2 = 0xBF;       // /?
constexpr WPARAM VK_OEM_3 = 0xC0;       // `~
constexpr WPARAM VK_OEM_4 = 0xDB;       // [{
constexpr WPARAM VK_OEM_5 = 0xDC;       // \|
constexpr WPARAM VK_OEM_6 = 0xDD;       // ]}
constexpr WPARAM VK_OEM_7 = 0xDE;       // '"
constexpr WPARAM VK_OEM_102 = 0xE2;     // <> of the 102-key keyboards
// A key that types a character of no other key (the character comes as WM_CHAR).
constexpr WPARAM VK_PACKET = 0xE7;
