// Showing windows, their geometry and z-order, deferred positioning.
#include <algorithm>

#include "platform/gdi/Gdi.h"
#include "platform/kernel/LastError.h"
#include "platform/user/CrossProcess.h"
#include "platform/user/DisplayDriver.h"
#include "platform/user/Rect.h"
#include "platform/user/ScrollBar.h"
#include "platform/user/WindowState.h"

namespace platform {
namespace {

// Holds the calls gathered between BeginDeferWindowPos and EndDeferWindowPos. They stay in the
// order they were added, which matters because a later entry may name an earlier window as its
// `insertAfter`.
struct DeferBatch {
    std::vector<WINDOWPOS> entries;
};

std::mutex& BatchLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

// BatchLock guards this map. Both are allocated once and never deleted, so a thread still running
// while the process exits finds them intact.
std::map<HDWP, std::unique_ptr<DeferBatch>>& Batches() {
    static auto* batches = new std::map<HDWP, std::unique_ptr<DeferBatch>>;
    return *batches;
}

// A handle that no longer resolves counts as not topmost, so a stale entry in an order ends the
// topmost group as seen by Restack.
bool IsTopMost(HWND hwnd) {
    auto window = LookupWindow(hwnd);
    return window && (window->exStyle.load() & WS_EX_TOPMOST) != 0;
}

// Puts `hwnd` into its z-order list after `after` (HWND_TOP, HWND_BOTTOM, a sibling).
void Restack(std::vector<HWND>& order, HWND hwnd, HWND after, bool topLevel) {
    // The window leaves the list first, so it can't appear twice and the positions searched below
    // are those of the other windows.
    std::erase(order, hwnd);
    auto firstNonTopMost = [&] {
        return std::find_if(order.begin(), order.end(), [](HWND h) { return !IsTopMost(h); });
    };
    // The front of the list is the top of the z-order, and topmost windows form a group there.
    // With topmost T and ordinary A, B as [T, A, B], raising B gives [T, B, A]. SetWindowPos
    // updates WS_EX_TOPMOST before calling here, so these three values can share one branch.
    if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
        if (topLevel && !IsTopMost(hwnd))
            order.insert(firstNonTopMost(), hwnd);
        else
            order.insert(order.begin(), hwnd);
        return;
    }
    // Sinking a topmost window takes it to the end of its own group, not of the list: with topmost
    // T1, T2 and ordinary A as [T1, T2, A], T1 to the bottom gives [T2, T1, A].
    if (after == HWND_BOTTOM) {
        if (topLevel && IsTopMost(hwnd))
            order.insert(firstNonTopMost(), hwnd);
        else
            order.push_back(hwnd);
        return;
    }
    auto it = std::find(order.begin(), order.end(), after);
    if (it == order.end()) {
        order.insert(order.begin(), hwnd);
        return;
    }
    order.insert(it + 1, hwnd);
}

// Keeps owned top-level windows above their owners.
void LiftOwned(std::vector<HWND>& order, HWND owner) {
    // Acts on windows lying below their owner and moves each to just above it. With P and Q owned
    // by O, [O, X, P, Q] becomes [P, O, X, Q] and then [P, Q, O, X], so owned windows keep their
    // order among themselves.
    for (size_t i = 0; i < order.size(); ++i) {
        auto window = LookupWindow(order[i]);
        if (!window || window->parent.load() != owner || order[i] == owner) continue;
        auto ownerPos = std::find(order.begin(), order.end(), owner);
        if (ownerPos != order.end() && static_cast<size_t>(ownerPos - order.begin()) < i) {
            const HWND owned = order[i];
            order.erase(order.begin() + static_cast<std::ptrdiff_t>(i));
            order.insert(std::find(order.begin(), order.end(), owner), owned);
            // The window just moved may own others, which are now possibly below it, so its own
            // owned windows are lifted in turn.
            LiftOwned(order, owned);
        }
    }
}

}  // namespace

// Guards the z-order lists and the tree walks that must see one consistent state. Being recursive,
// it can be taken again by a thread that already holds it. SetWindowPos releases it before sending
// messages, since a handler runs program code.
std::recursive_mutex& WindowLock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

// Creates the state on first use and takes no lock of its own, so two threads must not make the
// first call for one window together. The callers here that reach it through the public functions
// hold WindowLock.
WindowState& StateOf(WindowRecord& window) {
    if (!window.managerState) window.managerState = std::make_unique<WindowState>();
    return *window.managerState;
}

std::vector<HWND>& TopLevelOrder() {
    static auto* order = new std::vector<HWND>;
    return *order;
}

// Returns a reference into shared state, so the caller must hold WindowLock for as long as it uses
// the list. A null or vanished parent gives the top-level list.
std::vector<HWND>& SiblingOrder(HWND parent) {
    if (parent == nullptr) return TopLevelOrder();
    auto window = LookupWindow(parent);
    if (!window) return TopLevelOrder();
    return StateOf(*window).children;
}

bool IsChildStyle(const WindowRecord& window) { return (window.style.load() & WS_CHILD) != 0; }

// Copies the rectangle under the window's own lock, so the four edges belong together even while
// SetWindowPos is storing new ones. A child's rectangle is in its parent's coordinates, a
// top-level window's in screen coordinates.
RECT RectOf(WindowRecord& window) {
    std::lock_guard guard(window.lock);
    return window.rect;
}

// Adds up the offsets through the chain of child windows. A child at (10, 20) in a top-level
// window at (100, 50) starts at (110, 70). The walk ends at a window without WS_CHILD, because its
// `parent` is an owner and adds no offset.
POINT ScreenOrigin(WindowRecord& window) {
    RECT r = RectOf(window);
    POINT origin{r.left, r.top};
    if (IsChildStyle(window)) {
        if (auto parent = LookupWindow(window.parent.load())) {
            const POINT p = ScreenOrigin(*parent);
            origin.x += p.x;
            origin.y += p.y;
        }
    }
    return origin;
}

// Climbs while WS_CHILD is set. If a parent can't be found, the last window reached is returned,
// so a non-null argument never gives null.
std::shared_ptr<WindowRecord> TopLevelOf(const std::shared_ptr<WindowRecord>& window) {
    auto current = window;
    while (current && IsChildStyle(*current)) {
        auto parent = LookupWindow(current->parent.load());
        if (!parent) break;
        current = parent;
    }
    return current;
}

// A child is shown only if its whole chain of parents is visible too; a child whose parent is gone
// counts as hidden.
bool IsShown(WindowRecord& window) {
    if ((window.style.load() & WS_VISIBLE) == 0) return false;
    if (!IsChildStyle(window)) return true;
    auto parent = LookupWindow(window.parent.load());
    return parent && IsShown(*parent);
}

// Works in the window's own coordinates, with (0, 0) at its top left corner. It starts from the
// full rectangle, cuts it by the window's region, takes out visible children if asked or if
// WS_CLIPCHILDREN is set, then climbs the parents. The window's own WS_VISIBLE is not tested, and
// a top-level window is not cut by other top-level windows.
Region VisibleRegion(const std::shared_ptr<WindowRecord>& window, bool clipChildren) {
    const RECT r = RectOf(*window);
    Region visible(RECT{0, 0, r.right - r.left, r.bottom - r.top});
    WindowState& state = StateOf(*window);
    if (state.region) visible = Region::Combine(visible, *state.region, RGN_AND);
    if (clipChildren || (window->style.load() & WS_CLIPCHILDREN) != 0) {
        for (HWND child : state.children) {
            auto c = LookupWindow(child);
            if (!c || (c->style.load() & WS_VISIBLE) == 0) continue;
            const RECT cr = RectOf(*c);
            Region area(cr);
            // A child's region is relative to the child, so it is shifted by the child's position
            // before it is taken out of this window.
            if (StateOf(*c).region) {
                area = *StateOf(*c).region;
                area.Offset(cr.left, cr.top);
            }
            visible = Region::Combine(visible, area, RGN_DIFF);
        }
    }
    // Cut by the parents, in this window's coordinates, and by siblings above when asked.
    auto current = window;
    // `offset` is the position of the original window within the parent being looked at. For a
    // window at (10, 20) whose parent lies at (100, 50) in a grandparent, it is (10, 20) at the
    // first step and (110, 70) at the second. Shifting an area by its negative brings that area
    // into the window's coordinates.
    POINT offset{0, 0};
    while (IsChildStyle(*current)) {
        auto parent = LookupWindow(current->parent.load());
        if (!parent) break;
        const RECT cr = RectOf(*current);
        offset.x += cr.left;
        offset.y += cr.top;
        if ((current->style.load() & WS_CLIPSIBLINGS) != 0) {
            for (HWND sibling : StateOf(*parent).children) {
                // Children are listed from top to bottom, so the siblings before `current` are the
                // ones above it and the rest can't cover it.
                if (sibling == current->Handle()) break;
                auto s = LookupWindow(sibling);
                if (!s || (s->style.load() & WS_VISIBLE) == 0) continue;
                Region area(RectOf(*s));
                area.Offset(-offset.x, -offset.y);
                visible = Region::Combine(visible, area, RGN_DIFF);
            }
        }
        const RECT pr = RectOf(*parent);
        Region parentArea(RECT{0, 0, pr.right - pr.left, pr.bottom - pr.top});
        if (StateOf(*parent).region) parentArea = Region::Combine(parentArea, *StateOf(*parent).region, RGN_AND);
        parentArea.Offset(-offset.x, -offset.y);
        // Intersecting at each level clips the result to the whole chain of parents, not just to
        // the nearest one.
        visible = Region::Combine(visible, parentArea, RGN_AND);
        current = parent;
    }
    return visible;
}

// Returns the drawing surface of a top-level window, replacing it when the window's size has
// changed. Width and height are at least 1, so an empty window still asks for a 1 by 1 surface.
// The shared pointer keeps a surface alive for its holder after a later resize has put another in
// its place.
std::shared_ptr<Surface> SurfaceOf(WindowRecord& topLevel) {
    WindowState& state = StateOf(topLevel);
    const RECT r = RectOf(topLevel);
    const int width = std::max<LONG>(1, r.right - r.left);
    const int height = std::max<LONG>(1, r.bottom - r.top);
    if (!state.surface || state.surface->Width() != width || state.surface->Height() != height) {
        auto surface = Surface::Create(width, height);
        if (surface && state.surface) {
            // Keep what was drawn where the sizes overlap.
            const int w = std::min(width, state.surface->Width());
            const int h = std::min(height, state.surface->Height());
            for (int y = 0; y < h; ++y)
                std::copy_n(state.surface->Row(y), static_cast<size_t>(w) * 4, surface->Row(y));
        }
        state.surface = std::move(surface);
    }
    return state.surface;
}

// Enters a new window at the top of its z-order list: a child in its parent's list, another window
// in the top-level one. Message-only windows have no place in either. The sweep is needed because
// RemoveWindowsOfQueue frees windows without running the removal hooks.
void WindowCreated(const std::shared_ptr<WindowRecord>& window) {
    if (window->messageOnly.load()) return;
    std::lock_guard guard(WindowLock());
    const HWND hwnd = window->Handle();
    // Windows of threads that ended left without a word: drop them from the order.
    std::erase_if(TopLevelOrder(), [](HWND h) { return !LookupWindow(h); });
    if (IsChildStyle(*window)) {
        if (auto parent = LookupWindow(window->parent.load())) StateOf(*parent).children.insert(
            StateOf(*parent).children.begin(), hwnd);
    } else {
        Restack(TopLevelOrder(), hwnd, HWND_TOP, true);
    }
}

// Sends the first WM_SIZE and WM_MOVE, then shows the window if asked. ShowWindow returns early
// when WS_VISIBLE is already set, so that bit must still be clear here for the showing to take
// place.
void WindowShownAtCreation(HWND hwnd, bool visible) {
    auto window = LookupWindow(hwnd);
    if (!window || window->messageOnly.load()) return;
    const RECT r = RectOf(*window);
    SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<WORD>(r.right - r.left),
                                                          static_cast<WORD>(r.bottom - r.top)));
    SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(r.left), static_cast<WORD>(r.top)));
    // The handlers of the two messages may have destroyed the window, hence the second check.
    if (visible && IsWindow(hwnd)) ShowWindow(hwnd, SW_SHOW);
}

// Hides the window through SetWindowPos while its record still exists, so that the parent repaints
// the uncovered area and focus, capture and activation move away before the handle dies.
void WindowDestroying(HWND hwnd) {
    auto window = LookupWindow(hwnd);
    if (!window || window->messageOnly.load()) return;
    if ((window->style.load() & WS_VISIBLE) != 0)
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace platform

using platform::LookupWindow;
using platform::Region;

// Handles of other processes are sorted out first, because LookupWindow resolves only those of
// this process. WindowLock keeps the order of parents steady during the climb.
BOOL IsWindowVisible(HWND hwnd) {
    if (platform::IsForeignWindowHandle(hwnd)) return platform::ForeignWindowBool(hwnd, platform::WindowCall::IsVisible, {});
    auto window = LookupWindow(hwnd);
    if (!window) return FALSE;
    std::lock_guard guard(platform::WindowLock());
    return platform::IsShown(*window) ? TRUE : FALSE;
}

// Returns whether the window was disabled before the call, not whether the call worked. WM_ENABLE
// is sent only on a real change.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
    auto window = LookupWindow(hwnd);
    if (!window) return FALSE;
    // The atomic operation changes the bit and yields the old style in one step, so of two threads
    // disabling the window at once just one sees the change and sends the message.
    const LONG old = enable ? window->style.fetch_and(~static_cast<LONG>(WS_DISABLED))
                            : window->style.fetch_or(static_cast<LONG>(WS_DISABLED));
    const bool wasDisabled = (old & static_cast<LONG>(WS_DISABLED)) != 0;
    if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
    if (!enable) {
        // A disabled window must not keep the input: focus goes if it is on the window or a
        // descendant, capture if the window itself holds it, both before WM_ENABLE arrives.
        if (GetFocus() == hwnd || IsChild(hwnd, GetFocus())) SetFocus(nullptr);
        if (GetCapture() == hwnd) ReleaseCapture();
    }
    SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
    if (platform::IsForeignWindowHandle(hwnd)) return platform::ForeignWindowBool(hwnd, platform::WindowCall::IsEnabled, {});
    auto window = LookupWindow(hwnd);
    return window && (window->style.load() & static_cast<LONG>(WS_DISABLED)) == 0 ? TRUE : FALSE;
}

// Returns whether the window was visible before. If the command doesn't change that, nothing is
// sent and the window is not activated again.
BOOL ShowWindow(HWND hwnd, int command) {
    if (platform::IsForeignWindowHandle(hwnd))
        return platform::ForeignWindowBool(hwnd, platform::WindowCall::ShowWindow, {command});
    auto window = LookupWindow(hwnd);
    if (!window) return FALSE;
    const bool wasVisible = (window->style.load() & WS_VISIBLE) != 0;
    // The minimizing commands listed count as hiding, so they clear WS_VISIBLE just as SW_HIDE
    // does; other commands count as showing.
    const bool show = command != SW_HIDE && command != SW_MINIMIZE && command != SW_SHOWMINIMIZED &&
                      command != SW_SHOWMINNOACTIVE;
    if (show == wasVisible) return wasVisible ? TRUE : FALSE;
    SendMessageW(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
    if (command == SW_SHOWNA || command == SW_SHOWNOACTIVATE || !show || platform::IsChildStyle(*window))
        flags |= SWP_NOACTIVATE;
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, flags);
    return wasVisible ? TRUE : FALSE;
}

namespace platform {

// A mark per thread, returned by reference so that a caller can set it around its SetWindowPos
// call. While it is set, a move leaves `placedBySystem` alone.
bool& DisplayPlacing() {
    thread_local bool placing = false;
    return placing;
}

}  // namespace platform

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// Works in three stages: the window may alter the request through WM_WINDOWPOSCHANGING, the new
// state and the repaint areas are settled under WindowLock, then display, focus, activation and
// WM_WINDOWPOSCHANGED follow with the lock released. ShowWindow, MoveWindow, BringWindowToTop and
// the deferred batches come through here.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    if (platform::IsForeignWindowHandle(hwnd)) {
        // The z-order places only, or a window of the same process.
        if (platform::IsForeignWindowHandle(insertAfter) &&
            platform::WindowHandleProcess(insertAfter) != platform::WindowHandleProcess(hwnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        return platform::ForeignWindowBool(
            hwnd, platform::WindowCall::SetWindowPos,
            {static_cast<int64_t>(reinterpret_cast<intptr_t>(insertAfter)), x, y, width, height, flags});
    }
    auto window = LookupWindow(hwnd);
    if (!window) return FALSE;
    if (window->messageOnly.load()) return TRUE;
    const RECT old = platform::RectOf(*window);
    WINDOWPOS pos{hwnd, insertAfter, x, y, width, height, flags};
    // Parts the caller left out are filled from the current rectangle, so the handler sees real
    // values and the comparison below finds no change in them.
    if ((flags & SWP_NOMOVE) != 0) {
        pos.x = old.left;
        pos.y = old.top;
    }
    if ((flags & SWP_NOSIZE) != 0) {
        pos.cx = old.right - old.left;
        pos.cy = old.bottom - old.top;
    }
    // The handler edits `pos` in place, so the code after this reads `pos` and `pos.flags` rather
    // than the arguments.
    if ((flags & SWP_NOSENDCHANGING) == 0) SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    if (!IsWindow(hwnd)) return FALSE;
    // Negative sizes become 0, so that the rectangle never has its right edge left of its left
    // one.
    pos.cx = std::max(pos.cx, 0);
    pos.cy = std::max(pos.cy, 0);
    const RECT next{pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy};
    // A plain move shifts all four edges, so size is compared by width and height: from {0, 0,
    // 100, 50} to {10, 0, 110, 50} is moved but not sized.
    const bool moved = next.left != old.left || next.top != old.top;
    const bool sized = (next.right - next.left) != (old.right - old.left) ||
                       (next.bottom - next.top) != (old.bottom - old.top);
    const bool wasVisible = (window->style.load() & WS_VISIBLE) != 0;
    bool visible = wasVisible;
    if ((pos.flags & SWP_SHOWWINDOW) != 0) visible = true;
    // Tested last, so hiding wins if both flags are given.
    if ((pos.flags & SWP_HIDEWINDOW) != 0) visible = false;
    const bool child = platform::IsChildStyle(*window);

    // AddInvalid collects the queues to wake here while the lock is held; they are woken once it
    // is released, so the painting threads don't run straight into it.
    std::vector<std::shared_ptr<platform::ThreadQueue>> wake;
    HWND topLevel = nullptr;
    bool restacked = false;
    {
        std::lock_guard guard(platform::WindowLock());
        std::shared_ptr<platform::WindowRecord> parent = child ? LookupWindow(window->parent.load()) : nullptr;
        // The area the window leaves, in parent coordinates, for the parent to repaint.
        Region exposed;
        // This must come before the rectangle, style and order change, since VisibleRegion reads
        // them. The result is shifted into the parent's coordinates, where the new area can be
        // taken from it.
        if (child && wasVisible) {
            Region before = platform::VisibleRegion(window, false);
            before.Offset(old.left, old.top);
            exposed = before;
        }
        {
            std::lock_guard rectGuard(window->lock);
            window->rect = next;
        }
        // Once the program moves it, the place is the program's.
        if (moved && !platform::DisplayPlacing()) window->placedBySystem = false;
        if (visible)
            window->style.fetch_or(static_cast<LONG>(WS_VISIBLE));
        else
            window->style.fetch_and(~static_cast<LONG>(WS_VISIBLE));
        if ((pos.flags & SWP_NOZORDER) == 0) {
            if (!child) {
                // The style bit is changed before Restack, which reads it to choose the group the
                // window belongs to.
                if (pos.hwndInsertAfter == HWND_TOPMOST) window->exStyle.fetch_or(static_cast<LONG>(WS_EX_TOPMOST));
                if (pos.hwndInsertAfter == HWND_NOTOPMOST)
                    window->exStyle.fetch_and(~static_cast<LONG>(WS_EX_TOPMOST));
            }
            auto& order = platform::SiblingOrder(child ? window->parent.load() : nullptr);
            platform::Restack(order, hwnd, pos.hwndInsertAfter, !child);
            // Raising an owner may have put it above the windows it owns, so they are lifted
            // again.
            if (!child) platform::LiftOwned(order, hwnd);
            restacked = true;
        }
        const bool redraw = (pos.flags & SWP_NOREDRAW) == 0;
        // A top-level window that only moves or changes its place in the order is not invalidated,
        // while a child is, because it is drawn as part of its top-level window.
        if (visible && redraw && (sized || !wasVisible || (child && moved) || (child && restacked))) {
            platform::AddInvalid(window, Region(RECT{0, 0, pos.cx, pos.cy}), true, true, wake);
        }
        // `parent` is set for child windows only. A 100 by 100 child moved from (0, 0) to (30, 0)
        // leaves the strip from x = 0 to 30 for the parent to repaint. If the child is now hidden,
        // its whole former area stays in `exposed`; if it was hidden before, there is nothing to
        // repaint.
        if (parent && redraw && (moved || sized || visible != wasVisible || restacked)) {
            if (visible) {
                Region now = platform::VisibleRegion(window, false);
                now.Offset(next.left, next.top);
                exposed = Region::Combine(exposed, now, RGN_DIFF);
            }
            if (!exposed.IsEmpty()) platform::AddInvalid(parent, exposed, true, true, wake);
        }
        auto top = platform::TopLevelOf(window);
        if (top) topLevel = top->Handle();
    }
    platform::WakeForPaint(wake);

    // The display learns of top-level windows only; a change in a child is shown by presenting the
    // surface of the top-level window it sits in.
    if (!child && (moved || sized || visible != wasVisible || restacked)) platform::Display().WindowChanged(hwnd);
    if (child && topLevel != nullptr && (moved || sized || visible != wasVisible || restacked))
        platform::PresentSurface(topLevel, nullptr);

    if (visible != wasVisible && !visible) {
        // Hidden: focus, capture and activation leave it.
        if (GetCapture() == hwnd || IsChild(hwnd, GetCapture())) ReleaseCapture();
        if (GetFocus() == hwnd || IsChild(hwnd, GetFocus())) SetFocus(child ? GetParent(hwnd) : nullptr);
        if (!child && GetActiveWindow() == hwnd) {
            HWND successor = nullptr;
            {
                // Picks the highest visible window that accepts activation, or null if there is
                // none. The lock covers just the search, because activating must happen outside
                // it.
                std::lock_guard guard(platform::WindowLock());
                for (HWND h : platform::TopLevelOrder()) {
                    auto w = LookupWindow(h);
                    if (h != hwnd && w && (w->style.load() & WS_VISIBLE) != 0 &&
                        (w->exStyle.load() & WS_EX_NOACTIVATE) == 0) {
                        successor = h;
                        break;
                    }
                }
            }
            SetActiveWindow(successor);
        }
    }
    // Without SWP_NOACTIVATE a visible top-level window is activated even if only its place or
    // size was asked for.
    if (!child && visible && (pos.flags & SWP_NOACTIVATE) == 0 && (window->exStyle.load() & WS_EX_NOACTIVATE) == 0)
        SetActiveWindow(hwnd);

    WINDOWPOS done = pos;
    // The flags tell the handler what really happened: SWP_NOMOVE or SWP_NOSIZE is added when that
    // part stayed the same, even if the caller asked for a change.
    done.flags = pos.flags | (moved ? 0 : SWP_NOMOVE) | (sized ? 0 : SWP_NOSIZE);
    SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&done));
    return TRUE;
}

// `count` only reserves room, and a batch may grow past it. A negative count is refused before it
// could turn into a huge size.
HDWP BeginDeferWindowPos(int count) {
    if (count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    static ULONG_PTR next = 1;
    auto batch = std::make_unique<platform::DeferBatch>();
    batch->entries.reserve(static_cast<size_t>(count));
    std::lock_guard guard(platform::BatchLock());
    // The counter is advanced under BatchLock and starts at 1, so handles run 16, 32, 48 and are
    // not null.
    const HDWP handle = reinterpret_cast<HDWP>(next++ << 4);
    platform::Batches()[handle] = std::move(batch);
    return handle;
}

HDWP DeferWindowPos(HDWP batch, HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    if (!IsWindow(hwnd)) return nullptr;
    std::lock_guard guard(platform::BatchLock());
    auto it = platform::Batches().find(batch);
    if (it == platform::Batches().end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    it->second->entries.push_back(WINDOWPOS{hwnd, insertAfter, x, y, width, height, flags});
    return batch;
}

// Applies the entries in the order they were added. One that fails makes the result FALSE but
// doesn't stop the rest.
BOOL EndDeferWindowPos(HDWP batch) {
    std::unique_ptr<platform::DeferBatch> entries;
    {
        std::lock_guard guard(platform::BatchLock());
        auto it = platform::Batches().find(batch);
        if (it == platform::Batches().end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // The batch is taken out of the map before it is applied, since SetWindowPos sends
        // messages and a handler may start a batch of its own; with BatchLock still held that
        // would deadlock. The handle is invalid from here on.
        entries = std::move(it->second);
        platform::Batches().erase(it);
    }
    BOOL ok = TRUE;
    for (const auto& e : entries->entries)
        if (!SetWindowPos(e.hwnd, e.hwndInsertAfter, e.x, e.y, e.cx, e.cy, e.flags)) ok = FALSE;
    return ok;
}

BOOL BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

// Gives screen coordinates. For a child `r` is relative to the parent, so just its size is used
// and the corner comes from ScreenOrigin.
BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    auto window = LookupWindow(hwnd);
    if (!window || rect == nullptr) return FALSE;
    std::lock_guard guard(platform::WindowLock());
    const RECT r = platform::RectOf(*window);
    const POINT origin = platform::ScreenOrigin(*window);
    *rect = RECT{origin.x, origin.y, origin.x + (r.right - r.left), origin.y + (r.bottom - r.top)};
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    auto window = LookupWindow(hwnd);
    if (!window || rect == nullptr) return FALSE;
    const RECT r = platform::RectOf(*window);
    *rect = platform::ClientAreaOf(hwnd, SIZE{r.right - r.left, r.bottom - r.top});
    return TRUE;
}

// The client area starts at the window's own top left corner here, so the shift is the window's
// screen origin with no frame to add.
BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
    auto window = LookupWindow(hwnd);
    if (!window || point == nullptr) return FALSE;
    std::lock_guard guard(platform::WindowLock());
    const POINT origin = platform::ScreenOrigin(*window);
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
    auto window = LookupWindow(hwnd);
    if (!window || point == nullptr) return FALSE;
    std::lock_guard guard(platform::WindowLock());
    const POINT origin = platform::ScreenOrigin(*window);
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

// Shifts the points by the difference of the two origins; null stands for the screen, with origin
// (0, 0). From a window at (100, 50) to one at (30, 20), each point moves by (70, 30). The result
// packs dx into the low word and dy into the high one, so 0 can mean failure or no shift.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    POINT a{0, 0};
    POINT b{0, 0};
    if (from != nullptr && !ClientToScreen(from, &a)) return 0;
    if (to != nullptr && !ClientToScreen(to, &b)) return 0;
    const LONG dx = a.x - b.x;
    const LONG dy = a.y - b.y;
    for (UINT i = 0; i < count && points != nullptr; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return static_cast<int>(MAKELPARAM(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

HWND GetWindow(HWND hwnd, UINT relation) {
    auto window = LookupWindow(hwnd);
    if (!window) return nullptr;
    std::lock_guard guard(platform::WindowLock());
    // `parent` holds the parent of a child window but the owner of a top-level one, so the style
    // decides whether it may be returned as owner.
    if (relation == GW_OWNER) return platform::IsChildStyle(*window) ? nullptr : window->parent.load();
    if (relation == GW_CHILD) {
        const auto& children = platform::StateOf(*window).children;
        return children.empty() ? nullptr : children.front();
    }
    // The order runs from top to bottom, so GW_HWNDNEXT is the window below and GW_HWNDPREV the
    // one above; both give null at the ends.
    const auto& order = platform::SiblingOrder(platform::IsChildStyle(*window) ? window->parent.load() : nullptr);
    auto it = std::find(order.begin(), order.end(), hwnd);
    if (it == order.end()) return nullptr;
    switch (relation) {
        case GW_HWNDFIRST: return order.front();
        case GW_HWNDLAST: return order.back();
        case GW_HWNDNEXT: return it + 1 == order.end() ? nullptr : *(it + 1);
        case GW_HWNDPREV: return it == order.begin() ? nullptr : *(it - 1);
        default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
}

HWND GetTopWindow(HWND hwnd) {
    if (hwnd == nullptr || hwnd == GetDesktopWindow()) {
        std::lock_guard guard(platform::WindowLock());
        return platform::TopLevelOrder().empty() ? nullptr : platform::TopLevelOrder().front();
    }
    return GetWindow(hwnd, GW_CHILD);
}

HWND GetAncestor(HWND hwnd, UINT kind) {
    auto window = LookupWindow(hwnd);
    if (!window) return nullptr;
    switch (kind) {
        case GA_PARENT: return platform::IsChildStyle(*window) ? window->parent.load() : GetDesktopWindow();
        case GA_ROOT: {
            std::lock_guard guard(platform::WindowLock());
            return platform::TopLevelOf(window)->Handle();
        }
        // Goes to the top-level window first, then from owner to owner until one has none. Each
        // step takes WindowLock by itself, so the chain is not read as one snapshot.
        case GA_ROOTOWNER: {
            HWND root = GetAncestor(hwnd, GA_ROOT);
            for (HWND owner = GetWindow(root, GW_OWNER); owner != nullptr; owner = GetWindow(root, GW_OWNER))
                root = owner;
            return root;
        }
        default: return nullptr;
    }
}

// Climbs through real parents, so a window is not its own child, and an owned top-level window is
// not a child of its owner.
BOOL IsChild(HWND parent, HWND hwnd) {
    if (parent == nullptr || hwnd == nullptr) return FALSE;
    for (auto window = LookupWindow(hwnd); window && platform::IsChildStyle(*window);) {
        const HWND up = window->parent.load();
        if (up == parent) return TRUE;
        window = LookupWindow(up);
    }
    return FALSE;
}

// Screen size comes from the display, the scroll bar and double-click sizes are fixed in pixels,
// and a metric not listed gives 0.
int GetSystemMetrics(int index) {
    const SIZE size = platform::Display().ScreenSize();
    switch (index) {
        case SM_CXSCREEN: return size.cx;
        case SM_CYSCREEN: return size.cy;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
        case SM_CYVSCROLL:
        case SM_CXHSCROLL: return 17;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK: return 4;
        default: return 0;
    }
}
