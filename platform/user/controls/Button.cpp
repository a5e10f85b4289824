// The button class: push and default push buttons, check boxes, radio buttons (auto
// variants check themselves; an auto radio button unchecks the others of its group),
// group boxes and owner-drawn buttons, which their parent draws on WM_DRAWITEM.
//
// A button is clicked by a left press and release inside it, by the space bar (press
// and release), or by BM_CLICK; a click sends BN_CLICKED to the parent.
#include "platform/user/controls/ControlClasses.h"

#include "platform/user/controls/ControlDraw.h"
#include "platform/user/controls/Controls.h"

namespace platform::controls {
namespace {

// Draws one button window and turns mouse, keyboard and BM_ messages into state changes and parent
// notifications. ButtonProc fetches the window's ButtonState, reads the button type from the
// window style and passes the work on: Paint picks a drawing routine by type, SetPushed and
// SetCheck change the state and ask for a redraw, and Click applies the automatic check change
// before it notifies the parent. A press is tracked by `mouseDown` or `spaceDown` until its
// release, and losing the focus or the capture cancels it without a click.
struct ButtonState {
    WPARAM check = BST_UNCHECKED;
    bool pushed = false;
    bool focused = false;
    bool mouseDown = false;  // a left press is being tracked
    bool spaceDown = false;
    HFONT font = nullptr;
};

// Side in pixels of the check box square and of the radio circle's bounding box. The tick and dot
// offsets in DrawCheck are chosen for this size and have to change with it.
constexpr int kBoxSize = 13;

// The type is one value in the low style bits, not a set of flags, so it is masked out and
// compared whole. It is read afresh from the window, so a BM_SETSTYLE counts from the next message
// on.
DWORD TypeOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)) & BS_TYPEMASK; }

bool IsRadio(DWORD type) { return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON; }
bool IsCheckBox(DWORD type) { return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX; }
// Owner-drawn buttons count as push buttons here, which gives them a push button's dialog code.
bool IsPush(DWORD type) { return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_OWNERDRAW; }

// Paints nothing itself: it describes the button in a DRAWITEMSTRUCT and sends it to the parent.
// The send is synchronous, so the structure on the stack and the device context stay valid while
// the parent draws. `action` says what prompted the drawing, while itemState carries the pushed,
// focused and disabled flags together. Without a parent nothing is drawn.
void DrawOwner(HWND hwnd, ButtonState& state, HDC hdc, UINT action) {
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = static_cast<UINT>(GetWindowLongPtrW(hwnd, GWLP_ID));
    item.itemAction = action;
    if (state.pushed) item.itemState |= ODS_SELECTED;
    if (state.focused) item.itemState |= ODS_FOCUS;
    if (!IsWindowEnabled(hwnd)) item.itemState |= ODS_DISABLED;
    item.hwndItem = hwnd;
    item.hDC = hdc;
    GetClientRect(hwnd, &item.rcItem);
    HWND parent = GetParent(hwnd);
    if (parent != nullptr) SendMessageW(parent, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
}

// Draws from the outside in: the face colour, the default button's dark frame, the edge, then the
// text and the focus dots over them.
void DrawPush(HWND hwnd, const ButtonState& state, HDC hdc, const RECT& client) {
    const bool isDefault = TypeOf(hwnd) == BS_DEFPUSHBUTTON;
    FillSolid(hdc, client, GetSysColor(COLOR_BTNFACE));
    RECT edge = client;
    if (isDefault) {
        Frame3d(hdc, edge, GetSysColor(COLOR_WINDOWTEXT), GetSysColor(COLOR_WINDOWTEXT));
        // The dark frame takes the outermost pixel, so the edge moves inside it: a 75 by 23 button
        // has its edge drawn at 73 by 21.
        InflateRect(&edge, -1, -1);
    }
    if (state.pushed) {
        Frame3d(hdc, edge, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNSHADOW));
    } else {
        RaisedEdge(hdc, edge);
    }
    RECT textRect = client;
    // The text moves one pixel right and down with the press, in step with the flat edge.
    if (state.pushed) OffsetRect(&textRect, 1, 1);
    const COLORREF color = IsWindowEnabled(hwnd) ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_GRAYTEXT);
    Text(hdc, state.font, WindowText(hwnd), textRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE, color);
    if (state.focused) {
        RECT focus = client;
        InflateRect(&focus, -4, -4);
        FocusDots(hdc, focus);
    }
}

// Check boxes and radio buttons share the layout, with the mark at the left, centred in height,
// and the text beside it; `radio` picks the shape of the mark.
void DrawCheck(HWND hwnd, const ButtonState& state, HDC hdc, const RECT& client, bool radio) {
    FillSolid(hdc, client, GetSysColor(COLOR_BTNFACE));
    // Centres the box: a client area 20 high gives (20 - 13) / 2 = 3, so the box covers rows 3 to
    // 15.
    const LONG top = client.top + (client.bottom - client.top - kBoxSize) / 2;
    const RECT box{client.left, top, client.left + kBoxSize, top + kBoxSize};
    // The inside turns to the face colour while the button is held down, which shows the press
    // before the check itself changes on release.
    const COLORREF inside = state.pushed || !IsWindowEnabled(hwnd) ? GetSysColor(COLOR_BTNFACE) : GetSysColor(COLOR_WINDOW);
    const COLORREF mark = IsWindowEnabled(hwnd) ? GetSysColor(COLOR_WINDOWTEXT) : GetSysColor(COLOR_GRAYTEXT);
    if (radio) {
        HBRUSH fill = CreateSolidBrush(inside);
        HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DDKSHADOW));
        // The previous brush and pen are kept because the new ones must be out of the device
        // context before they are deleted.
        HGDIOBJ oldBrush = SelectObject(hdc, fill);
        HGDIOBJ oldPen = SelectObject(hdc, pen);
        Ellipse(hdc, box.left, box.top, box.right, box.bottom);
        if (state.check == BST_CHECKED) {
            HBRUSH dot = CreateSolidBrush(mark);
            SelectObject(hdc, dot);
            // Without a pen the dot has no outline of its own; its bounding box is 13 - 4 - 4 = 5
            // pixels each way.
            SelectObject(hdc, GetStockObject(NULL_PEN));
            Ellipse(hdc, box.left + 4, box.top + 4, box.right - 4, box.bottom - 4);
            // Puts the other brush back so that `dot` is no longer selected when it is deleted.
            SelectObject(hdc, fill);
            DeleteObject(dot);
        }
        SelectObject(hdc, oldPen);
        SelectObject(hdc, oldBrush);
        DeleteObject(pen);
        DeleteObject(fill);
    } else {
        FillSolid(hdc, box, inside);
        SunkenEdge(hdc, box);
        if (state.check == BST_CHECKED) {
            // A tick of three-pixel-thick strokes inside the box.
            for (int i = 0; i < 3; ++i) {
                for (int t = 0; t < 3; ++t) {
                    SetPixel(hdc, box.left + 3 + i, box.top + 5 + i + t, mark);
                }
            }
            // The short stroke steps down from offset (3, 5) to (5, 7), and this long one climbs
            // from (6, 6) to (9, 3). With three pixels of thickness the tick covers offsets 3 to 9
            // both ways, which leaves a margin of three in the 13-pixel box.
            for (int i = 0; i < 4; ++i) {
                for (int t = 0; t < 3; ++t) {
                    SetPixel(hdc, box.left + 6 + i, box.top + 6 - i + t, mark);
                }
            }
        }
    }
    RECT textRect{box.right + 4, client.top, client.right, client.bottom};
    const std::wstring text = WindowText(hwnd);
    const COLORREF color = IsWindowEnabled(hwnd) ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_GRAYTEXT);
    Text(hdc, state.font, text, textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE, color);
    if (state.focused) {
        const SIZE size = TextSize(hdc, state.font, text);
        // The same centring as the text's DT_VCENTER, so that the dots surround the text and not
        // the whole client area.
        const LONG textTop = client.top + (client.bottom - client.top - size.cy) / 2;
        FocusDots(hdc, RECT{textRect.left - 1, textTop - 1, textRect.left + size.cx + 1, textTop + size.cy + 1});
    }
}

// Draws the frame and the title and leaves the inside of the frame unfilled.
void DrawGroupBox(HWND hwnd, const ButtonState& state, HDC hdc, const RECT& client) {
    const std::wstring text = WindowText(hwnd);
    const SIZE size = TextSize(hdc, state.font, text);
    // The top line of the frame runs through the middle of the title's height: a title 16 high
    // puts it 8 pixels down.
    const LONG line = client.top + size.cy / 2;
    RECT frame{client.left, line, client.right, client.bottom};
    Frame3d(hdc, frame, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    InflateRect(&frame, -1, -1);
    // The second frame, one pixel further in with the two colours swapped, makes the pair look
    // like an engraved groove.
    Frame3d(hdc, frame, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
    if (!text.empty()) {
        // The label's background breaks the frame line behind the title. It starts at 6 and ends
        // at 10 plus the text width, while the text starts at 8, so two pixels stay free on either
        // side.
        const RECT label{client.left + 6, client.top, client.left + 10 + size.cx, client.top + size.cy};
        FillSolid(hdc, label, GetSysColor(COLOR_BTNFACE));
        Text(hdc, state.font, text, RECT{label.left + 2, label.top, label.right, label.bottom}, DT_LEFT | DT_SINGLELINE,
             GetSysColor(COLOR_BTNTEXT));
    }
}

// Chooses the drawing by type; a type that matches none of the tests is drawn as a push button.
void Paint(HWND hwnd, ButtonState& state, HDC hdc) {
    RECT client{};
    GetClientRect(hwnd, &client);
    const DWORD type = TypeOf(hwnd);
    if (type == BS_OWNERDRAW) DrawOwner(hwnd, state, hdc, ODA_DRAWENTIRE);
    else if (IsCheckBox(type)) DrawCheck(hwnd, state, hdc, client, false);
    else if (IsRadio(type)) DrawCheck(hwnd, state, hdc, client, true);
    else if (type == BS_GROUPBOX) DrawGroupBox(hwnd, state, hdc, client);
    else DrawPush(hwnd, state, hdc, client);
}

// Redraws after a state change: an owner-drawn button is asked to draw that change.
void Changed(HWND hwnd, ButtonState& state, UINT ownerAction) {
    // A visible owner-drawn button is drawn at once, with the action that tells the parent what
    // changed. A hidden one, or one that gets no device context, is invalidated like the other
    // types.
    if (TypeOf(hwnd) == BS_OWNERDRAW && IsWindowVisible(hwnd)) {
        HDC hdc = GetDC(hwnd);
        if (hdc != nullptr) {
            DrawOwner(hwnd, state, hdc, ownerAction);
            ReleaseDC(hwnd, hdc);
            return;
        }
    }
    InvalidateRect(hwnd, nullptr, FALSE);
}

// An unchanged value returns early, so mouse moves during a press and repeated key-down messages
// cause no redraw.
void SetPushed(HWND hwnd, ButtonState& state, bool pushed) {
    if (state.pushed == pushed) return;
    state.pushed = pushed;
    Changed(hwnd, state, ODA_SELECT);
}

// Changes the mark without telling the parent; the BN_CLICKED notification comes from Click alone.
void SetCheck(HWND hwnd, ButtonState& state, WPARAM check) {
    if (state.check == check) return;
    state.check = check;
    InvalidateRect(hwnd, nullptr, FALSE);
}

// The siblings of a radio button that share its group: from the closest control at or
// before it with WS_GROUP up to the next control with WS_GROUP.
void UncheckGroup(HWND hwnd) {
    HWND parent = GetParent(hwnd);
    if (parent == nullptr) return;
    HWND start = hwnd;
    // Walks back until a control with WS_GROUP, which may be `hwnd` itself. If none has it,
    // `start` ends at the first sibling.
    for (HWND prev = hwnd; prev != nullptr; prev = GetWindow(prev, GW_HWNDPREV)) {
        start = prev;
        if ((GetWindowLongPtrW(prev, GWL_STYLE) & WS_GROUP) != 0) break;
    }
    for (HWND sibling = start; sibling != nullptr; sibling = GetWindow(sibling, GW_HWNDNEXT)) {
        // The start's own WS_GROUP opens the group, so only a later one ends it. With A
        // (WS_GROUP), B, C, D (WS_GROUP) and C clicked, the walk starts at A, unchecks A and B and
        // stops at D.
        if (sibling != start && (GetWindowLongPtrW(sibling, GWL_STYLE) & WS_GROUP) != 0) break;
        // The low style bits mean other things in other window classes, so the sibling's dialog
        // code must confirm that it is a radio button.
        if (sibling != hwnd && TypeOf(sibling) == BS_AUTORADIOBUTTON &&
            SendMessageW(sibling, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)
            SendMessageW(sibling, BM_SETCHECK, BST_UNCHECKED, 0);
    }
}

// The check changes before BN_CLICKED goes out, so a parent that asks with BM_GETCHECK sees the
// new value. The types without "auto" keep their check here and leave it to the parent. The
// notification comes last because the parent may destroy the button while handling it.
void Click(HWND hwnd, ButtonState& state) {
    const DWORD type = TypeOf(hwnd);
    if (type == BS_AUTOCHECKBOX) {
        SetCheck(hwnd, state, state.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    } else if (type == BS_AUTORADIOBUTTON) {
        SetCheck(hwnd, state, BST_CHECKED);
        UncheckGroup(hwnd);
    }
    NotifyParent(hwnd, BN_CLICKED);
}

bool Inside(HWND hwnd, LPARAM lParam) {
    RECT client{};
    GetClientRect(hwnd, &client);
    // The coordinates are signed 16-bit values. With the mouse captured they can lie left of or
    // above the window: -5 arrives as 65531 and becomes -5 again through the cast to short.
    const POINT p{static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lParam))),
                  static_cast<short>(HIWORD(static_cast<DWORD_PTR>(lParam)))};
    return PtInRect(&client, p) != FALSE;
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    ButtonState* state = TrackState<ButtonState>(hwnd, message);
    if (state == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    const DWORD type = TypeOf(hwnd);
    // Text and font messages are answered by the shared helper, which puts the reply in `result`.
    if (LRESULT result = 0; TextControlMessage(hwnd, state->font, message, wParam, lParam, result)) return result;
    switch (message) {
        case WM_PAINT: return PaintWindow(hwnd, [&](HDC hdc) { Paint(hwnd, *state, hdc); });
        // The dialog code tells the dialog code how to treat the button; UncheckGroup also relies
        // on DLGC_RADIOBUTTON being reported here.
        case WM_GETDLGCODE:
            if (type == BS_GROUPBOX) return DLGC_STATIC;
            if (IsRadio(type)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
            if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
            if (IsPush(type)) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
            return DLGC_BUTTON;
        case WM_LBUTTONDOWN:
        // The second press of a double click counts as an ordinary press, so two fast clicks give
        // two BN_CLICKED.
        case WM_LBUTTONDBLCLK:
            if (type == BS_GROUPBOX) return 0;
            SetFocus(hwnd);
            // The capture brings the moves and the release here even when they happen outside the
            // button.
            SetCapture(hwnd);
            state->mouseDown = true;
            SetPushed(hwnd, *state, true);
            return 0;
        case WM_MOUSEMOVE:
            // Dragging out of the button raises it and dragging back in pushes it again, while the
            // press goes on being tracked.
            if (state->mouseDown) SetPushed(hwnd, *state, Inside(hwnd, lParam));
            return 0;
        case WM_LBUTTONUP: {
            if (!state->mouseDown) return 0;
            // Cleared before ReleaseCapture, so that the WM_CAPTURECHANGED it causes finds no
            // press left to cancel.
            state->mouseDown = false;
            const bool inside = Inside(hwnd, lParam);
            SetPushed(hwnd, *state, false);
            if (GetCapture() == hwnd) ReleaseCapture();
            // The redraw above can run the parent's code through WM_DRAWITEM, so the window is
            // checked for existence before the click.
            if (inside && IsWindow(hwnd)) Click(hwnd, *state);
            return 0;
        }
        case WM_CAPTURECHANGED:
            // Another window took the capture: the press ends without a click.
            if (state->mouseDown && reinterpret_cast<HWND>(lParam) != hwnd) {
                state->mouseDown = false;
                SetPushed(hwnd, *state, false);
            }
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_SPACE && type != BS_GROUPBOX) {
                state->spaceDown = true;
                SetPushed(hwnd, *state, true);
            }
            return 0;
        case WM_KEYUP:
            // Without `spaceDown`, the release of a space bar pressed while another control had
            // the focus would click this button.
            if (wParam == VK_SPACE && state->spaceDown) {
                state->spaceDown = false;
                SetPushed(hwnd, *state, false);
                Click(hwnd, *state);
            }
            return 0;
        case WM_SETFOCUS:
            state->focused = true;
            Changed(hwnd, *state, ODA_FOCUS);
            if (GetWindowLongPtrW(hwnd, GWL_STYLE) & BS_NOTIFY) NotifyParent(hwnd, BN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            state->focused = false;
            state->spaceDown = false;
            if (state->mouseDown) {
                state->mouseDown = false;
                if (GetCapture() == hwnd) ReleaseCapture();
            }
            // Set directly and not through SetPushed, so that one redraw below covers both the
            // lost focus and the raised button.
            state->pushed = false;
            Changed(hwnd, *state, ODA_FOCUS);
            if (GetWindowLongPtrW(hwnd, GWL_STYLE) & BS_NOTIFY) NotifyParent(hwnd, BN_KILLFOCUS);
            return 0;
        case BM_GETCHECK: return static_cast<LRESULT>(state->check);
        case BM_SETCHECK:
            // Other types ignore the message, and any value but BST_CHECKED, BST_INDETERMINATE
            // included, unchecks.
            if (IsRadio(type) || IsCheckBox(type)) SetCheck(hwnd, *state, wParam == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED);
            return 0;
        case BM_GETSTATE:
            // Combines the check value with the flag bits: a checked button with the focus gives 1
            // | 8 = 9.
            return static_cast<LRESULT>(state->check | (state->pushed ? BST_PUSHED : 0) | (state->focused ? BST_FOCUS : 0));
        // Changes the pushed look only; no click follows.
        case BM_SETSTATE: SetPushed(hwnd, *state, wParam != 0); return 0;
        case BM_SETSTYLE: {
            const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
            // Replaces the type bits alone, so other style bits such as WS_GROUP and BS_NOTIFY
            // stay as they were.
            SetWindowLongPtrW(hwnd, GWL_STYLE, (style & ~static_cast<LONG_PTR>(BS_TYPEMASK)) |
                                                   static_cast<LONG_PTR>(wParam & BS_TYPEMASK));
            if (lParam != 0) InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        }
        case BM_CLICK:
            // Goes straight to the click without showing the button pushed; a disabled button does
            // not react.
            if (IsWindowEnabled(hwnd) && type != BS_GROUPBOX) Click(hwnd, *state);
            return 0;
        default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

WNDPROC ButtonProcedure() { return &ButtonProc; }

}  // namespace platform::controls
