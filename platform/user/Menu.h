// Menus and popup menus, drawn by us. A menu is a list of items (text with an id, a
// separator, or a popup menu of its own); menus come from C++ menu templates (LoadMenu
// finds them by id once the binary registers them with platform::MenuTable) or are built
// with CreatePopupMenu and AppendMenu.
//
// TrackPopupMenu shows a popup menu and runs until the user chooses an item (a click, or
// Enter on the highlighted item, or the item's &-letter) or dismisses it (Escape, a press
// outside). The owner gets WM_INITMENUPOPUP first and, unless TPM_RETURNCMD, the chosen
// item's WM_COMMAND posted afterwards. Popup items of a popup menu are shown but do not
// open (the program's popup menus are flat).
#pragma once

#include <initializer_list>
#include <vector>

#include "platform/resource/Resource.h"
#include "platform/user/Controls.h"

constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT MF_DEFAULT = 0x1000;

constexpr UINT TPM_LEFTBUTTON = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_CENTERALIGN = 0x0004;
constexpr UINT TPM_RIGHTALIGN = 0x0008;
constexpr UINT TPM_TOPALIGN = 0x0000;
constexpr UINT TPM_VCENTERALIGN = 0x0010;
constexpr UINT TPM_BOTTOMALIGN = 0x0020;
constexpr UINT TPM_NONOTIFY = 0x0080;
constexpr UINT TPM_RETURNCMD = 0x0100;


struct TPMPARAMS {
    UINT cbSize;
    RECT rcExclude;
};
using LPTPMPARAMS = TPMPARAMS*;

// One item of a menu template: flags (MF_POPUP, MF_SEPARATOR, MF_GRAYED, MF_CHECKED,
// MF_DEFAULT), the command id, the text ('&' marks the letter that chooses it), and for
// MF_POPUP the popup's own items.
struct MENUITEMTEMPLATE {
    UINT flags;
    UINT id;
    LPCWSTR text;
    const MENUITEMTEMPLATE* popup;
    UINT popupCount;
};

struct MENUTEMPLATE {
    const MENUITEMTEMPLATE* items;
    UINT count;
};

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys the menu and its popups.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// With MF_POPUP, `idOrPopup` is the popup's HMENU, which then belongs to this menu.
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCWSTR text);
HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name);
HMENU LoadMenuIndirectW(const MENUTEMPLATE* menuTemplate);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);
// The id at the position; (UINT)-1 for a popup or no item.
UINT GetMenuItemID(HMENU menu, int position);
// Items by command (searched in the popups too) or by position: the previous state, or
// (DWORD)-1 / -1 when there is no such item.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int size, UINT flags);
// The default item (drawn bold); `byPosition` says how `item` counts. (UINT)-1 clears it.
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition);
UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT flags);

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* ignored);
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params);
// The screen rectangle of an item of the popup menu being shown.
BOOL GetMenuItemRect(HWND owner, HMENU menu, UINT position, LPRECT rect);

namespace platform {

// Registers a binary's menu templates by id, for the life of the object (a static
// object of that binary): LoadMenu(module, MAKEINTRESOURCE(id)) then builds them.
class MenuTable {
public:
    struct Entry {
        WORD id;
        const MENUTEMPLATE* menu;
    };
    MenuTable(std::initializer_list<Entry> menus);
    ~MenuTable();
    MenuTable(const MenuTable&) = delete;
    MenuTable& operator=(const MenuTable&) = delete;

private:
    std::vector<ResourceEntry> m_entries;
};

}  // namespace platform

#ifdef UNICODE
#define AppendMenu AppendMenuW
#define LoadMenu LoadMenuW
#define LoadMenuIndirect LoadMenuIndirectW
#define GetMenuString GetMenuStringW
#endif
