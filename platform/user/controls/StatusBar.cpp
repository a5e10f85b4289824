// The status bar: it keeps itself at the bottom of its parent (place it again by
// sending it WM_SIZE), divides its width into parts at the given right edges (-1: the
// bar's right edge) and draws each part's text in a sunken frame. In simple mode it
// shows only the simple text; the parts keep theirs. Texts are drawn in the font set by
// WM_SETFONT, else in the controls' GUI font. Along the bottom of a resizable top-level
// window the bar is that window's size grip.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/user/controls/ControlDraw.h"
#include "platform/user/controls/Controls.h"

namespace platform {
namespace {

// Draws a bar along the bottom of a parent window and answers the SB_ messages that set and read
// its parts. StatusProc is the centre: WM_CREATE attaches a BarState to the window, StateOf
// fetches it when a message arrives, and WM_NCDESTROY drops it. Messages that change texts, parts
// or mode alter the BarState and invalidate the bar; WM_PAINT then goes through Paint, PartRect
// and PaintPart. PartRect also answers SB_GETRECT, so reported and drawn rectangles agree. GripHit
// and GripOwner let the bar's corner size the parent window.
constexpr const wchar_t* kStateProp = L"DezoduStatusBar";

// `kind` keeps the high byte of SB_SETTEXT's wParam in place (0x0200 for a pop-out part), so the
// SBT_ flags are tested on it without shifting.
struct Part {
    int right = -1;
    std::wstring text;
    std::wstring tip;
    WPARAM kind = 0;
};

struct BarState {
    // Starts with one part, and SB_SETPARTS refuses a count below 1, so parts[0] always exists.
    // WM_CREATE and WM_SETTEXT write to it without a check.
    std::vector<Part> parts{Part{}};
    bool simple = false;
    Part simplePart;
    int height = kStatusBarHeight;
    HFONT font = nullptr;  // WM_SETFONT's; not owned
};

BarState* StateOf(HWND hwnd) { return PropState<BarState>(hwnd, kStateProp); }

// Works in the parent's client coordinates: with a client area 300 high and a bar height of 22,
// the bar's top is at 278. The width is the parent's whole client width.
void PlaceAtBottom(HWND hwnd, const BarState& s) {
    HWND parent = GetParent(hwnd);
    if (parent == nullptr) return;
    RECT area{};
    GetClientRect(parent, &area);
    SetWindowPos(hwnd, nullptr, 0, area.bottom - s.height, area.right, s.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// `index` must be a valid part unless the bar is in simple mode; the callers see to that. A part
// starts where the one before it ends, and both edges are cut to the client width. With right
// edges {100, 250, -1} and a client 200 wide, the parts are 0 to 100, 100 to 200, and an empty one
// at 200.
RECT PartRect(HWND hwnd, const BarState& s, int index) {
    RECT client{};
    GetClientRect(hwnd, &client);
    if (s.simple) return RECT{0, 2, client.right, client.bottom};
    const LONG left = index == 0 ? 0 : std::min<LONG>(s.parts[static_cast<size_t>(index) - 1].right < 0 ? client.right : s.parts[static_cast<size_t>(index) - 1].right, client.right);
    const int right = s.parts[static_cast<size_t>(index)].right;
    const LONG r = right < 0 ? client.right : std::min<LONG>(right, client.right);
    // Right edges need not ascend: with {100, 60} the second part would run backwards, so it
    // becomes the empty 100 to 100, which PaintPart skips.
    return RECT{left, 2, std::max(left, r), client.bottom};
}

void PaintPart(HDC hdc, const RECT& r, const Part& part) {
    if (r.right <= r.left) return;
    if ((part.kind & SBT_NOBORDERS) == 0) {
        const bool out = (part.kind & SBT_POPOUT) != 0;
        // The frame stops 2 pixels short of the part's right edge, which leaves a gap before the
        // next part. Swapping the two colours makes the frame look raised instead of sunken.
        Frame3d(hdc, RECT{r.left, r.top, r.right - 2, r.bottom}, out ? ControlLight() : ControlShadow(),
                out ? ControlShadow() : ControlLight());
    }
    DrawLine(hdc, part.text, RECT{r.left + kStatusTextMargin, r.top + 1, r.right - kStatusTextMargin, r.bottom - 1}, ControlText());
}

void Paint(HWND hwnd, HDC hdc, const BarState& s) {
    RECT client{};
    GetClientRect(hwnd, &client);
    FillSolid(hdc, client, ControlFace());
    const HGDIOBJ oldFont = SelectObject(hdc, controls::FontOr(s.font));
    // Puts the old font back on both ways out of Paint. The bar does not own its font, and GDI
    // will not delete a font that is still selected into a device context.
    struct Restore {
        HDC dc;
        HGDIOBJ font;
        ~Restore() { SelectObject(dc, font); }
    } restore{hdc, oldFont};
    if (s.simple) {
        PaintPart(hdc, PartRect(hwnd, s, 0), s.simplePart);
        return;
    }
    for (int i = 0; i < static_cast<int>(s.parts.size()); ++i) PaintPart(hdc, PartRect(hwnd, s, i), s.parts[static_cast<size_t>(i)]);
}

// The size grip: a bar along the bottom of a top-level window that can be resized (a sizing
// frame, or a maximize box for a window that draws its own frame) sizes that window. Its
// bottom-right square, as high as the bar, answers as the window's bottom-right corner, its
// lowest pixels as the window's bottom edge; HTNOWHERE elsewhere and while the window is
// maximized.
constexpr LONG kGripEdge = 4;

HWND GripOwner(HWND hwnd) {
    HWND parent = GetParent(hwnd);
    // The parent must itself be the top-level window; a bar inside a nested child window gives no
    // grip.
    if (parent == nullptr || GetAncestor(hwnd, GA_ROOT) != parent) return nullptr;
    const LONG_PTR style = GetWindowLongPtrW(parent, GWL_STYLE);
    if ((style & (WS_THICKFRAME | WS_MAXIMIZEBOX)) == 0 || (style & WS_MAXIMIZE) != 0) return nullptr;
    RECT bar{};
    GetWindowRect(hwnd, &bar);
    RECT client{};
    GetClientRect(parent, &client);
    POINT corner{client.right, client.bottom};
    ClientToScreen(parent, &corner);
    // The bar has to end exactly in the corner of the parent's client area. Window rectangles are
    // in screen coordinates, hence the conversion of the corner before comparing.
    if (bar.bottom != corner.y || bar.right != corner.x) return nullptr;
    return parent;
}

LRESULT GripHit(HWND hwnd, POINT screen) {
    if (GripOwner(hwnd) == nullptr) return HTNOWHERE;
    RECT bar{};
    GetWindowRect(hwnd, &bar);
    if (!PtInRect(&bar, screen)) return HTNOWHERE;
    // For a bar 22 high whose right edge is at 500, the corner starts at x = 478. It is tested
    // before the bottom edge, so the lowest pixels of the square still size in both directions.
    if (screen.x >= bar.right - (bar.bottom - bar.top)) return HTBOTTOMRIGHT;
    if (screen.y >= bar.bottom - kGripEdge) return HTBOTTOM;
    return HTNOWHERE;
}

// Only the low byte counts, since SB_SETTEXT carries the drawing kind above it: 0x0102 means part
// 2. The pointer holds until SB_SETPARTS resizes the vector.
Part* PartOf(BarState& s, WPARAM index) {
    if ((index & 0xFF) == SB_SIMPLEID) return &s.simplePart;
    return (index & 0xFF) < s.parts.size() ? &s.parts[index & 0xFF] : nullptr;
}

LRESULT CALLBACK StatusProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    BarState* state = StateOf(hwnd);
    // Some messages arrive before WM_CREATE, such as WM_NCCREATE, when there is no state yet.
    if (state == nullptr && message != WM_CREATE) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
        case WM_CREATE: {
            auto created = std::make_unique<BarState>();
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            if (create->lpszName != nullptr) created->parts[0].text = create->lpszName;
            // Taken before the move, which leaves `created` empty.
            BarState& bar = *created;
            // Answering -1 to WM_CREATE makes the window's creation fail.
            if (AttachPropState(hwnd, kStateProp, std::move(created)) != 0) return -1;
            PlaceAtBottom(hwnd, bar);
            return 0;
        }
        case WM_NCDESTROY: return DeletePropState<BarState>(hwnd, kStateProp);
        case WM_SIZE:
            // The parent passes its own WM_SIZE on; the bar places itself again.
            if (GetParent(hwnd) != nullptr) {
                RECT area{};
                GetClientRect(GetParent(hwnd), &area);
                RECT mine{};
                GetWindowRect(hwnd, &mine);
                POINT topLeft{mine.left, mine.top};
                ScreenToClient(GetParent(hwnd), &topLeft);
                // SetWindowPos sends WM_SIZE again when the size changes. Placing the bar only
                // when it is out of place ends that recursion.
                if (topLeft.y != area.bottom - state->height || mine.right - mine.left != area.right) PlaceAtBottom(hwnd, *state);
            }
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        // Claims the background is erased; Paint fills the whole client area itself, which avoids
        // flicker.
        case WM_ERASEBKGND: return 1;
        case WM_NCHITTEST: {
            // The point is in screen coordinates, which are negative on a monitor left of or above
            // the primary one. The casts to short keep the sign: 0xFFF6 is -10.
            const LRESULT hit =
                GripHit(hwnd, POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
            return hit != HTNOWHERE ? hit : DefWindowProcW(hwnd, message, wParam, lParam);
        }
        case WM_NCLBUTTONDOWN:
            // A press on the grip sizes the window the grip belongs to.
            if (wParam == HTBOTTOMRIGHT || wParam == HTBOTTOM) {
                // The point in lParam is in screen coordinates, so it holds for the owner
                // unchanged.
                if (HWND owner = GripOwner(hwnd)) return SendMessageW(owner, message, wParam, lParam);
            }
            return DefWindowProcW(hwnd, message, wParam, lParam);
        case WM_SETFONT: return StoreFont(hwnd, state->font, wParam, lParam);
        case WM_GETFONT: return reinterpret_cast<LRESULT>(state->font);
        case WM_PAINT: return PaintWindow(hwnd, [&](HDC hdc) { Paint(hwnd, hdc, *state); });
        case WM_SETTEXT:
            state->parts[0].text = lParam != 0 ? reinterpret_cast<LPCWSTR>(lParam) : L"";
            InvalidateRect(hwnd, nullptr, TRUE);
            // The default procedure keeps its own copy as the window text, so GetWindowText
            // returns the same string as part 0.
            return DefWindowProcW(hwnd, message, wParam, lParam);
        case SB_SETPARTS: {
            const auto* rights = reinterpret_cast<const int*>(lParam);
            const int count = static_cast<int>(wParam);
            if (rights == nullptr || count <= 0 || count > kStatusMaxParts) return FALSE;
            // Parts that remain keep their text, tip and kind; added ones start empty, and removed
            // ones lose theirs.
            state->parts.resize(static_cast<size_t>(count));
            for (int i = 0; i < count; ++i) state->parts[static_cast<size_t>(i)].right = rights[i];
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        case SB_GETPARTS: {
            auto* rights = reinterpret_cast<int*>(lParam);
            const int count = static_cast<int>(state->parts.size());
            // Fills at most wParam entries but returns the full count, so a call with a null
            // pointer tells how much room is needed.
            if (rights != nullptr)
                for (int i = 0; i < std::min(count, static_cast<int>(wParam)); ++i) rights[i] = state->parts[static_cast<size_t>(i)].right;
            return count;
        }
        case SB_SETTEXTW: {
            Part* part = PartOf(*state, wParam);
            if (part == nullptr) return FALSE;
            part->text = lParam != 0 ? reinterpret_cast<LPCWSTR>(lParam) : L"";
            part->kind = wParam & 0xFF00;
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        case SB_GETTEXTLENGTHW:
        case SB_GETTEXTW: {
            Part* part = PartOf(*state, wParam);
            if (part == nullptr) return 0;
            const LRESULT length = static_cast<LRESULT>(part->text.size());
            if (message == SB_GETTEXTW && lParam != 0) {
                auto* out = reinterpret_cast<LPWSTR>(lParam);
                // The message carries no buffer size: the caller must have room for the length
                // that SB_GETTEXTLENGTHW reports plus the terminator.
                std::copy(part->text.begin(), part->text.end(), out);
                out[part->text.size()] = L'\0';
            }
            // Length in the low word, kind in the high one: a pop-out part with 5 characters gives
            // 0x00020005.
            return MAKELPARAM(static_cast<WORD>(length), static_cast<WORD>(part->kind >> 8));
        }
        case SB_SETTIPTEXTW: {
            Part* part = PartOf(*state, wParam);
            if (part != nullptr) part->tip = lParam != 0 ? reinterpret_cast<LPCWSTR>(lParam) : L"";
            return 0;
        }
        case SB_GETTIPTEXTW: {
            // Here the low word is the part and the high word is the size of the caller's buffer.
            const WPARAM index = LOWORD(wParam);
            Part* part = PartOf(*state, index);
            if (part != nullptr) CopyOut(part->tip, reinterpret_cast<LPWSTR>(lParam), HIWORD(wParam));
            return 0;
        }
        case SB_SIMPLE:
            state->simple = wParam != 0;
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case SB_ISSIMPLE: return state->simple ? TRUE : FALSE;
        case SB_SETMINHEIGHT:
            // The default height is the floor: 10 leaves the bar at 22, 30 makes it 30.
            state->height = std::max(kStatusBarHeight, static_cast<int>(wParam));
            PlaceAtBottom(hwnd, *state);
            return 0;
        case SB_GETRECT: {
            auto* out = reinterpret_cast<RECT*>(lParam);
            // In simple mode wParam is ignored and the whole bar is reported.
            if (out == nullptr || (!state->simple && wParam >= state->parts.size())) return FALSE;
            *out = PartRect(hwnd, *state, state->simple ? 0 : static_cast<int>(wParam));
            return TRUE;
        }
        default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

void RegisterStatusBarClass() {
    RegisterControlClass(StatusProc, STATUSCLASSNAMEW, CS_GLOBALCLASS);
}

}  // namespace platform

HWND CreateStatusWindowW(LONG style, LPCWSTR text, HWND parent, UINT id) {
    InitCommonControls();
    // The size can be zero because the bar places itself during WM_CREATE. For a child window the
    // menu argument carries the id.
    return CreateWindowExW(0, STATUSCLASSNAMEW, text, static_cast<DWORD>(style), 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
}
