// The tooltip control: a top-most pop-up that shows the text of the tool under the
// mouse. Tools are windows (TTF_IDISHWND) or rectangles of a window; the owner relays
// its mouse messages. A tool's text is stored, or asked of the tool's window each time
// (TTN_GETDISPINFO). Track tools (TTF_TRACK) are shown and placed by their owner.
// Balloons (TTS_BALLOON) are rounded off by a window region and carry a stem on top.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/user/controls/Controls.h"

namespace platform {
namespace {

// Decides when a tip appears and goes, and measures, places and draws it. Relay gets the owner's
// mouse messages from TTM_RELAYEVENT, finds the tool with ToolAt and starts kShowTimer; when that
// fires, Show fetches the text, sizes the window and starts kPopTimer and kCheckTimer, which lead
// to Hide. Track tools skip the timers: TTM_TRACKACTIVATE and TTM_TRACKPOSITION call Show
// directly. All of them share the TipState attached at WM_CREATE, whose `current` and `shown` are
// indexes into `tools` and must be corrected when a tool is removed.
constexpr const wchar_t* kStateProp = L"DezoduToolTip";
constexpr UINT_PTR kShowTimer = 1;
constexpr UINT_PTR kPopTimer = 2;
constexpr UINT_PTR kCheckTimer = 3;
constexpr UINT kCheckPeriod = 100;
constexpr UINT kDefaultInitial = 500;
constexpr int kPadding = 4;
constexpr int kStem = 10;
constexpr size_t kMaxText = 4096;

// `hwnd` and `id` together identify a tool. With TTF_IDISHWND the id is itself the window handle
// and `rect` plays no part in hit testing; otherwise `rect` is in client coordinates of `hwnd`.
struct Tool {
    UINT flags = 0;
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    RECT rect{};
    std::wstring text;
    bool callback = false;
    LPARAM param = 0;
};

struct TipState {
    std::vector<Tool> tools;
    bool active = true;
    int current = -1;       // the tool under the mouse
    int shown = -1;         // the tool whose tip is shown
    bool suppressed = false;  // a press hid the tip; it comes back once the mouse leaves the tool
    UINT initial = kDefaultInitial;
    // By default a tip shows after 500 ms, stays for 5000, and follows after 100 when the mouse
    // comes from a tool whose tip was up.
    UINT autopop = kDefaultInitial * 10;
    UINT reshow = kDefaultInitial / 5;
    COLORREF back = GetSysColor(COLOR_INFOBK);
    COLORREF text = ControlText();
    // Zero or less means no limit.
    int maxWidth = -1;
    std::wstring title;
    POINT trackPos{0, 0};
    // The text as Show fetched it. Paint draws this copy, so a repaint does not ask the owner
    // again.
    std::wstring shownText;
};

TipState* StateOf(HWND hwnd) { return PropState<TipState>(hwnd, kStateProp); }
bool Balloon(HWND hwnd) { return (GetWindowLongPtrW(hwnd, GWL_STYLE) & TTS_BALLOON) != 0; }

int FindTool(const TipState& s, HWND hwnd, UINT_PTR id) {
    for (size_t i = 0; i < s.tools.size(); ++i)
        if (s.tools[i].hwnd == hwnd && s.tools[i].id == id) return static_cast<int>(i);
    return -1;
}

std::wstring TextOf(const TTTOOLINFOW& info) {
    // The callback marker and resource identifiers are numbers in the shape of pointers; reading
    // through them would crash, so they must be sorted out before the string is copied.
    if (info.lpszText == nullptr || info.lpszText == LPSTR_TEXTCALLBACKW || IS_INTRESOURCE(info.lpszText)) return {};
    std::wstring text = info.lpszText;
    if (text.size() > kMaxText) text.resize(kMaxText);
    return text;
}

void Apply(Tool& tool, const TTTOOLINFOW& info) {
    tool.flags = info.uFlags;
    tool.hwnd = info.hwnd;
    tool.id = info.uId;
    tool.rect = info.rect;
    tool.callback = info.lpszText == LPSTR_TEXTCALLBACKW;
    tool.text = TextOf(info);
    tool.param = info.lParam;
}

// Leaves the text out; TTM_GETTEXTW returns that.
void Fill(const Tool& tool, TTTOOLINFOW& info) {
    info.uFlags = tool.flags;
    info.hwnd = tool.hwnd;
    info.uId = tool.id;
    info.rect = tool.rect;
    info.lParam = tool.param;
}

// The tool's text now: stored, or asked of the tool's window.
std::wstring CurrentText(HWND tip, const Tool& tool) {
    if (!tool.callback) return tool.text;
    NMTTDISPINFOW nm{};
    nm.hdr.hwndFrom = tip;
    nm.hdr.idFrom = tool.id;
    nm.hdr.code = TTN_GETDISPINFOW;
    nm.uFlags = tool.flags;
    nm.lParam = tool.param;
    // The answer may come in two ways: the owner writes into szText, to which lpszText points
    // beforehand, or sets lpszText to a string of its own.
    nm.lpszText = nm.szText;
    if (tool.hwnd != nullptr) SendMessageW(tool.hwnd, WM_NOTIFY, tool.id, reinterpret_cast<LPARAM>(&nm));
    if (nm.lpszText == nullptr || nm.lpszText == LPSTR_TEXTCALLBACKW || IS_INTRESOURCE(nm.lpszText)) return {};
    // Ends the string even if the owner filled all 80 characters; it has to happen before the copy
    // below.
    nm.szText[79] = L'\0';
    std::wstring text = nm.lpszText;
    if (text.size() > kMaxText) text.resize(kMaxText);
    return text;
}

// Splits at line feeds and gives at least one line, even for an empty text. "a\nb" gives two
// lines, and "a\n" gives "a" and an empty one.
std::vector<std::wstring> Lines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(L'\n', start);
        lines.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    return lines;
}

int LineHeight(HDC hdc) {
    SIZE extent{};
    GetTextExtentPoint32W(hdc, L"Ag", 2, &extent);
    return std::max<int>(extent.cy, 12);
}

// Counts the title as one more row, as Paint does; the two must agree, or rows would be cut off. A
// title and two lines, the widest 100 pixels, at a line height of 16 give 110 by 56.
SIZE Measure(HWND tip, const TipState& s, const std::wstring& text) {
    HDC hdc = GetDC(tip);
    const int lineHeight = LineHeight(hdc);
    LONG width = 0;
    std::vector<std::wstring> lines = Lines(text);
    if (!s.title.empty()) lines.push_back(s.title);
    for (const auto& line : lines) {
        SIZE extent{};
        GetTextExtentPoint32W(hdc, line.c_str(), static_cast<int>(line.size()), &extent);
        width = std::max(width, extent.cx);
    }
    ReleaseDC(tip, hdc);
    if (s.maxWidth > 0) width = std::min<LONG>(width, s.maxWidth);
    const LONG rows = static_cast<LONG>(Lines(text).size() + (s.title.empty() ? 0 : 1));
    return SIZE{width + 2 * kPadding + 2, rows * lineHeight + 2 * kPadding};
}

// `body` is the balloon without its stem, so everything but the stem starts kStem lower. Three
// overlapping rectangles, inset by 2, 1 and 0 pixels, round off the corners in steps.
void SetBalloonShape(HWND tip, SIZE body) {
    HRGN region = CreateRectRgn(2, kStem, body.cx - 2, kStem + body.cy);
    auto add = [&](int l, int t, int r, int b) {
        HRGN part = CreateRectRgn(l, t, r, b);
        CombineRgn(region, region, part, RGN_OR);
        DeleteObject(part);
    };
    add(0, kStem + 2, body.cx, kStem + body.cy - 2);
    add(1, kStem + 1, body.cx - 1, kStem + body.cy - 1);
    // The stem widens downwards: row 0 covers x 16 to 18, row 9 covers 12 to 22. Its tip at x = 16
    // matches the shift that Show applies to balloons.
    for (int row = 0; row < kStem; ++row) add(16 - row / 2, row, 17 + row / 2 + 1, row + 1);
    // From here the system owns the region, so unlike the parts above it must not be deleted.
    SetWindowRgn(tip, region, TRUE);
}

// Leaves `current` alone, so Relay still knows which tool the mouse is on.
void Hide(HWND tip, TipState& s) {
    KillTimer(tip, kPopTimer);
    KillTimer(tip, kCheckTimer);
    if (s.shown >= 0) {
        s.shown = -1;
        ShowWindow(tip, SW_HIDE);
    }
}

// Also serves to refresh or move a tip that is already up. A tool whose text turns out empty hides
// the tip.
void Show(HWND tip, TipState& s, int index, POINT at) {
    if (index < 0 || index >= static_cast<int>(s.tools.size())) return;
    // A copy, because CurrentText may send a message to the owner, whose handler can add or delete
    // tools and so move the vector's elements.
    const Tool tool = s.tools[static_cast<size_t>(index)];
    std::wstring text = CurrentText(tip, tool);
    if (!IsWindow(tip) || text.empty()) {
        Hide(tip, s);
        return;
    }
    s.shownText = std::move(text);
    const SIZE body = Measure(tip, s, s.shownText);
    const bool balloon = Balloon(tip);
    SIZE size = body;
    POINT origin = at;
    if (balloon) {
        size.cy += kStem;
        // Puts the tip of the stem, not the window's left edge, at the requested x.
        origin.x -= 16;
    }
    const LONG screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const LONG screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // Keeps the whole tip on the screen: 200 wide at x = 1800 on a screen of 1920 moves to 1720.
    // The inner max stops the upper bound from going below zero for a tip wider than the screen,
    // which std::clamp does not allow.
    origin.x = std::clamp<LONG>(origin.x, 0, std::max<LONG>(0, screenWidth - size.cx));
    origin.y = std::clamp<LONG>(origin.y, 0, std::max<LONG>(0, screenHeight - size.cy));
    s.shown = index;
    SetWindowPos(tip, HWND_TOPMOST, origin.x, origin.y, size.cx, size.cy, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    if (balloon) SetBalloonShape(tip, body);
    InvalidateRect(tip, nullptr, TRUE);
    // A track tool gets neither timer: its owner decides when it goes, and the mouse may be
    // elsewhere.
    if ((tool.flags & TTF_TRACK) == 0) {
        SetTimer(tip, kPopTimer, s.autopop, nullptr);
        SetTimer(tip, kCheckTimer, kCheckPeriod, nullptr);
    }
}

// 20 pixels lower, so that the pointer does not cover the tip.
POINT BelowCursor() {
    POINT pt{};
    GetCursorPos(&pt);
    return POINT{pt.x, pt.y + 20};
}

// Whether a screen point lies on the tool.
bool OnTool(const Tool& tool, POINT screen) {
    if ((tool.flags & TTF_IDISHWND) != 0) {
        HWND window = reinterpret_cast<HWND>(tool.id);
        // A hidden window still has a rectangle, so visibility is tested first.
        if (!IsWindowVisible(window)) return false;
        RECT r{};
        GetWindowRect(window, &r);
        return PtInRect(&r, screen) != FALSE;
    }
    if (!IsWindowVisible(tool.hwnd)) return false;
    POINT local = screen;
    ScreenToClient(tool.hwnd, &local);
    return PtInRect(&tool.rect, local) != FALSE;
}

// The tool under a mouse message's point, or -1.
int ToolAt(const TipState& s, const MSG& msg) {
    // Mouse messages carry client coordinates of their own window, negative when a captured mouse
    // is left of or above it; the casts to short keep the sign.
    POINT screen{static_cast<short>(LOWORD(msg.lParam)), static_cast<short>(HIWORD(msg.lParam))};
    ClientToScreen(msg.hwnd, &screen);
    for (size_t i = 0; i < s.tools.size(); ++i) {
        const Tool& tool = s.tools[i];
        if ((tool.flags & TTF_TRACK) != 0) continue;
        // A window tool matches messages of that window itself, a rectangle tool those of the
        // window that contains the rectangle. Where tools overlap, the earliest in the list wins.
        const bool mine = (tool.flags & TTF_IDISHWND) != 0 ? reinterpret_cast<HWND>(tool.id) == msg.hwnd
                                                          : tool.hwnd == msg.hwnd;
        if (mine && OnTool(tool, screen)) return static_cast<int>(i);
    }
    return -1;
}

void Relay(HWND tip, TipState& s, const MSG& msg) {
    switch (msg.message) {
        case WM_MOUSEMOVE: {
            const int tool = ToolAt(s, msg);
            if (tool != s.current) {
                // Read before Hide, which resets `shown`; it picks the delay below.
                const bool wasShown = s.shown >= 0;
                if (wasShown) Hide(tip, s);
                s.current = tool;
                s.suppressed = false;
                KillTimer(tip, kShowTimer);
                // With a tip already up the next one comes after the short reshow delay, by
                // default 100 ms instead of 500.
                if (tool >= 0 && s.active) SetTimer(tip, kShowTimer, wasShown ? s.reshow : s.initial, nullptr);
            } else if (tool >= 0 && s.shown < 0 && s.active && !s.suppressed) {
                SetTimer(tip, kShowTimer, s.initial, nullptr);  // the mouse has not rested yet
            }
            break;
        }
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            KillTimer(tip, kShowTimer);
            Hide(tip, s);
            // Set even if no tip was up yet, so a click before the delay runs out also keeps the
            // tip away until the mouse reaches another tool or none.
            s.suppressed = true;
            break;
        default: break;
    }
}

void Paint(HWND tip, HDC hdc, const TipState& s) {
    RECT client{};
    GetClientRect(tip, &client);
    RECT body = client;
    if (Balloon(tip)) {
        body.top += kStem;
        FillSolid(hdc, RECT{0, 0, client.right, kStem}, s.back);
    }
    FillSolid(hdc, body, s.back);
    // The plain tip has a full frame. A balloon's corners are cut off by its region, so it gets
    // only a bottom line, inset by 2 to fit the rounding.
    if (!Balloon(tip)) Frame3d(hdc, body, ControlShadow(), ControlShadow());
    else FillSolid(hdc, RECT{body.left + 2, body.bottom - 1, body.right - 2, body.bottom}, ControlShadow());
    const int lineHeight = LineHeight(hdc);
    // Rows start kPadding below the body's top and advance by the same line height that Measure
    // used.
    LONG y = body.top + kPadding;
    if (!s.title.empty()) {
        DrawLine(hdc, s.title, RECT{kPadding + 1, y, client.right - kPadding, y + lineHeight}, s.text);
        y += lineHeight;
    }
    for (const auto& line : Lines(s.shownText)) {
        DrawLine(hdc, line, RECT{kPadding + 1, y, client.right - kPadding, y + lineHeight}, s.text);
        y += lineHeight;
    }
}

// Runs every kCheckPeriod while a tip that is not tracked is up. Once the mouse is over another
// window its moves may not be relayed, and only this poll notices that it left.
void CheckMouse(HWND tip, TipState& s) {
    if (s.shown < 0 || s.shown >= static_cast<int>(s.tools.size())) return;
    POINT pt{};
    GetCursorPos(&pt);
    if (!OnTool(s.tools[static_cast<size_t>(s.shown)], pt)) {
        Hide(tip, s);
        // Makes a return to the same tool count as entering it, so Relay starts the show timer
        // again.
        s.current = -1;
    }
}

// `index` must be valid. Hiding comes before the erase, while `shown` still names the right tool.
// Indexes behind the gap then move down: with tool 3 shown, removing tool 1 makes it 2.
void RemoveTool(HWND tip, TipState& s, int index) {
    if (s.shown == index) Hide(tip, s);
    if (s.current == index) {
        s.current = -1;
        KillTimer(tip, kShowTimer);
    }
    s.tools.erase(s.tools.begin() + index);
    if (s.shown > index) --s.shown;
    if (s.current > index) --s.current;
}

LRESULT CALLBACK ToolTipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    TipState* state = StateOf(hwnd);
    if (state == nullptr && message != WM_CREATE) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
        case WM_CREATE: return AttachPropState(hwnd, kStateProp, std::make_unique<TipState>());
        case WM_NCDESTROY: return DeletePropState<TipState>(hwnd, kStateProp);
        // Lets the mouse through to the window of the same thread beneath, so the tip does not
        // take the mouse from its tool.
        case WM_NCHITTEST: return HTTRANSPARENT;
        case WM_MOUSEACTIVATE: return 3;  // MA_NOACTIVATE
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: return PaintWindow(hwnd, [&](HDC hdc) { Paint(hwnd, hdc, *state); });
        case WM_TIMER:
            if (wParam == kShowTimer) {
                // Windows timers repeat until killed; this one is to fire once.
                KillTimer(hwnd, kShowTimer);
                if (state->active && state->current >= 0 && !state->suppressed) Show(hwnd, *state, state->current, BelowCursor());
            } else if (wParam == kPopTimer) {
                Hide(hwnd, *state);
                // Otherwise the next small move on the same tool would bring back a tip that has
                // just run out.
                state->suppressed = true;
            } else if (wParam == kCheckTimer) {
                CheckMouse(hwnd, *state);
            }
            return 0;
        case TTM_ACTIVATE:
            state->active = wParam != 0;
            if (!state->active) {
                KillTimer(hwnd, kShowTimer);
                Hide(hwnd, *state);
            }
            return 0;
        case TTM_SETDELAYTIME: {
            // The low word is read as signed, so -1 asks for the default, and the longest delay is
            // 32767 ms.
            const int value = static_cast<short>(LOWORD(lParam));
            const UINT ms = value < 0 ? kDefaultInitial : static_cast<UINT>(value);
            if (wParam == TTDT_AUTOMATIC) {
                // One value sets all three in fixed proportion: 1000 gives 1000 to show, 10000 to
                // stay and 200 to show again.
                state->initial = ms;
                state->autopop = ms * 10;
                state->reshow = ms / 5;
            } else if (wParam == TTDT_INITIAL) {
                state->initial = value < 0 ? kDefaultInitial : ms;
            } else if (wParam == TTDT_AUTOPOP) {
                state->autopop = value < 0 ? kDefaultInitial * 10 : ms;
            } else if (wParam == TTDT_RESHOW) {
                state->reshow = value < 0 ? kDefaultInitial / 5 : ms;
            }
            return 0;
        }
        case TTM_GETDELAYTIME:
            return wParam == TTDT_INITIAL || wParam == TTDT_AUTOMATIC ? state->initial
                   : wParam == TTDT_AUTOPOP                          ? state->autopop
                                                                     : state->reshow;
        case TTM_RELAYEVENT: {
            const auto* msg = reinterpret_cast<const MSG*>(lParam);
            if (msg != nullptr && IsWindow(msg->hwnd)) Relay(hwnd, *state, *msg);
            return 0;
        }
        case TTM_ADDTOOLW: {
            const auto* info = reinterpret_cast<const TTTOOLINFOW*>(lParam);
            if (info == nullptr || state->tools.size() >= 10000) return FALSE;
            // A tool with the same window and id is replaced in place, so `shown` and `current`
            // keep pointing at the right entries.
            const int existing = FindTool(*state, info->hwnd, info->uId);
            Tool tool;
            Apply(tool, *info);
            if (existing >= 0) state->tools[static_cast<size_t>(existing)] = tool;
            else state->tools.push_back(tool);
            return TRUE;
        }
        case TTM_DELTOOLW: {
            const auto* info = reinterpret_cast<const TTTOOLINFOW*>(lParam);
            const int index = info != nullptr ? FindTool(*state, info->hwnd, info->uId) : -1;
            if (index >= 0) RemoveTool(hwnd, *state, index);
            return 0;
        }
        case TTM_NEWTOOLRECTW: {
            const auto* info = reinterpret_cast<const TTTOOLINFOW*>(lParam);
            const int index = info != nullptr ? FindTool(*state, info->hwnd, info->uId) : -1;
            if (index >= 0) state->tools[static_cast<size_t>(index)].rect = info->rect;
            return 0;
        }
        case TTM_GETTOOLINFOW: {
            auto* info = reinterpret_cast<TTTOOLINFOW*>(lParam);
            const int index = info != nullptr ? FindTool(*state, info->hwnd, info->uId) : -1;
            if (index < 0) return FALSE;
            Fill(state->tools[static_cast<size_t>(index)], *info);
            return TRUE;
        }
        case TTM_SETTOOLINFOW: {
            const auto* info = reinterpret_cast<const TTTOOLINFOW*>(lParam);
            const int index = info != nullptr ? FindTool(*state, info->hwnd, info->uId) : -1;
            // Replaces the whole record, so the caller must fill in each field, not just the ones
            // to change.
            if (index >= 0) Apply(state->tools[static_cast<size_t>(index)], *info);
            return 0;
        }
        case TTM_GETTOOLCOUNT: return static_cast<LRESULT>(state->tools.size());
        case TTM_UPDATETIPTEXTW: {
            const auto* info = reinterpret_cast<const TTTOOLINFOW*>(lParam);
            const int index = info != nullptr ? FindTool(*state, info->hwnd, info->uId) : -1;
            if (index < 0) return 0;
            Tool& tool = state->tools[static_cast<size_t>(index)];
            tool.callback = info->lpszText == LPSTR_TEXTCALLBACKW;
            tool.text = TextOf(*info);
            if (state->shown == index) {
                RECT r{};
                GetWindowRect(hwnd, &r);
                // Show moves a balloon left by 16, so 16 is added first to keep the window where
                // it is: a left edge of 100 is passed as 116 and comes out as 100. For tools that
                // are not tracked this also restarts the display time.
                Show(hwnd, *state, index, POINT{r.left + (Balloon(hwnd) ? 16 : 0), r.top});
            }
            return 0;
        }
        case TTM_GETTEXTW: {
            auto* info = reinterpret_cast<TTTOOLINFOW*>(lParam);
            const int index = info != nullptr ? FindTool(*state, info->hwnd, info->uId) : -1;
            if (index < 0 || info->lpszText == nullptr) return 0;
            const std::wstring text = CurrentText(hwnd, state->tools[static_cast<size_t>(index)]);
            // wParam is the buffer's size in characters; with 0 the caller must have room for 80.
            return CopyOut(text, info->lpszText, wParam != 0 ? static_cast<int>(wParam) : 80);
        }
        case TTM_SETTIPBKCOLOR:
            state->back = static_cast<COLORREF>(wParam);
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case TTM_GETTIPBKCOLOR: return static_cast<LRESULT>(state->back);
        case TTM_SETTIPTEXTCOLOR:
            state->text = static_cast<COLORREF>(wParam);
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case TTM_GETTIPTEXTCOLOR: return static_cast<LRESULT>(state->text);
        case TTM_SETMAXTIPWIDTH: {
            const int previous = state->maxWidth;
            // A tip already up keeps its size; the limit counts from the next Show on.
            state->maxWidth = static_cast<int>(lParam);
            return previous;
        }
        case TTM_SETTITLEW: {
            const auto* title = reinterpret_cast<LPCWSTR>(lParam);
            state->title = title != nullptr ? title : L"";
            // Cut to 99 characters. The window is not measured again here but at the next Show.
            if (state->title.size() > 99) state->title.resize(99);
            return TRUE;
        }
        // Does not suppress the tip, so the next relayed move on the tool starts the delay again.
        case TTM_POP:
            KillTimer(hwnd, kShowTimer);
            Hide(hwnd, *state);
            return 0;
        case TTM_UPDATE:
            // Only redraws the stored text; it does not ask the owner for a new one.
            if (state->shown >= 0) InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case TTM_TRACKPOSITION: {
            // Kept even while no track tip is up, so an owner can set the position first and then
            // activate the tool there.
            state->trackPos = POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            if (state->shown >= 0 && (state->tools[static_cast<size_t>(state->shown)].flags & TTF_TRACK) != 0)
                Show(hwnd, *state, state->shown, state->trackPos);
            return 0;
        }
        case TTM_TRACKACTIVATE: {
            const auto* info = reinterpret_cast<const TTTOOLINFOW*>(lParam);
            // Switching off ignores which tool is named and hides any track tip that is up; a tip
            // under the mouse stays.
            if (wParam == 0) {
                if (state->shown >= 0 && (state->tools[static_cast<size_t>(state->shown)].flags & TTF_TRACK) != 0)
                    Hide(hwnd, *state);
                return 0;
            }
            const int index = info != nullptr ? FindTool(*state, info->hwnd, info->uId) : -1;
            if (index >= 0 && state->active && (state->tools[static_cast<size_t>(index)].flags & TTF_TRACK) != 0)
                Show(hwnd, *state, index, state->trackPos);
            return 0;
        }
        default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void RegisterToolTipClass() {
    RegisterControlClass(ToolTipProc, TOOLTIPS_CLASSW, CS_GLOBALCLASS | CS_SAVEBITS);
}

}  // namespace platform
