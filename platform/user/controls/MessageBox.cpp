// Message boxes: a dialog template made for the text, buttons and icon. Where the display
// shows no captions (headless) the box draws its own caption bar with the caption, which
// drags the box; on X11 the window manager's title bar, or the display's own, is the
// box's caption.
#include "platform/user/MessageBox.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/Text.h"
#include "platform/user/DisplayDriver.h"
#include "platform/user/controls/ControlDraw.h"

namespace platform::controls {
namespace {

// Turns text, caption and type flags into a dialog template in memory and runs it as a modal
// dialog. ShowMessageBox picks the buttons, measures the text in pixels, converts to dialog units,
// lays out the controls and starts the dialog. A Box on its stack carries the facts BoxProc needs,
// handed over through WM_INITDIALOG and kept in DWLP_USER, so it must live until the modal loop
// returns. The icon is a small window class of its own, told what to draw by its window text.
constexpr const wchar_t* kIconClass = L"DezoduMessageIcon";
constexpr int kIconSize = 32;
constexpr WORD kTextId = 0xFFFF;
constexpr WORD kIconId = 20;

struct Box {
    UINT type;
    bool hasCancel;
    int defaultId;
    // Zero when the display draws the caption itself.
    short captionHeight;  // dialog units
};

// The caption bar, in client pixels.
RECT CaptionBar(HWND hwnd, const Box& box) {
    // MapDialogRect turns the height into pixels with the dialog's own font. With a height of 0
    // the bar is empty, so nothing is filled and no point hits it.
    RECT bar{0, 0, 0, box.captionHeight};
    MapDialogRect(hwnd, &bar);
    RECT client{};
    GetClientRect(hwnd, &client);
    return RECT{0, 0, client.right, bar.bottom};
}

void PaintBox(HWND hwnd, const Box& box) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    if (hdc == nullptr) return;
    RECT client{};
    GetClientRect(hwnd, &client);
    const RECT bar = CaptionBar(hwnd, box);
    FillSolid(hdc, bar, GetSysColor(COLOR_ACTIVECAPTION));
    RECT title = bar;
    title.left += 6;
    title.right -= 6;
    Text(hdc, reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)), WindowText(hwnd), title,
         DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS, GetSysColor(COLOR_CAPTIONTEXT));
    // Drawn after the bar, so the frame stays whole along the top edge.
    Frame3d(hdc, client, GetSysColor(COLOR_ACTIVECAPTION), GetSysColor(COLOR_ACTIVECAPTION));
    EndPaint(hwnd, &ps);
}

// The icon of a message box, drawn by us: the kind comes in the window's text.
LRESULT CALLBACK IconProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ERASEBKGND) return 1;
    if (message != WM_PAINT) return DefWindowProcW(hwnd, message, wParam, lParam);
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    RECT client{};
    GetClientRect(hwnd, &client);
    FillSolid(hdc, client, GetSysColor(COLOR_BTNFACE));
    const std::wstring kind = WindowText(hwnd);
    // Blue with "i" is the fallback, which serves the "information" kind; "question" changes the
    // mark and keeps the blue.
    COLORREF fill = RGB(0, 102, 204);
    std::wstring mark = L"i";
    if (kind == L"stop") {
        fill = RGB(204, 0, 0);
        mark = L"X";
    } else if (kind == L"warning") {
        fill = RGB(240, 180, 0);
        mark = L"!";
    } else if (kind == L"question") {
        mark = L"?";
    }
    HBRUSH brush = CreateSolidBrush(fill);
    HGDIOBJ oldBrush = SelectObject(hdc, brush);
    // Without a pen the ellipse gets no outline, just the fill.
    HGDIOBJ oldPen = SelectObject(hdc, GetStockObject(NULL_PEN));
    Ellipse(hdc, 0, 0, kIconSize, kIconSize);
    // The old objects go back first, as a brush must not be deleted while it is selected into a
    // device context.
    SelectObject(hdc, oldPen);
    SelectObject(hdc, oldBrush);
    DeleteObject(brush);
    HFONT bold = CreateFontW(-20, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, L"Sans");
    Text(hdc, bold, mark, RECT{0, 0, kIconSize, kIconSize}, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
         RGB(255, 255, 255));
    DeleteObject(bold);
    EndPaint(hwnd, &ps);
    return 0;
}

void RegisterIconClass() {
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &IconProc;
        wc.lpszClassName = kIconClass;
        return RegisterClassW(&wc) != 0;
    }();
    (void)registered;
}

INT_PTR CALLBACK BoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        // The default button has the focus, as Enter presses it.
        SetFocus(GetDlgItem(hwnd, reinterpret_cast<const Box*>(lParam)->defaultId));
        // FALSE tells the dialog manager that the focus is already set; with TRUE it would move it
        // to its own choice.
        return FALSE;
    }
    const auto* box = reinterpret_cast<const Box*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    // Messages sent before WM_INITDIALOG find no Box yet and are left to default handling.
    if (box == nullptr) return FALSE;
    if (message == WM_PAINT) {
        PaintBox(hwnd, *box);
        return TRUE;
    }
    if (message == WM_SETTEXT) {
        // The caption is painted by us, so a new one needs a repaint. Returning FALSE still lets
        // the default handling store the text.
        InvalidateRect(hwnd, nullptr, FALSE);
        return FALSE;
    }
    if (message == WM_NCHITTEST) {
        // Screen coordinates can be negative on a monitor left of or above the main one, so the
        // halves are read as signed: 0xFFF6 is -10, not 65526.
        POINT p{static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lParam))),
                static_cast<short>(HIWORD(static_cast<DWORD_PTR>(lParam)))};
        ScreenToClient(hwnd, &p);
        const RECT bar = CaptionBar(hwnd, *box);
        if (!PtInRect(&bar, p)) return FALSE;
        // A dialog procedure returns message results through DWLP_MSGRESULT. Reporting HTCAPTION
        // makes the system drag the box by this bar as by a real title bar.
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, HTCAPTION);
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    const int id = LOWORD(wParam);
    if (id == IDCANCEL && !box->hasCancel) {
        // Escape and closing arrive as IDCANCEL even without a Cancel button. A box with just OK
        // treats them as OK.
        if ((box->type & MB_TYPEMASK) == MB_OK) EndDialog(hwnd, IDOK);
        return TRUE;  // Yes and No must be chosen
    }
    if (id == IDOK || id == IDCANCEL || id == IDYES || id == IDNO) EndDialog(hwnd, id);
    return TRUE;
}

// Null means no icon; the layout then reserves no column for it. The strings are the ones IconProc
// compares with.
const wchar_t* IconKind(UINT type) {
    switch (type & MB_ICONMASK) {
        case MB_ICONHAND: return L"stop";
        case MB_ICONQUESTION: return L"question";
        case MB_ICONEXCLAMATION: return L"warning";
        case MB_ICONASTERISK: return L"information";
        default: return nullptr;
    }
}

}  // namespace

int ShowMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    // Nobody sees a box on the headless display: its text goes to standard error as well.
    if (std::strcmp(Display().Name(), "headless") == 0) {
        std::fprintf(stderr, "%s: %s\n", WideToUtf8(caption != nullptr ? caption : L"Error").c_str(),
                     WideToUtf8(text != nullptr ? text : L"").c_str());
        std::fflush(stderr);
    }
    RegisterControlClasses();
    RegisterIconClass();
    struct Button {
        int id;
        const wchar_t* label;
    };
    std::vector<Button> buttons;
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL: buttons = {{IDOK, L"OK"}, {IDCANCEL, L"Cancel"}}; break;
        case MB_YESNOCANCEL: buttons = {{IDYES, L"&Yes"}, {IDNO, L"&No"}, {IDCANCEL, L"Cancel"}}; break;
        case MB_YESNO: buttons = {{IDYES, L"&Yes"}, {IDNO, L"&No"}}; break;
        default: buttons = {{IDOK, L"OK"}}; break;
    }
    // MB_DEFBUTTON2 is 0x100, so the shift gives index 1. The minimum keeps a request for a button
    // that is not there on the last one: with OK alone, index 1 becomes 0.
    const size_t defIndex = std::min<size_t>(((type & MB_DEFMASK) >> 8), buttons.size() - 1);
    Box box{type, std::any_of(buttons.begin(), buttons.end(), [](const Button& b) { return b.id == IDCANCEL; }),
            buttons[defIndex].id, 0};

    // Measure the text in pixels with the dialog font, then lay out in dialog units.
    static const wchar_t* kFace = L"MS Shell Dlg";
    constexpr WORD kPoints = 8;
    // Points to pixels at 96 per inch, rounded to nearest: (8 * 96 + 36) / 72 = 804 / 72 = 11. The
    // negative sign asks for character height rather than cell height.
    HFONT font = CreateFontW(-((kPoints * 96 + 36) / 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0,
                             0, 0, 0, kFace);
    const SIZE base = DialogBaseUnits(font);
    HDC hdc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(hdc, font);
    const std::wstring body = text != nullptr ? text : L"";
    // Text wraps at 360 pixels; DT_CALCRECT draws nothing and puts the needed size into the
    // rectangle.
    RECT measured{0, 0, 360, 0};
    DrawTextW(hdc, body.c_str(), static_cast<int>(body.size()), &measured,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    RECT line{0, 0, 360, 0};
    DrawTextW(hdc, L"Ag", 2, &line, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    const LONG measuredLine = line.bottom;
    SelectObject(hdc, old);
    DeleteDC(hdc);
    DeleteObject(font);
    // A dialog unit is a quarter of the base width across and an eighth of the base height down.
    // Rounding up keeps text from being cut off: with a base width of 6, 32 pixels give (128 + 5)
    // / 6 = 22 units.
    auto unitsX = [&base](LONG px) { return static_cast<short>((px * 4 + base.cx - 1) / base.cx); };
    auto unitsY = [&base](LONG px) { return static_cast<short>((px * 8 + base.cy - 1) / base.cy); };

    const wchar_t* icon = IconKind(type);
    // The caption bar: one line of the dialog font with room around it; none where the
    // display shows the box's caption itself (it would be a second one).
    box.captionHeight = Display().DrawsCaptions() ? short{0} : static_cast<short>(unitsY(measuredLine + 8));
    const short margin = 7;
    const short top = static_cast<short>(box.captionHeight + margin);
    const short iconWidth = icon != nullptr ? static_cast<short>(unitsX(kIconSize) + 7) : 0;
    const short textWidth = std::max<short>(unitsX(measured.right + 2), 20);
    // At least as high as the icon when there is one, so the buttons do not run into it.
    const short textHeight = std::max<short>(unitsY(measured.bottom + 1), icon != nullptr ? unitsY(kIconSize) : 8);
    const short buttonWidth = 50;
    const short buttonHeight = 14;
    const short gap = 4;
    const auto buttonCount = static_cast<short>(buttons.size());
    // Three buttons take 3 * 50 + 2 * 4 = 158 units, so with margins of 7 such a box is at least
    // 172 wide, however short its text.
    const short buttonsWidth = static_cast<short>(buttonCount * buttonWidth + (buttonCount - 1) * gap);
    const short width = static_cast<short>(std::max<int>(margin * 2 + iconWidth + textWidth, margin * 2 + buttonsWidth));
    const short buttonTop = static_cast<short>(top + textHeight + 8);
    const short height = static_cast<short>(buttonTop + buttonHeight + margin);

    std::vector<DLGITEMTEMPLATE> items;
    if (icon != nullptr) items.push_back({WS_VISIBLE, 0, margin, top, unitsX(kIconSize), unitsY(kIconSize), kIconId, kIconClass, icon});
    items.push_back({WS_VISIBLE | SS_LEFT, 0, static_cast<short>(margin + iconWidth), top, textWidth, textHeight,
                     kTextId, WC_STATICW, body.c_str()});
    // Centers the row of buttons: at the minimum width of 172, (172 - 158) / 2 puts the first one
    // at 7.
    short x = static_cast<short>((width - buttonsWidth) / 2);
    for (size_t i = 0; i < buttons.size(); ++i) {
        DWORD style = WS_VISIBLE | WS_TABSTOP | (i == defIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        // Starts a new group at the first button, so the arrow keys move among the buttons.
        if (i == 0) style |= WS_GROUP;
        items.push_back({style, 0, x, buttonTop, buttonWidth, buttonHeight, static_cast<WORD>(buttons[i].id),
                         WC_BUTTONW, buttons[i].label});
        x = static_cast<short>(x + buttonWidth + gap);
    }
    const DLGTEMPLATE dialog{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_VISIBLE,
                             (type & MB_TOPMOST) != 0 ? WS_EX_TOPMOST : 0u, 0, 0, width, height,
                             caption != nullptr ? caption : L"Error", kPoints, kFace, items.data(),
                             static_cast<WORD>(items.size())};
    // The template points into items, body and caption, and the last argument points at box; all
    // of them outlive the modal loop below.
    HWND hwnd = CreateDialogHidden(nullptr, &dialog, owner, &BoxProc, reinterpret_cast<LPARAM>(&box));
    if (hwnd == nullptr) return 0;
    const INT_PTR result = RunModalDialog(hwnd, nullptr);
    // Zero means failure to the caller, so a negative result from the dialog is reported as 0 as
    // well.
    return result > 0 ? static_cast<int>(result) : 0;
}

}  // namespace platform::controls

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    return platform::controls::ShowMessageBox(owner, text, caption, type);
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    const std::wstring wideText = platform::Utf8ToWide(text != nullptr ? text : "");
    // A null caption is passed on as null, so that ShowMessageBox puts "Error" there; converting
    // it to an empty string would lose that.
    if (caption == nullptr) return MessageBoxW(owner, wideText.c_str(), nullptr, type);
    const std::wstring wideCaption = platform::Utf8ToWide(caption);
    return MessageBoxW(owner, wideText.c_str(), wideCaption.c_str(), type);
}
