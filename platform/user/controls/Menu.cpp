// Menus: the menu objects, menu templates, and popup menus tracked modally.
#include "platform/user/Menu.h"

#include <algorithm>
#include <cwctype>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/kernel/LastError.h"
#include "platform/user/controls/ControlClasses.h"
#include "platform/user/controls/ControlDraw.h"
#include "platform/user/controls/Controls.h"

namespace platform::controls {
namespace {

// Keeps menus as heap objects whose address is the HMENU, listed in a set that Lookup consults
// before it hands out a pointer. The functions at global scope take MenuLock, resolve the handle,
// then read or change the items; Lookup and the helpers built on it expect the lock to be held
// already. Showing a popup works differently: TrackMenu copies the items into a Tracking under the
// lock, releases it, creates a window and runs the message loop in Track until an item is chosen
// or the menu is dismissed. Painting and MenuItemRect reach that copy through the thread's
// t_tracking.
struct MenuItem {
    UINT flags = 0;  // MF_* state and kind bits
    UINT id = 0;
    std::wstring text;
    HMENU popup = nullptr;
};

// The HMENU is this object's address, so a menu must stay at one place on the heap for its whole
// life.
struct MenuObject {
    std::vector<MenuItem> items;
    // Counts within this menu alone; -1 means no default. Items are appended and never removed, so
    // a stored position stays valid.
    int defaultItem = -1;  // position
};

// Live menus, so a stale or foreign handle is refused. One lock guards every menu.
std::mutex& MenuLock() {
    // The mutex is not deleted at exit, so it stays usable for code that still handles menus
    // during static destruction. It is not recursive: a function that holds it must not call
    // another one that locks.
    static auto* lock = new std::mutex;
    return *lock;
}
std::set<MenuObject*>& LiveMenus() {
    static auto* menus = new std::set<MenuObject*>;
    return *menus;
}

// The caller must hold MenuLock, and the pointer is good only while the lock is held, since
// another thread may destroy the menu afterwards. Membership is tested on the address alone, so a
// value that is not in the set is refused without being read through.
MenuObject* Lookup(HMENU menu) {
    auto* object = reinterpret_cast<MenuObject*>(menu);
    if (object == nullptr || LiveMenus().count(object) == 0) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return nullptr;
    }
    return object;
}

HMENU NewMenu() {
    auto* object = new MenuObject;
    LiveMenus().insert(object);
    return reinterpret_cast<HMENU>(object);
}

// Works depth first, so attached popups go before the menu that holds them. A popup that was
// destroyed earlier, or that is attached twice, no longer passes Lookup and is skipped, which
// prevents a second delete.
void Destroy(MenuObject* object) {
    for (MenuItem& item : object->items)
        if (MenuObject* popup = Lookup(item.popup)) Destroy(popup);
    LiveMenus().erase(object);
    delete object;
}

// The item by position or by command (searching the popups too); the menu that holds it.
MenuItem* Find(MenuObject* menu, UINT item, UINT flags, MenuObject** holder = nullptr, int* position = nullptr) {
    // Callers pass the result of Lookup straight in, so a refused handle ends here as "not found",
    // with the error code already set.
    if (menu == nullptr) return nullptr;
    if ((flags & MF_BYPOSITION) != 0) {
        // Positions count in this menu alone; popups are not entered. The outputs are written on
        // success only, so callers must preset them.
        if (item >= menu->items.size()) return nullptr;
        if (holder != nullptr) *holder = menu;
        if (position != nullptr) *position = static_cast<int>(item);
        return &menu->items[item];
    }
    for (size_t i = 0; i < menu->items.size(); ++i) {
        MenuItem& candidate = menu->items[i];
        // Popup entries and separators are not commands. AppendMenuW leaves a popup's id at 0, so
        // without this test a search for 0 could stop at one.
        if ((candidate.flags & (MF_POPUP | MF_SEPARATOR)) == 0 && candidate.id == item) {
            if (holder != nullptr) *holder = menu;
            if (position != nullptr) *position = static_cast<int>(i);
            return &candidate;
        }
        // The recursion can only be by command, as MF_BYPOSITION has returned above. The first
        // match in depth-first order wins, and holder and position then describe the nested popup
        // rather than the menu the search began in.
        if ((candidate.flags & MF_POPUP) != 0)
            if (MenuItem* inner = Find(Lookup(candidate.popup), item, flags, holder, position)) return inner;
    }
    return nullptr;
}

// Expects MenuLock to be held, which is why it uses NewMenu and not CreateMenu. A nested template
// becomes a menu of its own by recursion, owned through the item that refers to it.
HMENU Build(const MENUITEMTEMPLATE* items, UINT count, bool popup) {
    HMENU menu = NewMenu();
    MenuObject* object = reinterpret_cast<MenuObject*>(menu);
    (void)popup;
    for (UINT i = 0; i < count; ++i) {
        const MENUITEMTEMPLATE& t = items[i];
        MenuItem item;
        // The default is a property of the menu, held in defaultItem, so the bit is taken off the
        // item. GetMenuState puts it back when asked.
        item.flags = t.flags & ~MF_DEFAULT;
        item.id = t.id;
        item.text = t.text != nullptr ? t.text : L"";
        if ((t.flags & MF_POPUP) != 0) item.popup = Build(t.popup, t.popupCount, true);
        // Item i is pushed at index i below, so the loop counter is already the position. If
        // several items carry the flag, the last one wins.
        if ((t.flags & MF_DEFAULT) != 0) object->defaultItem = static_cast<int>(i);
        object->items.push_back(std::move(item));
    }
    return menu;
}

// The popup menu being tracked (one at a time per thread).
struct Tracking {
    // Tracking reads this copy without the lock, so changes to the menu made while it is open
    // neither race with painting nor show up in it.
    std::vector<MenuItem> items;  // a copy, taken when the menu opened
    int defaultItem = -1;
    HMENU menu = nullptr;
    HWND owner = nullptr;
    HWND window = nullptr;
    // Index of the highlighted row, or -1 for none.
    int hot = -1;
    HFONT font = nullptr;
    HFONT bold = nullptr;
    // Parallel to items: rows[i] is the place of items[i], so an index found by hit testing can be
    // used in both.
    std::vector<RECT> rows;  // client coordinates
};
// Points at a local of TrackMenu, so it must be cleared before that function returns. Being
// non-null also serves as the mark that this thread has a menu open.
thread_local Tracking* t_tracking = nullptr;

constexpr int kSeparatorHeight = 9;
constexpr int kCheckColumn = 22;
constexpr int kRightMargin = 22;

// Popup entries are excluded too: a click or Enter on one leaves the menu open.
bool Choosable(const MenuItem& item) {
    return (item.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED | MF_POPUP)) == 0;
}

// Covers the whole client area on every call, which is what allows WM_ERASEBKGND to be refused and
// SetHot to invalidate without erasing.
void PaintMenu(HWND hwnd, Tracking& run, HDC hdc) {
    RECT client{};
    GetClientRect(hwnd, &client);
    FillSolid(hdc, client, GetSysColor(COLOR_WINDOW));
    Frame3d(hdc, client, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_3DDKSHADOW));
    for (size_t i = 0; i < run.items.size(); ++i) {
        const MenuItem& item = run.items[i];
        const RECT row = run.rows[i];
        if ((item.flags & MF_SEPARATOR) != 0) {
            const LONG y = (row.top + row.bottom) / 2;
            FillSolid(hdc, RECT{row.left + 2, y, row.right - 2, y + 1}, GetSysColor(COLOR_BTNSHADOW));
            continue;
        }
        const bool hot = static_cast<int>(i) == run.hot;
        // A disabled row under the pointer still gets the highlight bar, but its text stays gray,
        // as the color choice tests enabled first.
        const bool enabled = (item.flags & (MF_GRAYED | MF_DISABLED)) == 0;
        if (hot) FillSolid(hdc, row, GetSysColor(COLOR_HIGHLIGHT));
        const COLORREF color = !enabled ? GetSysColor(COLOR_GRAYTEXT)
                               : hot ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_WINDOWTEXT);
        if ((item.flags & MF_CHECKED) != 0) {
            const LONG cx = row.left + kCheckColumn / 2;
            const LONG cy = (row.top + row.bottom) / 2;
            // Draws the tick as two strokes: three pixels down to the right from cx - 4, then five
            // up to the right from cx - 1. The second pass, one pixel lower, makes it two pixels
            // thick.
            for (int t = 0; t < 2; ++t) {
                for (int k = 0; k < 3; ++k) SetPixel(hdc, cx - 4 + k, cy + k - 1 + t, color);
                for (int k = 0; k < 5; ++k) SetPixel(hdc, cx - 1 + k, cy + 1 - k + t, color);
            }
        }
        RECT text{row.left + kCheckColumn, row.top, row.right - kRightMargin, row.bottom};
        // Rows are measured in the bold font in TrackMenu, so the default item's wider text has
        // room as well.
        Text(hdc, static_cast<int>(i) == run.defaultItem ? run.bold : run.font, item.text, text,
             DT_LEFT | DT_VCENTER | DT_SINGLELINE, color);
        if ((item.flags & MF_POPUP) != 0) {
            const LONG x = row.right - 12;
            const LONG y = (row.top + row.bottom) / 2;
            // Four columns, each one pixel wide, of heights 7, 5, 3 and 1, form an arrow that
            // points right. For k = 1 the column runs from y - 2 up to, but not including, y + 3.
            for (int k = 0; k < 4; ++k) FillSolid(hdc, RECT{x + k, y - 3 + k, x + k + 1, y + 4 - k}, color);
        }
    }
}

LRESULT CALLBACK MenuWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Tracking* run = t_tracking;
    // Messages also arrive while CreateWindowExW runs, before t_tracking is set, and while
    // DestroyWindow runs, after it is cleared. They must not touch a Tracking, so they get default
    // handling.
    if (run == nullptr || run->window != hwnd) {
        if (message == WM_MOUSEACTIVATE) return 3;  // MA_NOACTIVATE
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    switch (message) {
        case WM_MOUSEACTIVATE: return 3;
        // Claims the background as erased; PaintMenu fills it, which avoids a flash between
        // erasing and drawing.
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: return PaintWindow(hwnd, [&](HDC hdc) { PaintMenu(hwnd, *run, hdc); });
        default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

void RegisterMenuClass() {
    // The initializer of a local static runs once, even with several threads, so later calls do
    // not register the class again.
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.style = CS_SAVEBITS;
        wc.lpfnWndProc = &MenuWindowProc;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = L"#32768";
        return RegisterClassW(&wc) != 0;
    }();
    (void)registered;
}

void SetHot(Tracking& run, int hot) {
    // Mouse moves within one row arrive in numbers; without this test each would repaint the whole
    // menu.
    if (hot == run.hot) return;
    run.hot = hot;
    InvalidateRect(run.window, nullptr, FALSE);
}

// Takes screen coordinates, as in MSG::pt. The result is -1 outside the rows, which includes the
// one-pixel border inside the window.
int RowAt(const Tracking& run, POINT screen) {
    POINT p = screen;
    ScreenToClient(run.window, &p);
    for (size_t i = 0; i < run.rows.size(); ++i)
        if (PtInRect(&run.rows[i], p)) return static_cast<int>(i);
    return -1;
}

// Tests the whole window, border included, so a press on the border, where RowAt gives -1, does
// not dismiss the menu.
bool InsideMenu(const Tracking& run, POINT screen) {
    RECT r{};
    GetWindowRect(run.window, &r);
    return PtInRect(&r, screen) != FALSE;
}

// The next item for the arrow keys, skipping separators.
int Step(const Tracking& run, int from, int direction) {
    const int count = static_cast<int>(run.items.size());
    for (int k = 1; k <= count; ++k) {
        // Wraps at both ends; adding count * 2 keeps the left side of % from going negative. With
        // three items and nothing hot, Down gives (-1 + 1 + 6) % 3 = 0, the first. Up starts from
        // 0 instead of -1 and gives (0 - 1 + 6) % 3 = 2, the last; from -1 it would land on 1.
        const int index = ((from < 0 && direction < 0 ? 0 : from) + direction * k + count * 2) % count;
        if ((run.items[static_cast<size_t>(index)].flags & MF_SEPARATOR) == 0) return index;
    }
    // Reached when all items are separators. Since k runs up to count, a lone usable item finds
    // itself again.
    return -1;
}

// Compares without regard to case against the letter after the first '&', so "&Copy" answers to c
// and C. An item whose first '&' begins a doubled "&&", or ends the text, has no mnemonic here.
int Mnemonic(const Tracking& run, wchar_t ch) {
    const auto lower = std::towlower(static_cast<wint_t>(ch));
    for (size_t i = 0; i < run.items.size(); ++i) {
        const std::wstring& text = run.items[i].text;
        const size_t amp = text.find(L'&');
        if (amp != std::wstring::npos && amp + 1 < text.size() && text[amp + 1] != L'&' &&
            std::towlower(static_cast<wint_t>(text[amp + 1])) == lower)
            return static_cast<int>(i);
    }
    return -1;
}

// Runs the menu; the chosen id, or 0.
UINT Track(Tracking& run, UINT flags) {
    const bool rightToo = (flags & TPM_RIGHTBUTTON) != 0;
    // With the capture, mouse messages come to this thread's menu window even when the pointer is
    // elsewhere, which is how a press outside is noticed.
    SetCapture(run.window);
    UINT chosen = 0;
    bool done = false;
    MSG msg{};
    while (!done) {
        // Checked before each wait, as a dispatched message may have moved the capture or
        // destroyed the owner. Either one ends the menu with nothing chosen.
        if (GetCapture() != run.window || !IsWindow(run.owner)) break;
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // The loop has swallowed WM_QUIT; posting it again with the same exit code lets the
            // caller's own message loop end too.
            if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        switch (msg.message) {
            case WM_MOUSEMOVE: {
                const int row = RowAt(run, msg.pt);
                // A separator clears the highlight. On the border, where there is no row but the
                // pointer is still inside, the old highlight stays.
                if (row >= 0) SetHot(run, (run.items[static_cast<size_t>(row)].flags & MF_SEPARATOR) ? -1 : row);
                else if (!InsideMenu(run, msg.pt)) SetHot(run, -1);
                break;
            }
            case WM_LBUTTONDOWN:
            case WM_RBUTTONDOWN:
            case WM_MBUTTONDOWN:
                if (!InsideMenu(run, msg.pt)) done = true;  // a press elsewhere dismisses the menu
                break;
            case WM_LBUTTONUP:
            case WM_RBUTTONUP: {
                // The right button chooses only when the caller passed TPM_RIGHTBUTTON.
                if (msg.message == WM_RBUTTONUP && !rightToo) break;
                const int row = RowAt(run, msg.pt);
                // Releasing over a separator, a disabled item or a popup entry leaves the menu
                // open, as does the release of the click that opened it if that falls outside the
                // rows.
                if (row >= 0 && Choosable(run.items[static_cast<size_t>(row)])) {
                    chosen = run.items[static_cast<size_t>(row)].id;
                    done = true;
                }
                break;
            }
            case WM_KEYDOWN:
            case WM_SYSKEYDOWN:
                switch (msg.wParam) {
                    case VK_ESCAPE: done = true; break;
                    case VK_UP: SetHot(run, Step(run, run.hot, -1)); break;
                    case VK_DOWN: SetHot(run, Step(run, run.hot, 1)); break;
                    case VK_RETURN:
                        if (run.hot >= 0 && Choosable(run.items[static_cast<size_t>(run.hot)])) {
                            chosen = run.items[static_cast<size_t>(run.hot)].id;
                            done = true;
                        }
                        break;
                    default: break;
                }
                break;
            case WM_CHAR: {
                const int index = Mnemonic(run, static_cast<wchar_t>(msg.wParam));
                if (index >= 0 && Choosable(run.items[static_cast<size_t>(index)])) {
                    chosen = run.items[static_cast<size_t>(index)].id;
                    done = true;
                }
                break;
            }
            case WM_KEYUP:
            case WM_SYSKEYUP:
            case WM_MOUSEWHEEL:
            case WM_LBUTTONDBLCLK:
            case WM_RBUTTONDBLCLK:
            case WM_MBUTTONUP: break;  // the menu keeps the input while it is open
            default:
                // Everything else goes to its window, so painting and timers of the program carry
                // on while the menu is open.
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
                break;
        }
    }
    // If the capture has gone to another window, it is not ours to release.
    if (GetCapture() == run.window) ReleaseCapture();
    return chosen;
}

}  // namespace

// Returns the chosen id, or 0 for nothing chosen or failure; shown tells these apart, as it turns
// true only once the window exists.
UINT TrackMenu(HMENU menu, UINT flags, int x, int y, HWND owner, bool& shown) {
    shown = false;
    RegisterMenuClass();
    if (!IsWindow(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (t_tracking != nullptr) {  // one popup menu at a time
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    {
        std::lock_guard guard(MenuLock());
        if (Lookup(menu) == nullptr) return 0;
    }
    // Sent without the lock: the owner typically enables or checks items in this handler, and
    // those functions take MenuLock, which would deadlock if it were held here.
    if ((flags & TPM_NONOTIFY) == 0) SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    Tracking run;
    {
        std::lock_guard guard(MenuLock());
        // Looked up again because the handler may have destroyed the menu. The copy is taken now
        // so that it includes the handler's changes.
        MenuObject* object = Lookup(menu);
        if (object == nullptr || object->items.empty()) return 0;
        run.items = object->items;
        run.defaultItem = object->defaultItem;
    }
    run.menu = menu;
    run.owner = owner;
    // A stock object, so it is not deleted at the end; the bold font made from it is.
    run.font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    LOGFONTW lf{};
    GetObjectW(run.font, sizeof lf, &lf);
    lf.lfWeight = FW_BOLD;
    run.bold = CreateFontIndirectW(&lf);

    // Size: the widest text between the check column and the right margin.
    HDC hdc = CreateCompatibleDC(nullptr);
    const int lineHeight = TextSize(hdc, run.font, L"").cy;
    // Three pixels above and below the line, but at least 20: a line of 16 gives rows of 22, a
    // line of 12 gives 20.
    const int itemHeight = std::max(20, lineHeight + 6);
    int textWidth = 60;
    for (const MenuItem& item : run.items) textWidth = std::max<int>(textWidth, TextSize(hdc, run.bold, item.text).cx);
    DeleteDC(hdc);
    const int width = kCheckColumn + textWidth + kRightMargin + 2;
    // Starts at 1 to leave room for the border. Item, separator, item at height 20 get tops 1, 21
    // and 30; top ends at 50 and the window is 51 high.
    int top = 1;
    for (const MenuItem& item : run.items) {
        const int h = (item.flags & MF_SEPARATOR) != 0 ? kSeparatorHeight : itemHeight;
        run.rows.push_back(RECT{1, top, width - 1, top + h});
        top += h;
    }
    const int height = top + 1;

    // Place: aligned to the point, kept on the screen.
    int left = x;
    int upper = y;
    if ((flags & TPM_CENTERALIGN) != 0) left -= width / 2;
    else if ((flags & TPM_RIGHTALIGN) != 0) left -= width;
    if ((flags & TPM_VCENTERALIGN) != 0) upper -= height / 2;
    else if ((flags & TPM_BOTTOMALIGN) != 0) upper -= height;
    // The inner max keeps the upper bound from dropping below 0, which std::clamp requires. A menu
    // wider than the screen starts at the left edge.
    left = std::clamp(left, 0, std::max(0, GetSystemMetrics(SM_CXSCREEN) - width));
    upper = std::clamp(upper, 0, std::max(0, GetSystemMetrics(SM_CYSCREEN) - height));

    run.window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"#32768", L"", WS_POPUP, left,
                                 upper, width, height, GetAncestor(owner, GA_ROOT), nullptr, nullptr, nullptr);
    UINT chosen = 0;
    if (run.window != nullptr) {
        shown = true;
        // Must precede ShowWindow and UpdateWindow, since the first paint finds its data through
        // t_tracking.
        t_tracking = &run;
        ShowWindow(run.window, SW_SHOWNOACTIVATE);
        UpdateWindow(run.window);
        chosen = Track(run, flags);
        t_tracking = nullptr;
        DestroyWindow(run.window);
    }
    DeleteObject(run.bold);
    // Posted rather than sent, so the owner handles the command after the menu is gone. With
    // TPM_RETURNCMD the caller receives the id as the return value and no message is posted.
    if (chosen != 0 && (flags & TPM_RETURNCMD) == 0)
        PostMessageW(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
    return chosen;
}

// Answers only on the thread that is tracking this very menu; at other times there are no rows to
// measure. It needs no lock, as it reads the thread's own copy.
bool MenuItemRect(HMENU menu, UINT position, RECT& rect) {
    Tracking* run = t_tracking;
    if (run == nullptr || run->menu != menu || position >= run->rows.size()) return false;
    rect = run->rows[position];
    // A RECT is treated as two points, its corners, and mapped from client to screen coordinates.
    MapWindowPoints(run->window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    return true;
}

}  // namespace platform::controls

using platform::controls::Lookup;
using platform::controls::MenuItem;
using platform::controls::MenuLock;
using platform::controls::MenuObject;

HMENU CreateMenu() {
    std::lock_guard guard(MenuLock());
    return platform::controls::NewMenu();
}

// Menu bars and popups are the same kind of object here, so either handle can be attached or
// tracked.
HMENU CreatePopupMenu() { return CreateMenu(); }

// Takes the attached popups along, so their handles become invalid as well.
BOOL DestroyMenu(HMENU menu) {
    std::lock_guard guard(MenuLock());
    MenuObject* object = Lookup(menu);
    if (object == nullptr) return FALSE;
    platform::controls::Destroy(object);
    return TRUE;
}

BOOL IsMenu(HMENU menu) {
    std::lock_guard guard(MenuLock());
    return Lookup(menu) != nullptr ? TRUE : FALSE;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
    std::lock_guard guard(MenuLock());
    MenuObject* object = Lookup(menu);
    if (object == nullptr) return FALSE;
    MenuItem item;
    // Other bits are dropped, MF_DEFAULT among them; the default is set through
    // SetMenuDefaultItem.
    item.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR);
    if ((flags & MF_POPUP) != 0) {
        item.popup = reinterpret_cast<HMENU>(idOrPopup);
        // A dead popup, or the menu itself, is refused before anything is appended. Once attached,
        // the popup is destroyed together with this menu.
        if (Lookup(item.popup) == nullptr || item.popup == menu) return FALSE;
    } else {
        item.id = static_cast<UINT>(idOrPopup);
    }
    if ((flags & MF_SEPARATOR) == 0 && text != nullptr) item.text = text;
    object->items.push_back(std::move(item));
    return TRUE;
}

HMENU LoadMenuIndirectW(const MENUTEMPLATE* menuTemplate) {
    if (menuTemplate == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard guard(MenuLock());
    return platform::controls::Build(menuTemplate->items, menuTemplate->count, false);
}

HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name) {
    HRSRC found = FindResourceW(instance, name, RT_MENU);
    if (found == nullptr) return nullptr;
    // The resource data is a MENUTEMPLATE structure in memory, as MenuTable registers it, so any
    // other size cannot be read as one.
    if (SizeofResource(instance, found) != sizeof(MENUTEMPLATE)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return LoadMenuIndirectW(static_cast<const MENUTEMPLATE*>(LockResource(LoadResource(instance, found))));
}

HMENU GetSubMenu(HMENU menu, int position) {
    std::lock_guard guard(MenuLock());
    MenuObject* object = Lookup(menu);
    if (object == nullptr || position < 0 || static_cast<size_t>(position) >= object->items.size()) return nullptr;
    // Null for an item that opens no popup.
    return object->items[static_cast<size_t>(position)].popup;
}

int GetMenuItemCount(HMENU menu) {
    std::lock_guard guard(MenuLock());
    MenuObject* object = Lookup(menu);
    return object != nullptr ? static_cast<int>(object->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
    std::lock_guard guard(MenuLock());
    MenuObject* object = Lookup(menu);
    if (object == nullptr || position < 0 || static_cast<size_t>(position) >= object->items.size()) return UINT(-1);
    const MenuItem& item = object->items[static_cast<size_t>(position)];
    // A separator reports its stored id; -1 is kept for popups and bad positions.
    return (item.flags & MF_POPUP) != 0 ? UINT(-1) : item.id;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
    std::lock_guard guard(MenuLock());
    MenuItem* found = platform::controls::Find(Lookup(menu), item, flags);
    if (found == nullptr) return DWORD(-1);
    const DWORD previous = found->flags & MF_CHECKED;
    // flags carries both how to find the item and its new state: without MF_CHECKED in it the mark
    // is removed.
    found->flags = (found->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return previous;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    std::lock_guard guard(MenuLock());
    MenuItem* found = platform::controls::Find(Lookup(menu), item, flags);
    if (found == nullptr) return -1;
    const BOOL previous = static_cast<BOOL>(found->flags & (MF_GRAYED | MF_DISABLED));
    // MF_ENABLED is zero, so passing it clears both bits.
    found->flags = (found->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return previous;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    std::lock_guard guard(MenuLock());
    MenuObject* holder = nullptr;
    int position = -1;
    MenuItem* found = platform::controls::Find(Lookup(menu), item, flags, &holder, &position);
    if (found == nullptr) return UINT(-1);
    UINT state = found->flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR);
    // The default position belongs to the menu that holds the item, which may be a nested popup,
    // so it is compared with holder and not with the menu passed in.
    if (holder != nullptr && holder->defaultItem == position) state |= MF_DEFAULT;
    if ((found->flags & MF_POPUP) != 0) {
        MenuObject* popup = Lookup(found->popup);
        // For a popup the item count goes above the low byte: a popup entry with three items gives
        // 0x300 plus its flags.
        state |= static_cast<UINT>(popup != nullptr ? popup->items.size() : 0) << 8;
    }
    return state;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int size, UINT flags) {
    std::lock_guard guard(MenuLock());
    MenuItem* found = platform::controls::Find(Lookup(menu), item, flags);
    if (found == nullptr) return 0;
    // Without a buffer, the full length is returned, not counting the terminator, so a caller can
    // size one.
    if (buffer == nullptr || size <= 0) return static_cast<int>(found->text.size());
    // Leaves room for the terminator: "Cancel" with size 5 copies four characters, "Canc", and
    // returns 4.
    const size_t count = std::min<size_t>(found->text.size(), static_cast<size_t>(size) - 1);
    std::copy_n(found->text.c_str(), count, buffer);
    buffer[count] = L'\0';
    return static_cast<int>(count);
}

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition) {
    std::lock_guard guard(MenuLock());
    MenuObject* object = Lookup(menu);
    if (object == nullptr) return FALSE;
    if (item == UINT(-1)) {
        object->defaultItem = -1;
        return TRUE;
    }
    if (byPosition != 0) {
        if (item >= object->items.size()) return FALSE;
        object->defaultItem = static_cast<int>(item);
        return TRUE;
    }
    // Searches this menu alone, unlike Find, because defaultItem can only name a position in it.
    for (size_t i = 0; i < object->items.size(); ++i) {
        if ((object->items[i].flags & (MF_POPUP | MF_SEPARATOR)) == 0 && object->items[i].id == item) {
            object->defaultItem = static_cast<int>(i);
            return TRUE;
        }
    }
    return FALSE;
}

UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT) {
    std::lock_guard guard(MenuLock());
    MenuObject* object = Lookup(menu);
    if (object == nullptr || object->defaultItem < 0) return UINT(-1);
    if (byPosition != 0) return static_cast<UINT>(object->defaultItem);
    return object->items[static_cast<size_t>(object->defaultItem)].id;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS) {
    bool shown = false;
    const UINT chosen = platform::controls::TrackMenu(menu, flags, x, y, owner, shown);
    // With TPM_RETURNCMD the result is the id, and 0 covers both a dismissed menu and a failure.
    if ((flags & TPM_RETURNCMD) != 0) return static_cast<BOOL>(chosen);
    return shown ? TRUE : FALSE;
}

BOOL GetMenuItemRect(HWND, HMENU menu, UINT position, LPRECT rect) {
    if (rect == nullptr) return FALSE;
    return platform::controls::MenuItemRect(menu, position, *rect) ? TRUE : FALSE;
}

namespace platform {

MenuTable::MenuTable(std::initializer_list<Entry> menus) {
    for (const Entry& e : menus) {
        const auto* begin = reinterpret_cast<const unsigned char*>(e.menu);
        // The entry holds addresses into the template itself, not a copy. Its length is exactly
        // the size LoadMenuW checks for.
        m_entries.push_back(ResourceEntry{nullptr, 4, e.id, begin, begin + sizeof(MENUTEMPLATE)});
    }
    // An empty list has no first element to take the anchor from.
    if (m_entries.empty()) return;
    const void* anchor = menus.begin()->menu;
    RegisterResources(anchor, controls::IsExecutableAddress(anchor), m_entries.data(), m_entries.size(), nullptr, 0);
}

MenuTable::~MenuTable() {
    // Hands back the array that was registered, so m_entries must not be reallocated in between.
    // An empty table registered nothing.
    if (!m_entries.empty()) UnregisterResources(m_entries.data(), m_entries.data(), nullptr);
}

}  // namespace platform
