// Mouse and keyboard input: hit testing, routing, capture, cursors, mouse-leave
// tracking, focus and activation, and the move and size loops.
#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "platform/gdi/Gdi.h"
#include "platform/kernel/LastError.h"
#include "platform/kernel/Process.h"
#include "platform/user/CrossProcess.h"
#include "platform/kernel/Time.h"
#include "platform/user/DisplayDriver.h"
#include "platform/user/Rect.h"
#include "platform/user/ScrollBar.h"
#include "platform/user/WindowState.h"

namespace platform {
namespace {

struct InputState {
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND capture = nullptr;
    HWND tracked = nullptr;  // TME_LEAVE
    HWND pressed = nullptr;  // holds the mouse from a button press to its release, as X11 does
    HCURSOR cursor = nullptr;
    POINT cursorPos{0, 0};
    WPARAM buttons = 0;  // MK_LBUTTON, MK_RBUTTON, MK_MBUTTON held
    bool appInactive = false;  // another program holds the activation (ActivationLeftProcess)
    std::atomic<HWND> activeNow{nullptr};  // `active`, also readable without the lock
    // The last press, which a second one may make a double click of.
    struct Press {
        UINT message = 0;
        HWND window = nullptr;
        LRESULT hit = HTNOWHERE;
        POINT at{0, 0};
        ULONGLONG time = 0;
    } lastPress;
};

// The buttons held after `message`: the key state it carries, with its own button
// set on a press and cleared on a release.
WPARAM ButtonsAfter(UINT message, WPARAM keys) {
    WPARAM buttons = keys & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON);
    switch (message) {
        case WM_LBUTTONDOWN: return buttons | MK_LBUTTON;
        case WM_LBUTTONUP: return buttons & ~WPARAM{MK_LBUTTON};
        case WM_RBUTTONDOWN: return buttons | MK_RBUTTON;
        case WM_RBUTTONUP: return buttons & ~WPARAM{MK_RBUTTON};
        case WM_MBUTTONDOWN: return buttons | MK_MBUTTON;
        case WM_MBUTTONUP: return buttons & ~WPARAM{MK_MBUTTON};
        default: return buttons;
    }
}

InputState& Input() {
    static auto* input = new InputState;
    return *input;
}

constexpr UINT kDoubleClickMs = 500;

// The double-click message of a press message.
UINT DoubleClickOf(UINT press) {
    switch (press) {
        case WM_LBUTTONDOWN: return WM_LBUTTONDBLCLK;
        case WM_RBUTTONDOWN: return WM_RBUTTONDBLCLK;
        default: return WM_MBUTTONDBLCLK;
    }
}

// A press that follows the last one on the same window and part, with the same button, within
// the double-click time and rectangle, is a double click: the window gets the double-click
// message when its class asks for them (CS_DBLCLKS) and the press is in its client area, and a
// plain press otherwise. The press after a double click starts anew, so a third press is a click.
UINT ClassifyPress(UINT message, HWND target, LRESULT hit, POINT screen) {
    const ULONGLONG now = GetTickCount64();
    bool twice = false;
    {
        std::lock_guard guard(WindowLock());
        auto& last = Input().lastPress;
        twice = last.message == message && last.window == target && last.hit == hit &&
                now - last.time <= kDoubleClickMs && std::abs(screen.x - last.at.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                std::abs(screen.y - last.at.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
        last = twice ? InputState::Press{} : InputState::Press{message, target, hit, screen, now};
    }
    // On a window's frame (its scroll bars, its edges) every press stays a press: nothing here
    // asks for frame double clicks, and a scroll bar pressed twice scrolls twice.
    if (!twice || hit != HTCLIENT) return message;
    const auto window = LookupWindow(target);
    const bool wanted = window && window->Class() && (window->Class()->style & CS_DBLCLKS) != 0;
    return wanted ? DoubleClickOf(message) : message;
}

// Input falls through layered pixels of the key colour or of alpha 0. A colour-keyed window
// that paints is read as its last finished paint left it (its finished mask, as the display
// shows it), not as a paint under way may have left its pixels for a moment; until one of its
// paints is presented (at its size and key), its pixels are read as they are.
bool LayeredPixelTransparent(WindowRecord& window, POINT local) {
    WindowState& state = StateOf(window);
    if (state.layered == LayeredMode::Off || !state.surface || !state.surface->Contains(local.x, local.y))
        return false;
    if (const Region* solid = FinishedMask(window)) return !solid->Contains(local.x, local.y);
    const std::uint32_t pixel = state.surface->Get(local.x, local.y);
    if (state.layered == LayeredMode::Update) return state.perPixelAlpha && (pixel >> 24) == 0;
    if ((state.layeredFlags & LWA_COLORKEY) == 0) return false;
    const std::uint32_t key = ((state.key & 0xFF) << 16) | (state.key & 0xFF00) | ((state.key >> 16) & 0xFF);
    return (pixel & 0xFFFFFF) == key;
}

// Whether `hwnd` or one of its parents below the top-level window `top` is a child whose
// paint is pending.
bool PaintPendingBelow(HWND hwnd, HWND top) {
    while (hwnd != nullptr && hwnd != top) {
        auto window = LookupWindow(hwnd);
        if (!window || !IsChildStyle(*window)) return false;
        if (PaintPending(*window)) return true;
        hwnd = window->parent.load();
    }
    return false;
}

bool Hit(WindowRecord& window, POINT local) {
    const RECT r = RectOf(window);
    if (local.x < 0 || local.y < 0 || local.x >= r.right - r.left || local.y >= r.bottom - r.top) return false;
    const WindowState& state = StateOf(window);
    return !state.region || state.region->Contains(local.x, local.y);
}

HWND ChildAt(const std::shared_ptr<WindowRecord>& window, POINT local) {
    for (HWND hwnd : StateOf(*window).children) {
        auto child = LookupWindow(hwnd);
        if (!child || (child->style.load() & WS_VISIBLE) == 0) continue;
        const RECT cr = RectOf(*child);
        const POINT inner{local.x - cr.left, local.y - cr.top};
        if (!Hit(*child, inner)) continue;
        if ((child->style.load() & WS_DISABLED) != 0) return window->Handle();
        return ChildAt(child, inner);
    }
    return window->Handle();
}

LPARAM PointParam(POINT p) { return MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)); }

bool IsSizingHit(LRESULT hit) { return hit >= HTLEFT && hit <= HTBOTTOMRIGHT; }

// The move loop (HTCAPTION) and the size loop (edge hits): runs until the left button
// comes up, reading the screen position of every mouse message of the thread.
void TrackMoveSize(HWND hwnd, LRESULT hit, POINT start) {
    RECT original{};
    GetWindowRect(hwnd, &original);
    RECT parentOffset{0, 0, 0, 0};
    if (HWND parent = (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd) : nullptr) {
        POINT p{0, 0};
        ClientToScreen(parent, &p);
        parentOffset = RECT{p.x, p.y, p.x, p.y};
    }
    MINMAXINFO limits{};
    limits.ptMinTrackSize = POINT{1, 1};
    limits.ptMaxTrackSize = POINT{kMaxSurfaceSide, kMaxSurfaceSide};
    if (hit != HTCAPTION) SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    SendMessageW(hwnd, WM_ENTERSIZEMOVE, 0, 0);
    SetCapture(hwnd);
    const WPARAM edge = hit == HTLEFT ? WMSZ_LEFT : hit == HTRIGHT ? WMSZ_RIGHT : hit == HTTOP ? WMSZ_TOP
                        : hit == HTTOPLEFT ? WMSZ_TOPLEFT : hit == HTTOPRIGHT ? WMSZ_TOPRIGHT
                        : hit == HTBOTTOM ? WMSZ_BOTTOM : hit == HTBOTTOMLEFT ? WMSZ_BOTTOMLEFT : WMSZ_BOTTOMRIGHT;
    MSG msg{};
    for (;;) {
        if (!NextCapturedMessage(hwnd, msg)) break;
        if (msg.message == WM_LBUTTONUP || msg.message == WM_NCLBUTTONUP) break;
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
            SetWindowPos(hwnd, nullptr, original.left - parentOffset.left, original.top - parentOffset.top,
                         original.right - original.left, original.bottom - original.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            break;
        }
        if (msg.message != WM_MOUSEMOVE && msg.message != WM_NCMOUSEMOVE) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            continue;
        }
        const LONG dx = msg.pt.x - start.x;
        const LONG dy = msg.pt.y - start.y;
        RECT r = original;
        if (hit == HTCAPTION) {
            OffsetRect(&r, dx, dy);
            SendMessageW(hwnd, WM_MOVING, 0, reinterpret_cast<LPARAM>(&r));
            SetWindowPos(hwnd, nullptr, r.left - parentOffset.left, r.top - parentOffset.top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            continue;
        }
        if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT) r.left += dx;
        if (edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT) r.right += dx;
        if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT) r.top += dy;
        if (edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT) r.bottom += dy;
        // The limits first, keeping the edge that does not move.
        const bool leftMoves = edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
        const bool topMoves = edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
        const LONG width = std::clamp<LONG>(r.right - r.left, limits.ptMinTrackSize.x, limits.ptMaxTrackSize.x);
        const LONG height = std::clamp<LONG>(r.bottom - r.top, limits.ptMinTrackSize.y, limits.ptMaxTrackSize.y);
        if (leftMoves) r.left = r.right - width; else r.right = r.left + width;
        if (topMoves) r.top = r.bottom - height; else r.bottom = r.top + height;
        SendMessageW(hwnd, WM_SIZING, edge, reinterpret_cast<LPARAM>(&r));
        SetWindowPos(hwnd, nullptr, r.left - parentOffset.left, r.top - parentOffset.top, r.right - r.left,
                     r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (GetCapture() == hwnd) ReleaseCapture();
    SendMessageW(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

HCURSOR SystemCursor(LPCWSTR id) { return reinterpret_cast<HCURSOR>(const_cast<LPWSTR>(id)); }

}  // namespace

bool PostWithPoint(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, POINT screen) {
    auto window = LookupWindow(hwnd);
    if (!window || !window->Queue()) return false;
    return window->Queue()->Post(MSG{hwnd, message, wParam, lParam, GetTickCount(), screen});
}

namespace {

bool Owns(HWND owner, HWND window) {
    for (HWND up = GetWindow(window, GW_OWNER); up != nullptr; up = GetWindow(up, GW_OWNER))
        if (up == owner) return true;
    return false;
}

// Each owner of the newly active `hwnd` remembers it as its last active popup.
void RememberActivePopup(HWND hwnd) {
    for (HWND owner = GetWindow(hwnd, GW_OWNER); owner != nullptr; owner = GetWindow(owner, GW_OWNER))
        if (auto record = LookupWindow(owner)) record->lastActivePopup = hwnd;
}

}  // namespace

HWND ActiveWindowNow() { return Input().activeNow.load(); }

HWND ActivationTarget(HWND top) {
    if (top == nullptr || IsWindowEnabled(top)) return top;
    // The owned window that was active last: the modal dialog that disabled it, rather
    // than another window it owns that happens to lie in front.
    if (auto record = LookupWindow(top)) {
        const HWND last = record->lastActivePopup.load();
        record.reset();
        if (last != nullptr && IsWindow(last) && IsWindowVisible(last) && IsWindowEnabled(last) && Owns(top, last))
            return last;
    }
    // A disabled window is held by a modal window it owns: the frontmost shown, enabled one.
    std::vector<HWND> order;
    {
        std::lock_guard guard(WindowLock());
        order = TopLevelOrder();
    }
    for (HWND candidate : order)
        if (candidate != top && IsWindowVisible(candidate) && IsWindowEnabled(candidate) && Owns(top, candidate))
            return candidate;
    return nullptr;
}

void PointerSeenAt(POINT screen) {
    std::lock_guard guard(WindowLock());
    Input().cursorPos = screen;
}

void DeliverMouse(POINT screen, UINT message, WPARAM keys, int wheel) {
    HWND target = nullptr;
    {
        std::lock_guard guard(WindowLock());
        Input().cursorPos = screen;
        Input().buttons = ButtonsAfter(message, keys);
        target = Input().capture;
        if (target == nullptr && (keys & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) != 0 && message != WM_LBUTTONDOWN &&
            message != WM_RBUTTONDOWN && message != WM_MBUTTONDOWN && IsWindow(Input().pressed))
            target = Input().pressed;
        if (message == WM_LBUTTONUP || message == WM_RBUTTONUP || message == WM_MBUTTONUP) {
            if (target == nullptr && IsWindow(Input().pressed)) target = Input().pressed;
            Input().pressed = nullptr;
        }
    }
    const bool captured = target != nullptr;
    if (!captured) target = WindowFromPoint(screen);

    LRESULT hit = HTCLIENT;
    if (target != nullptr && !captured) {
        hit = SendMessageW(target, WM_NCHITTEST, 0, PointParam(screen));
        if (hit == HTTRANSPARENT || hit == HTNOWHERE) hit = HTNOWHERE;
    }

    // Mouse leave: the tracked window is left when the mouse goes elsewhere.
    HWND tracked = nullptr;
    {
        std::lock_guard guard(WindowLock());
        if (Input().tracked != nullptr && (Input().tracked != target || hit != HTCLIENT)) {
            tracked = Input().tracked;
            Input().tracked = nullptr;
        }
    }
    if (tracked != nullptr) PostWithPoint(tracked, WM_MOUSELEAVE, 0, 0, screen);
    if (target == nullptr) return;
    const bool press = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
    if (!captured && !IsWindowEnabled(target)) {
        // A disabled window takes no mouse input; a press on it brings forward the modal
        // window that holds it.
        if (press) {
            HWND holder = ActivationTarget(GetAncestor(target, GA_ROOT));
            if (holder != nullptr && GetActiveWindow() != holder) SetActiveWindow(holder);
        }
        return;
    }

    if (message == WM_MOUSEWHEEL) {
        HWND focus = GetFocus();
        HWND to = focus != nullptr ? focus : target;
        PostWithPoint(to, WM_MOUSEWHEEL, MAKEWPARAM(static_cast<WORD>(keys), static_cast<WORD>(wheel * WHEEL_DELTA)),
                      PointParam(screen), screen);
        return;
    }
    if (message == WM_MOUSEMOVE && !captured)
        SendMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                     MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(message)));
    if (press) {
        std::lock_guard guard(WindowLock());
        Input().pressed = target;
    }
    if (press && !captured) {
        HWND top = GetAncestor(target, GA_ROOT);
        if (top != nullptr && GetActiveWindow() != top &&
            (GetWindowLongPtrW(top, GWL_EXSTYLE) & WS_EX_NOACTIVATE) == 0) {
            SetActiveWindow(top);
        }
    }
    if (press) message = ClassifyPress(message, target, hit, screen);
    if (hit == HTCLIENT) {
        POINT local = screen;
        ScreenToClient(target, &local);
        PostWithPoint(target, message, keys, PointParam(local), screen);
    } else if (hit != HTNOWHERE) {
        // Non-client messages follow the client ones at a fixed distance.
        const UINT nc = message - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
        PostWithPoint(target, nc, static_cast<WPARAM>(hit), PointParam(screen), screen);
    }
}

namespace {

// WM_ACTIVATEAPP to every top-level window of the process.
void SendActivateApp(bool active) {
    std::vector<HWND> tops;
    {
        std::lock_guard guard(WindowLock());
        tops = TopLevelOrder();
    }
    for (HWND top : tops)
        if (IsWindow(top)) SendMessageW(top, WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
}

}  // namespace

void ActivationLeftProcess() {
    {
        std::lock_guard guard(WindowLock());
        if (Input().appInactive) return;
        Input().appInactive = true;
    }
    SendActivateApp(false);
    SetActiveWindow(nullptr);
}

bool ProcessActive() {
    std::lock_guard guard(WindowLock());
    return !Input().appInactive;
}

bool NextCapturedMessage(HWND hwnd, MSG& msg) {
    if (GetCapture() != hwnd) return false;
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
        if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
        return false;
    }
    return true;
}

WPARAM MouseButtonsDown() {
    std::lock_guard guard(WindowLock());
    return Input().buttons;
}

void DeliverKey(UINT message, WPARAM key, LPARAM data) {
    HWND to = GetFocus();
    if (to == nullptr) to = GetActiveWindow();
    if (to == nullptr) return;
    PostWithPoint(to, message, key, data, Input().cursorPos);
}

LRESULT DefWindowManagerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCHITTEST: {
            const POINT screen{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            RECT r{};
            GetWindowRect(hwnd, &r);
            if (!PtInRect(&r, screen)) return HTNOWHERE;
            const LRESULT bar = ScrollBarHitTest(hwnd, POINT{screen.x - r.left, screen.y - r.top});
            return bar != HTNOWHERE ? bar : HTCLIENT;
        }
        case WM_NCLBUTTONDOWN:
            if (wParam == static_cast<WPARAM>(HTCAPTION) || IsSizingHit(static_cast<LRESULT>(wParam))) {
                const POINT start{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
                TrackMoveSize(hwnd, static_cast<LRESULT>(wParam), start);
            } else if (wParam == static_cast<WPARAM>(HTVSCROLL) || wParam == static_cast<WPARAM>(HTHSCROLL)) {
                const POINT start{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
                TrackScrollBar(hwnd, static_cast<LRESULT>(wParam), start);
            }
            return 0;
        case WM_SETCURSOR: {
            const LRESULT hit = static_cast<short>(LOWORD(lParam));
            if (hit == HTCLIENT) {
                auto window = LookupWindow(hwnd);
                HCURSOR cursor = window && window->Class() ? window->Class()->cursor : nullptr;
                SetCursor(cursor != nullptr ? cursor : SystemCursor(IDC_ARROW));
                return TRUE;
            }
            if (hit == HTLEFT || hit == HTRIGHT) SetCursor(SystemCursor(IDC_SIZEWE));
            else if (hit == HTTOP || hit == HTBOTTOM) SetCursor(SystemCursor(IDC_SIZENS));
            else if (hit == HTTOPLEFT || hit == HTBOTTOMRIGHT) SetCursor(SystemCursor(IDC_SIZENWSE));
            else if (hit == HTTOPRIGHT || hit == HTBOTTOMLEFT) SetCursor(SystemCursor(IDC_SIZENESW));
            else SetCursor(SystemCursor(IDC_ARROW));
            return TRUE;
        }
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE) {
                HWND focus = GetFocus();
                if (focus != hwnd && !IsChild(hwnd, focus)) SetFocus(hwnd);
            }
            return 0;
        case WM_MOUSEACTIVATE: return 1;  // MA_ACTIVATE
        case WM_ERASEBKGND: {
            auto window = LookupWindow(hwnd);
            HBRUSH brush = window && window->Class() ? window->Class()->background : nullptr;
            if (brush == nullptr || reinterpret_cast<ULONG_PTR>(brush) <= 64) return 0;
            RECT client{};
            GetClientRect(hwnd, &client);
            FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
            return 1;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            if (BeginPaint(hwnd, &ps) != nullptr) EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_WINDOWPOSCHANGED: {
            const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
            if (pos == nullptr) return 0;
            if ((pos->flags & SWP_NOMOVE) == 0) SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(pos->x),
                                                                                        static_cast<WORD>(pos->y)));
            if ((pos->flags & SWP_NOSIZE) == 0) {
                const RECT client = ClientAreaOf(hwnd, SIZE{pos->cx, pos->cy});
                SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED,
                             MAKELPARAM(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
            }
            return 0;
        }
        case WM_GETMINMAXINFO: return 0;
        default: return 0;
    }
}

}  // namespace platform

using platform::LookupWindow;
using platform::Region;

HWND WindowFromPoint(POINT point) {
    std::lock_guard guard(platform::WindowLock());
    for (HWND hwnd : platform::TopLevelOrder()) {
        auto window = LookupWindow(hwnd);
        if (!window || (window->style.load() & WS_VISIBLE) == 0) continue;
        const RECT r = platform::RectOf(*window);
        const POINT local{point.x - r.left, point.y - r.top};
        if (!platform::Hit(*window, local)) continue;
        const LONG ex = window->exStyle.load();
        if ((ex & WS_EX_LAYERED) != 0) {
            if (platform::StateOf(*window).layered == platform::LayeredMode::Off) continue;  // shows nothing
            if ((ex & WS_EX_TRANSPARENT) != 0) continue;
        }
        if ((window->style.load() & WS_DISABLED) != 0) {
            if ((ex & WS_EX_LAYERED) != 0 && platform::LayeredPixelTransparent(*window, local)) continue;
            return hwnd;
        }
        // A see-through pixel lets the point through, but not over a child whose paint is
        // still pending: the pixels there are not its own yet.
        const HWND under = platform::ChildAt(window, local);
        if ((ex & WS_EX_LAYERED) != 0 && platform::LayeredPixelTransparent(*window, local) &&
            !platform::PaintPendingBelow(under, hwnd))
            continue;
        return under;
    }
    return nullptr;
}

HWND SetFocus(HWND hwnd) {
    if (hwnd != nullptr) {
        auto window = LookupWindow(hwnd);
        if (!window || (window->style.load() & WS_DISABLED) != 0) return nullptr;
        HWND top = GetAncestor(hwnd, GA_ROOT);
        if (top != nullptr && GetActiveWindow() != top) SetActiveWindow(top);
    }
    HWND old = nullptr;
    {
        std::lock_guard guard(platform::WindowLock());
        old = platform::Input().focus;
        if (old == hwnd) return old;
        platform::Input().focus = hwnd;
    }
    if (old != nullptr && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd != nullptr && GetFocus() == hwnd) SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus() {
    std::lock_guard guard(platform::WindowLock());
    HWND focus = platform::Input().focus;
    return IsWindow(focus) ? focus : nullptr;
}

namespace {

// An activation notice (WM_NCACTIVATE, WM_ACTIVATE) for `hwnd`, which should be the active
// window (`active`) or no longer be it. Activation made by another thread (the display's
// input thread) reaches a window of this thread as a sent message, served only when this
// thread next looks at its queue; by then this thread may have activated another window
// itself (a dialog it opened meanwhile). Such a late notice is dropped: the state is
// already newer, and a window told it is active would take the activation back.
LRESULT SendActivationNotice(HWND hwnd, bool active, UINT message, WPARAM wParam, LPARAM lParam) {
    auto window = LookupWindow(hwnd);
    if (!window || !window->Queue()) return 0;
    const bool here = window->Queue().get() == &platform::CurrentQueue();
    window.reset();
    if (here) return SendMessageW(hwnd, message, wParam, lParam);
    LRESULT result = 0;
    platform::RunOnWindowThread(
        hwnd, 0,
        [hwnd, active, message, wParam, lParam]() -> LRESULT {
            if ((GetActiveWindow() == hwnd) != active) return 0;
            auto target = LookupWindow(hwnd);
            if (!target) return 0;
            const WNDPROC procedure = target->proc.load();
            target.reset();
            return CallWindowProcW(procedure, hwnd, message, wParam, lParam);
        },
        result);
    return result;
}

}  // namespace

HWND SetActiveWindow(HWND hwnd) {
    if (hwnd != nullptr) {
        auto window = LookupWindow(hwnd);
        if (!window) return nullptr;
        hwnd = GetAncestor(hwnd, GA_ROOT);
    }
    HWND old = nullptr;
    bool returning = false;  // the activation comes back from another program
    {
        std::lock_guard guard(platform::WindowLock());
        old = platform::Input().active;
        if (hwnd != nullptr && platform::Input().appInactive) {
            platform::Input().appInactive = false;
            returning = true;
        }
        if (old == hwnd && !returning) return old;
        platform::Input().active = hwnd;
        platform::Input().activeNow = hwnd;
        if (hwnd != nullptr) platform::RememberActivePopup(hwnd);  // with the activation, never after a newer one
    }
    if (returning) platform::SendActivateApp(true);
    if (old != nullptr && IsWindow(old)) {
        SendActivationNotice(old, false, WM_NCACTIVATE, FALSE, 0);
        SendActivationNotice(old, false, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(hwnd));
        HWND focus = GetFocus();
        if (focus != nullptr && (focus == old || IsChild(old, focus))) {
            {
                std::lock_guard guard(platform::WindowLock());
                platform::Input().focus = nullptr;
            }
            SendMessageW(focus, WM_KILLFOCUS, 0, 0);
        }
    }
    if (hwnd != nullptr) {
        // Another thread may have activated another window while the notices above waited:
        // this window is then neither raised nor told.
        if (GetActiveWindow() != hwnd) return IsWindow(old) ? old : nullptr;
        SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        SendActivationNotice(hwnd, true, WM_NCACTIVATE, TRUE, 0);
        SendActivationNotice(hwnd, true, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(old));
        if (GetActiveWindow() == hwnd) platform::Display().ActivationChanged(hwnd);
    }
    return IsWindow(old) ? old : nullptr;
}

HWND GetActiveWindow() {
    std::lock_guard guard(platform::WindowLock());
    HWND active = platform::Input().active;
    return IsWindow(active) ? active : nullptr;
}

BOOL SetForegroundWindow(HWND hwnd) {
    if (platform::IsForeignWindowHandle(hwnd)) {  // another program's activation is its own
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!IsWindow(hwnd)) return FALSE;
    SetActiveWindow(hwnd);
    return TRUE;
}

HWND GetForegroundWindow() { return GetActiveWindow(); }

BOOL GetGUIThreadInfo(DWORD threadId, LPGUITHREADINFO info) {
    if (info == nullptr || info->cbSize != sizeof(GUITHREADINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD size = info->cbSize;
    *info = GUITHREADINFO{};
    info->cbSize = size;
    const auto owned = [threadId](HWND hwnd) {
        return hwnd != nullptr && (threadId == 0 || GetWindowThreadProcessId(hwnd, nullptr) == threadId) ? hwnd
                                                                                                         : nullptr;
    };
    if (threadId == 0 || platform::QueueOfThread(threadId)) {
        info->hwndActive = owned(GetActiveWindow());
        info->hwndFocus = owned(GetFocus());
        info->hwndCapture = owned(GetCapture());
        return TRUE;
    }
    // The first thread of a child we started: the child answers for itself.
    const DWORD child = platform::ChildProcessOfThreadId(threadId);
    if (child == 0) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    int64_t active = 0;
    int64_t focus = 0;
    if (!platform::CallForeignProcess(child, platform::WindowCall::ActiveWindow, active) ||
        !platform::CallForeignProcess(child, platform::WindowCall::FocusWindow, focus)) {
        // A child that shows no window yet has no socket either: nothing is active there.
        if (GetLastError() != ERROR_INVALID_WINDOW_HANDLE) return FALSE;
        return TRUE;
    }
    info->hwndActive = reinterpret_cast<HWND>(static_cast<uintptr_t>(active));
    info->hwndFocus = reinterpret_cast<HWND>(static_cast<uintptr_t>(focus));
    return TRUE;
}

HWND SetCapture(HWND hwnd) {
    if (!IsWindow(hwnd)) return nullptr;
    HWND old = nullptr;
    {
        std::lock_guard guard(platform::WindowLock());
        old = platform::Input().capture;
        platform::Input().capture = hwnd;
    }
    if (old != nullptr && old != hwnd && IsWindow(old))
        SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    platform::Display().CaptureChanged(hwnd);
    return IsWindow(old) ? old : nullptr;
}

BOOL ReleaseCapture() {
    HWND old = nullptr;
    {
        std::lock_guard guard(platform::WindowLock());
        old = platform::Input().capture;
        platform::Input().capture = nullptr;
    }
    if (old != nullptr && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
    platform::Display().CaptureChanged(nullptr);
    return TRUE;
}

HWND GetCapture() {
    std::lock_guard guard(platform::WindowLock());
    HWND capture = platform::Input().capture;
    return IsWindow(capture) ? capture : nullptr;
}

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
    // The cursors the system has; any other id is refused rather than handed out as a
    // cursor that no display can show.
    static constexpr ULONG_PTR kSystemCursors[] = {32512, 32513, 32514, 32515, 32516, 32642, 32643,
                                                   32644, 32645, 32646, 32648, 32649, 32650, 32651};
    const auto id = reinterpret_cast<ULONG_PTR>(name);
    if (instance == nullptr && IS_INTRESOURCE(name) &&
        std::find(std::begin(kSystemCursors), std::end(kSystemCursors), id) != std::end(kSystemCursors))
        return platform::SystemCursor(name);
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR old = nullptr;
    {
        std::lock_guard guard(platform::WindowLock());
        old = platform::Input().cursor;
        if (old == cursor) return old;
        platform::Input().cursor = cursor;
    }
    platform::Display().CursorChanged(cursor);
    return old;
}

HCURSOR GetCursor() {
    std::lock_guard guard(platform::WindowLock());
    return platform::Input().cursor;
}

UINT GetDoubleClickTime() { return platform::kDoubleClickMs; }

BOOL GetCursorPos(LPPOINT point) {
    if (point == nullptr) return FALSE;
    std::lock_guard guard(platform::WindowLock());
    *point = platform::Input().cursorPos;
    return TRUE;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* track) {
    if (track == nullptr || track->cbSize != sizeof(TRACKMOUSEEVENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if ((track->dwFlags & TME_LEAVE) == 0) return TRUE;  // hover is not reported
    std::lock_guard guard(platform::WindowLock());
    if ((track->dwFlags & TME_CANCEL) != 0) {
        if (platform::Input().tracked == track->hwndTrack) platform::Input().tracked = nullptr;
        return TRUE;
    }
    if (!IsWindow(track->hwndTrack)) return FALSE;
    platform::Input().tracked = track->hwndTrack;
    return TRUE;
}
