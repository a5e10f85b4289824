// Standard scroll bars of a window: state, geometry, drawing and the tracking loop.
#include "platform/user/ScrollBar.h"

#include <algorithm>

#include "platform/user/User.h"
#include "platform/user/WindowState.h"
#include "platform/user/controls/ControlDraw.h"

namespace platform {
namespace {

// Turns the range, page and position kept for each of a window's two bars into pixels and back.
// The public functions reach that state through Snapshot and Update, which hold the window lock
// only for the copy or the change; painting and sending come after it. LayoutOf places arrows and
// thumb for drawing, hit testing and dragging alike, so these agree on where a part lies.
// TrackScrollBar runs its own message loop while the button is down and only reports scrolling:
// the window must set the new position itself.
constexpr int kBarSize = 17;       // width of a vertical bar, height of a horizontal one
// A proportional thumb that comes out shorter is raised to this, so a huge range still leaves
// something to grab.
constexpr int kMinThumb = 8;
constexpr UINT kFirstDelay = 250;  // ms before a held arrow or track repeats
constexpr UINT kRepeatDelay = 50;
// The tracking loop handles WM_TIMER only with this id; other timers are dispatched as usual.
constexpr UINT_PTR kRepeatTimer = 0xFFFE5C01;

// Listed in order along the bar; on a horizontal bar "up" means left and "down" means right.
enum Part { kNone = 0, kArrowUp, kPageUp, kThumb, kPageDown, kArrowDown };

// The bar number indexes the window's scroll array, so public functions check it here first.
// SB_BOTH is not accepted.
bool ValidBar(int bar) { return bar == SB_HORZ || bar == SB_VERT; }
DWORD StyleBit(int bar) { return bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL; }

SIZE WindowSize(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

// The bar's rectangle in window coordinates; empty when the window does not show it.
RECT BarRect(HWND hwnd, int bar, SIZE size) {
    // When both bars show, each stops short of the corner. A 300 by 200 window has its vertical
    // bar at x 283 to 300, y 0 to 183, and its horizontal one at x 0 to 283, y 183 to 200.
    const LONG style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    const bool vert = (style & WS_VSCROLL) != 0;
    const bool horz = (style & WS_HSCROLL) != 0;
    if (bar == SB_VERT && vert)
        return RECT{std::max<LONG>(0, size.cx - kBarSize), 0, size.cx, std::max<LONG>(0, size.cy - (horz ? kBarSize : 0))};
    if (bar == SB_HORZ && horz)
        return RECT{0, std::max<LONG>(0, size.cy - kBarSize), std::max<LONG>(0, size.cx - (vert ? kBarSize : 0)), size.cy};
    return RECT{0, 0, 0, 0};
}

// The parts of a bar along its length: arrows, track and thumb, as offsets from its start.
struct Layout {
    LONG length = 0;
    LONG arrow = 0;
    LONG thumbStart = 0;  // offset from the bar's start
    LONG thumbLength = 0; // 0: no thumb
    LONG trackStart() const { return arrow; }
    LONG trackLength() const { return std::max<LONG>(0, length - 2 * arrow); }
};

// The last page starts here, so the end of the range stays in view: 0 to 99 with page 10 gives 90.
// Pages 0 and 1 both give max itself.
int MaxPos(const ScrollBarState& s) {
    return std::max(s.min, s.max - std::max(static_cast<int>(s.page) - 1, 0));
}

bool Scrollable(const ScrollBarState& s) { return MaxPos(s) > s.min; }

// Without a thumb, thumbLength stays 0, which callers must test before using thumbStart. With
// length 200, range 0 to 99, page 10 and pos 45, the arrows take 17 each, the track 166, the thumb
// 166 * 10 / 100 = 16, and it starts at 17 + 150 * 45 / 90 = 92.
Layout LayoutOf(const ScrollBarState& s, LONG length) {
    Layout l;
    l.length = length;
    // A bar shorter than two full arrows is split evenly between them, leaving a track of at most
    // one pixel.
    l.arrow = std::min<LONG>(kBarSize, length / 2);
    const LONG track = l.trackLength();
    // Besides hiding the thumb, this keeps span below from being zero, since a scrollable state
    // has MaxPos above min.
    if (!Scrollable(s) || s.disabled == ESB_DISABLE_BOTH) return l;
    const long long range = static_cast<long long>(s.max) - s.min + 1;
    LONG thumb = s.page == 0 ? kBarSize : static_cast<LONG>(track * static_cast<long long>(s.page) / range);
    thumb = std::max<LONG>(thumb, kMinThumb);
    if (thumb > track) return l;
    // During a drag the thumb follows the pointer, while s.pos keeps the value the window last
    // set.
    const int pos = s.tracking ? s.trackPos : s.pos;
    const long long span = static_cast<long long>(MaxPos(s)) - s.min;
    l.thumbLength = thumb;
    l.thumbStart = l.arrow + static_cast<LONG>((track - thumb) * (static_cast<long long>(pos) - s.min) / span);
    return l;
}

// The position whose thumb starts at `thumbStart`.
int PosAt(const ScrollBarState& s, const Layout& l, LONG thumbStart) {
    const LONG free = l.trackLength() - l.thumbLength;
    if (free <= 0) return s.min;
    const LONG offset = std::clamp<LONG>(thumbStart - l.arrow, 0, free);
    const long long span = static_cast<long long>(MaxPos(s)) - s.min;
    return s.min + static_cast<int>((span * offset + free / 2) / free);
}

// Returns a copy, so callers can compute and paint without holding the lock. An unknown window
// yields a default state.
ScrollBarState Snapshot(HWND hwnd, int bar) {
    auto window = LookupWindow(hwnd);
    if (!window) return {};
    std::lock_guard guard(WindowLock());
    return StateOf(*window).scroll[bar];
}

// `change` runs with the window lock held, so callers keep it to plain field work and send or
// paint after it returns.
template <class Change>
bool Update(HWND hwnd, int bar, Change change) {
    auto window = LookupWindow(hwnd);
    if (!window) return false;
    std::lock_guard guard(WindowLock());
    change(StateOf(*window).scroll[bar]);
    return true;
}

// Order matters: max is fixed first, then page is cut to the range, and pos is clamped last
// because MaxPos depends on both. With 0 to 99 and page 10, a pos of 200 becomes 90.
void Normalize(ScrollBarState& s) {
    if (s.max < s.min) s.max = s.min;
    const long long range = static_cast<long long>(s.max) - s.min + 1;
    if (static_cast<long long>(s.page) > range) s.page = static_cast<UINT>(range);
    s.pos = std::clamp(s.pos, s.min, MaxPos(s));
}

// Shows or hides the bars in `bits` (WS_HSCROLL, WS_VSCROLL); the window gets WM_SIZE with
// its new client size and is repainted whole.
void SetShown(HWND hwnd, DWORD bits, bool show) {
    const LONG style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    const LONG next = show ? (style | static_cast<LONG>(bits)) : (style & ~static_cast<LONG>(bits));
    // Leaving early when nothing changes also ends the recursion when a WM_SIZE handler sets the
    // same scroll range again.
    if (next == style) return;
    // The style must change before the client size is read and WM_SIZE is sent, so that a nested
    // call from the handler already sees the new bars.
    SetWindowLongPtrW(hwnd, GWL_STYLE, next);
    RECT client{};
    GetClientRect(hwnd, &client);
    InvalidateRect(hwnd, nullptr, TRUE);
    SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<WORD>(client.right),
                                                             static_cast<WORD>(client.bottom)));
    PaintScrollBars(hwnd);
}

// The triangle is built from one-pixel strips that widen by two from the tip. A 17 by 17 button
// gives side 4 and strips of 1, 3, 5 and 7 pixels; a pressed arrow moves one pixel right and down.
void DrawArrow(HDC hdc, RECT r, int bar, bool towardsEnd, bool enabled, bool pressed) {
    controls::FillSolid(hdc, r, GetSysColor(COLOR_BTNFACE));
    if (pressed) controls::Frame3d(hdc, r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNSHADOW));
    else controls::RaisedEdge(hdc, r);
    const COLORREF ink = enabled ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_GRAYTEXT);
    const LONG cx = (r.left + r.right) / 2 + (pressed ? 1 : 0);
    const LONG cy = (r.top + r.bottom) / 2 + (pressed ? 1 : 0);
    const LONG side = std::max<LONG>(1, std::min(r.right - r.left, r.bottom - r.top) / 4);
    for (LONG i = 0; i < side; ++i) {
        // Row i of the triangle, counted from its tip.
        const LONG along = towardsEnd ? side / 2 - i : i - side / 2;
        if (bar == SB_VERT) controls::FillSolid(hdc, RECT{cx - i, cy + along, cx + i + 1, cy + along + 1}, ink);
        else controls::FillSolid(hdc, RECT{cx + along, cy - i, cx + along + 1, cy + i + 1}, ink);
    }
}

// Paints back to front: track, pressed page area, thumb, then arrows. The arrows turn grey when
// the window is disabled or there is nothing to scroll.
void PaintBar(HWND hwnd, HDC hdc, int bar, SIZE size) {
    const RECT r = BarRect(hwnd, bar, size);
    if (IsRectEmpty(&r)) return;
    const ScrollBarState s = Snapshot(hwnd, bar);
    const bool vert = bar == SB_VERT;
    const Layout l = LayoutOf(s, vert ? r.bottom - r.top : r.right - r.left);
    // Converts offsets along the bar into a rectangle across its full width, so the code below
    // serves both directions.
    auto span = [&](LONG from, LONG to) {
        return vert ? RECT{r.left, r.top + from, r.right, r.top + to} : RECT{r.left + from, r.top, r.left + to, r.bottom};
    };
    const bool any = Scrollable(s) && IsWindowEnabled(hwnd);
    controls::FillSolid(hdc, span(l.arrow, l.length - l.arrow), GetSysColor(COLOR_SCROLLBAR));
    if (l.thumbLength > 0) {
        if (s.pressed == kPageUp) controls::FillSolid(hdc, span(l.arrow, l.thumbStart), GetSysColor(COLOR_3DDKSHADOW));
        if (s.pressed == kPageDown)
            controls::FillSolid(hdc, span(l.thumbStart + l.thumbLength, l.length - l.arrow),
                                GetSysColor(COLOR_3DDKSHADOW));
        const RECT thumb = span(l.thumbStart, l.thumbStart + l.thumbLength);
        controls::FillSolid(hdc, thumb, GetSysColor(COLOR_BTNFACE));
        controls::RaisedEdge(hdc, thumb);
    }
    DrawArrow(hdc, span(0, l.arrow), bar, false, any && (s.disabled & ESB_DISABLE_LTUP) == 0, s.pressed == kArrowUp);
    DrawArrow(hdc, span(l.length - l.arrow, l.length), bar, true, any && (s.disabled & ESB_DISABLE_RTDN) == 0,
              s.pressed == kArrowDown);
}

// Takes a point in window coordinates. The arrows are tested before the thumb, so they are still
// found on a bar without one, whose track counts as no part.
Part PartAt(HWND hwnd, int bar, POINT p) {
    const SIZE size = WindowSize(hwnd);
    const RECT r = BarRect(hwnd, bar, size);
    if (!PtInRect(&r, p)) return kNone;
    const ScrollBarState s = Snapshot(hwnd, bar);
    const bool vert = bar == SB_VERT;
    const Layout l = LayoutOf(s, vert ? r.bottom - r.top : r.right - r.left);
    const LONG at = vert ? p.y - r.top : p.x - r.left;
    if (at < l.arrow) return kArrowUp;
    if (at >= l.length - l.arrow) return kArrowDown;
    if (l.thumbLength == 0) return kNone;
    if (at < l.thumbStart) return kPageUp;
    if (at >= l.thumbStart + l.thumbLength) return kPageDown;
    return kThumb;
}

// Only the low 16 bits of pos fit in the message, so 70000 arrives as 4464; a handler can read the
// full value as nTrackPos from GetScrollInfo.
void Send(HWND hwnd, int bar, WORD code, int pos = 0) {
    SendMessageW(hwnd, bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(pos)), 0);
}

void SetPressed(HWND hwnd, int bar, int part) {
    Update(hwnd, bar, [part](ScrollBarState& s) { s.pressed = part; });
    PaintScrollBars(hwnd);
}

}  // namespace

// The bars take space only at the right and bottom, so client and window share their origin.
// TrackScrollBar relies on this when it reads mouse coordinates.
RECT ClientAreaOf(HWND hwnd, SIZE windowSize) {
    const LONG style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    RECT client{0, 0, windowSize.cx, windowSize.cy};
    if (style & WS_VSCROLL) client.right = std::max<LONG>(0, client.right - kBarSize);
    if (style & WS_HSCROLL) client.bottom = std::max<LONG>(0, client.bottom - kBarSize);
    return client;
}

void PaintScrollBars(HWND hwnd) {
    const LONG style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    if ((style & (WS_HSCROLL | WS_VSCROLL)) == 0 || !IsWindowVisible(hwnd)) return;
    // The bars lie outside the client area, which an ordinary client DC could not reach.
    HDC hdc = GetWindowDC(hwnd);
    if (hdc == nullptr) return;
    const SIZE size = WindowSize(hwnd);
    PaintBar(hwnd, hdc, SB_HORZ, size);
    PaintBar(hwnd, hdc, SB_VERT, size);
    // Neither bar covers the corner where they meet, so it is filled here.
    if ((style & WS_HSCROLL) && (style & WS_VSCROLL))
        controls::FillSolid(hdc, RECT{size.cx - kBarSize, size.cy - kBarSize, size.cx, size.cy},
                            GetSysColor(COLOR_BTNFACE));
    ReleaseDC(hwnd, hdc);
}

// Expects window coordinates. HTNOWHERE is the answer for client points as well as for points
// outside the window; HTGROWBOX is what remains, the corner between the bars.
LRESULT ScrollBarHitTest(HWND hwnd, POINT p) {
    const SIZE size = WindowSize(hwnd);
    RECT r = BarRect(hwnd, SB_VERT, size);
    if (PtInRect(&r, p)) return HTVSCROLL;
    r = BarRect(hwnd, SB_HORZ, size);
    if (PtInRect(&r, p)) return HTHSCROLL;
    const RECT client = ClientAreaOf(hwnd, size);
    if (p.x >= 0 && p.y >= 0 && p.x < size.cx && p.y < size.cy && !PtInRect(&client, p)) return HTGROWBOX;
    return HTNOWHERE;
}

// Returns only after the button is released or NextCapturedMessage gives up. The handlers it calls
// may change range or position meanwhile, so state and layout are read afresh on each move.
void TrackScrollBar(HWND hwnd, LRESULT hit, POINT screen) {
    const int bar = hit == HTVSCROLL ? SB_VERT : SB_HORZ;
    RECT window{};
    GetWindowRect(hwnd, &window);
    POINT p{screen.x - window.left, screen.y - window.top};
    const Part part = PartAt(hwnd, bar, p);
    const ScrollBarState start = Snapshot(hwnd, bar);
    if (part == kNone || !IsWindowEnabled(hwnd) || !Scrollable(start)) return;
    if ((part == kArrowUp || part == kPageUp) && (start.disabled & ESB_DISABLE_LTUP)) return;
    if ((part == kArrowDown || part == kPageDown) && (start.disabled & ESB_DISABLE_RTDN)) return;

    const bool vert = bar == SB_VERT;
    const RECT barRect = BarRect(hwnd, bar, WindowSize(hwnd));
    // Distance from the thumb's start to the press, kept during a drag so the thumb doesn't jump
    // to the pointer. Pressing at 97 on a thumb starting at 92 gives 5; moving to 117 then asks
    // PosAt for start 112.
    const LONG grab = (vert ? p.y - barRect.top : p.x - barRect.left) -
                      LayoutOf(start, vert ? barRect.bottom - barRect.top : barRect.right - barRect.left).thumbStart;
    // A thumb press falls through to SB_PAGEDOWN, but the value goes unused: dragging starts no
    // repeat timer and sends its own codes.
    const WORD code = part == kArrowUp ? SB_LINEUP : part == kArrowDown ? SB_LINEDOWN
                      : part == kPageUp ? SB_PAGEUP : SB_PAGEDOWN;

    SetCapture(hwnd);
    // Starting from the current position means a press without movement sends no SB_THUMBTRACK.
    int lastSent = start.pos;
    if (part == kThumb) {
        // trackPos is set together with tracking, because LayoutOf switches to it at once and
        // would otherwise draw the thumb at an old drag position.
        Update(hwnd, bar, [&](ScrollBarState& s) {
            s.tracking = true;
            s.trackPos = s.pos;
        });
        SetPressed(hwnd, bar, kThumb);
    } else {
        SetPressed(hwnd, bar, part);
        // The first step comes at once, the next after kFirstDelay, and later ones every
        // kRepeatDelay.
        Send(hwnd, bar, code);
        PaintScrollBars(hwnd);
        SetTimer(hwnd, kRepeatTimer, kFirstDelay, nullptr);
    }

    bool over = true;  // the pointer is over the part that was pressed
    MSG msg{};
    for (;;) {
        if (!NextCapturedMessage(hwnd, msg)) break;
        if (msg.hwnd == hwnd && msg.message == WM_LBUTTONUP) break;
        if (msg.hwnd == hwnd && msg.message == WM_TIMER && msg.wParam == kRepeatTimer) {
            // Paging moves the thumb towards the pointer; once it arrives there, PartAt no longer
            // matches and the repeat pauses.
            if (over && PartAt(hwnd, bar, p) == part) {
                Send(hwnd, bar, code);
                PaintScrollBars(hwnd);
            }
            // Setting the same id replaces the timer, changing the first long delay to the short
            // one. It is renewed even while paused, so scrolling resumes when the pointer returns.
            SetTimer(hwnd, kRepeatTimer, kRepeatDelay, nullptr);
            continue;
        }
        // The casts to short keep the sign, as a captured pointer can be left of or above the
        // window: 0xFFF6 reads as -10.
        if (msg.hwnd == hwnd && msg.message == WM_MOUSEMOVE) {
            // Captured: client coordinates, which share the window's origin.
            p = POINT{static_cast<short>(LOWORD(msg.lParam)), static_cast<short>(HIWORD(msg.lParam))};
            if (part != kThumb) {
                const bool now = PartAt(hwnd, bar, p) == part;
                if (now != over) {
                    over = now;
                    SetPressed(hwnd, bar, over ? part : kNone);
                }
                continue;
            }
            const ScrollBarState s = Snapshot(hwnd, bar);
            const RECT r = BarRect(hwnd, bar, WindowSize(hwnd));
            Layout l = LayoutOf(s, vert ? r.bottom - r.top : r.right - r.left);
            const LONG at = vert ? p.y - r.top : p.x - r.left;
            const int pos = PosAt(s, l, at - grab);
            Update(hwnd, bar, [pos](ScrollBarState& st) { st.trackPos = pos; });
            PaintScrollBars(hwnd);
            // Several pixels can map to one position; the window hears of it once.
            if (pos != lastSent) {
                lastSent = pos;
                Send(hwnd, bar, SB_THUMBTRACK, pos);
            }
            continue;
        }
        // Everything else is dispatched normally, so painting and other timers go on during the
        // drag.
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    KillTimer(hwnd, kRepeatTimer);
    // A handler may have moved the capture to another window, which must keep it.
    if (GetCapture() == hwnd) ReleaseCapture();
    if (part == kThumb) {
        const int pos = Snapshot(hwnd, bar).trackPos;
        // Sent while tracking is still set, so a handler asking for nTrackPos gets the drop
        // position. After that the thumb shows s.pos again and springs back if the handler did not
        // store the new one.
        Send(hwnd, bar, SB_THUMBPOSITION, pos);
        Update(hwnd, bar, [](ScrollBarState& s) { s.tracking = false; });
    }
    Update(hwnd, bar, [](ScrollBarState& s) { s.pressed = kNone; });
    Send(hwnd, bar, SB_ENDSCROLL);
    PaintScrollBars(hwnd);
}

}  // namespace platform

using platform::ScrollBarState;

// Returns the position after clamping, which may differ from the one asked for. All masked fields
// are applied before Normalize, so a new position is checked against the range given in the same
// call.
int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) {
    if (!platform::ValidBar(bar) || info == nullptr || !IsWindow(hwnd)) return 0;
    ScrollBarState after;
    platform::Update(hwnd, bar, [&](ScrollBarState& s) {
        if (info->fMask & SIF_RANGE) {
            s.min = info->nMin;
            s.max = info->nMax;
        }
        if (info->fMask & SIF_PAGE) s.page = info->nPage;
        if (info->fMask & SIF_POS) s.pos = info->nPos;
        platform::Normalize(s);
        after = s;
    });
    // A change of position alone never shows or hides the bar. With SIF_DISABLENOSCROLL a bar with
    // nothing to scroll stays visible, without a thumb and with grey arrows.
    if (info->fMask & (SIF_RANGE | SIF_PAGE)) {
        const bool scrollable = platform::Scrollable(after);
        platform::SetShown(hwnd, platform::StyleBit(bar), scrollable || (info->fMask & SIF_DISABLENOSCROLL) != 0);
    }
    if (redraw) platform::PaintScrollBars(hwnd);
    return after.pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
    if (!platform::ValidBar(bar) || info == nullptr || !IsWindow(hwnd)) return FALSE;
    const ScrollBarState s = platform::Snapshot(hwnd, bar);
    if (info->fMask & SIF_RANGE) {
        info->nMin = s.min;
        info->nMax = s.max;
    }
    if (info->fMask & SIF_PAGE) info->nPage = s.page;
    if (info->fMask & SIF_POS) info->nPos = s.pos;
    // Outside a drag trackPos may be left over from an earlier one, so pos is reported instead.
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = s.tracking ? s.trackPos : s.pos;
    return TRUE;
}

// Returns the previous position, and 0 also for a bad bar or window. During a drag the stored
// value changes but the drawn thumb stays with trackPos.
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    if (!platform::ValidBar(bar) || !IsWindow(hwnd)) return 0;
    int old = 0;
    platform::Update(hwnd, bar, [&](ScrollBarState& s) {
        old = s.pos;
        s.pos = pos;
        platform::Normalize(s);
    });
    if (redraw) platform::PaintScrollBars(hwnd);
    return old;
}

int GetScrollPos(HWND hwnd, int bar) {
    if (!platform::ValidBar(bar) || !IsWindow(hwnd)) return 0;
    return platform::Snapshot(hwnd, bar).pos;
}

// Rejects min above max, where SetScrollInfo raises max to min. Equal ends hide the bar.
BOOL SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL redraw) {
    if (!platform::ValidBar(bar) || !IsWindow(hwnd) || min > max) return FALSE;
    platform::Update(hwnd, bar, [&](ScrollBarState& s) {
        s.min = min;
        s.max = max;
        platform::Normalize(s);
    });
    platform::SetShown(hwnd, platform::StyleBit(bar), min != max);
    if (redraw) platform::PaintScrollBars(hwnd);
    return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, int* min, int* max) {
    if (!platform::ValidBar(bar) || !IsWindow(hwnd) || min == nullptr || max == nullptr) return FALSE;
    const ScrollBarState s = platform::Snapshot(hwnd, bar);
    *min = s.min;
    *max = s.max;
    return TRUE;
}

// Changes visibility only; range, page and position are kept for when the bar is shown again.
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
    if ((!platform::ValidBar(bar) && bar != SB_BOTH) || !IsWindow(hwnd)) return FALSE;
    const DWORD bits = bar == SB_BOTH ? (WS_HSCROLL | WS_VSCROLL) : platform::StyleBit(bar);
    platform::SetShown(hwnd, bits, show != FALSE);
    return TRUE;
}

// `arrows` holds the directions to disable, so 0 enables both. The result is TRUE only if the
// flags of at least one chosen bar changed.
BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
    const int which = static_cast<int>(bar);
    if ((!platform::ValidBar(which) && which != SB_BOTH) || !IsWindow(hwnd)) return FALSE;
    bool changed = false;
    for (int b : {SB_HORZ, SB_VERT}) {
        if (which != SB_BOTH && which != b) continue;
        platform::Update(hwnd, b, [&](ScrollBarState& s) {
            changed = changed || s.disabled != (arrows & ESB_DISABLE_BOTH);
            s.disabled = arrows & ESB_DISABLE_BOTH;
        });
    }
    platform::PaintScrollBars(hwnd);
    return changed ? TRUE : FALSE;
}
