// The dialog class "#32770": creation from templates, the default dialog procedure,
// modal runs, keyboard navigation and the dialog item helpers.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/user/CrossProcess.h"
#include "platform/kernel/LastError.h"
#include "platform/kernel/Text.h"
#include "platform/kernel/Thread.h"
#include "platform/user/Dialog.h"
#include "platform/user/controls/ControlClasses.h"
#include "platform/user/controls/ControlDraw.h"

namespace platform::controls {
namespace {

// Turns in-memory dialog templates into windows, gives those windows their default behaviour and
// runs them modally. CreateFromTemplate parks a new DialogState and the dialog procedure in a
// thread-local slot. DefDlgProcW moves them into the window at WM_NCCREATE, after which the
// controls are created and WM_INITDIALOG is sent. From then on DefDlgProcW offers messages to the
// dialog procedure first and falls back to its own handling. RunModalDialog pumps messages, by
// default through IsDialogMessageW for keyboard navigation, until EndDialog marks its ModalRun as
// ended or the window is gone. Focus memory, font ownership and the link to the modal run live in
// DialogState.
constexpr const wchar_t* kDialogClass = L"#32770";
// The dialog's own state, after the slots that Dialog.h names.
constexpr int kStateSlot = 3 * static_cast<int>(sizeof(LONG_PTR));

// Lives on the stack of RunModalDialog, with DialogState::run pointing to it meanwhile. Because it
// is separate from the window's state, the result survives when the dialog is destroyed before the
// loop looks at it.
struct ModalRun {
    bool ended = false;
    INT_PTR result = 0;
    HWND owner = nullptr;
    bool ownerDisabled = false;  // the run disabled the owner and must enable it again
};

// Owned by the window's record (KeepWindowState) from WM_NCCREATE, so a dialog dropped
// without WM_NCDESTROY when its thread ends frees it and its font too; the dialog's extra
// bytes point to it while the window lives.
struct DialogState {
    // Declared because the deleted copy constructor below suppresses the implicit default one.
    DialogState() = default;
    // A copy would hold the same owned font, and both destructors would delete it.
    DialogState(const DialogState&) = delete;
    DialogState& operator=(const DialogState&) = delete;
    ~DialogState() { DropFont(); }

    // Takes `newFont`, letting go of the one the dialog made itself.
    void SetFont(HFONT newFont, bool owned) {
        // CreateFromTemplate stores its font as owned and then sends WM_SETFONT with the same
        // handle, which arrives here with `owned` false. Without this return the font would be
        // deleted while in use and its ownership lost.
        if (newFont == font) return;
        DropFont();
        font = newFont;
        ownsFont = owned;
    }
    void DropFont() {
        // Leaves the old handle in `font`, so a caller must overwrite it, as SetFont does, or be
        // the destructor.
        if (ownsFont) DeleteObject(font);
        ownsFont = false;
    }

    HFONT font = nullptr;
    bool ownsFont = false;
    HWND focus = nullptr;  // the control that had the focus when the dialog was last active
    int defId = -1;        // set by DM_SETDEFID
    // Null for a modeless dialog and outside RunModalDialog, which clears it before its ModalRun
    // goes out of scope.
    ModalRun* run = nullptr;
    // Compared by address in RunningModalDialog, so two equal templates at different addresses
    // count as different dialogs.
    const DLGTEMPLATE* source = nullptr;  // the template it was made from
    // Kept here as well as in ModalRun, because EndDialog can be called during WM_INITDIALOG,
    // before a run exists to receive the result.
    bool ended = false;
    INT_PTR result = 0;
};

// The dialogs running modally on this thread, the innermost last.
thread_local std::vector<HWND> t_modalRuns;

// The state of the dialog being created on this thread, until its WM_NCCREATE takes it.
struct Pending {
    DLGPROC proc = nullptr;
    std::unique_ptr<DialogState> state;
};
// Filled just before CreateWindowExW and emptied again in WM_NCCREATE before the dialog procedure
// is first called, so a dialog created from inside that procedure cannot pick up this one's state.
thread_local Pending t_pending;

// The class name is checked first because the slot offset has this meaning just in windows of the
// dialog class. The result is null for other windows and also for a dialog whose slot is not yet
// filled or was already cleared by WM_NCDESTROY.
DialogState* StateOfDialog(HWND hwnd) {
    if (hwnd == nullptr) return nullptr;
    wchar_t name[16] = {};
    if (GetClassNameW(hwnd, name, 16) == 0 || std::wstring(name) != kDialogClass) return nullptr;
    return reinterpret_cast<DialogState*>(GetWindowLongPtrW(hwnd, kStateSlot));
}

// Collects the direct children, not deeper descendants, in z-order from the top, which is also the
// tab order. Callers get a snapshot, so messages they send while looping cannot upset the walk.
std::vector<HWND> Children(HWND dialog) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    return children;
}

LONG_PTR StyleOf(HWND hwnd) { return GetWindowLongPtrW(hwnd, GWL_STYLE); }

// Visible and enabled by its own style (the dialog itself may still be hidden).
bool Usable(HWND hwnd) { return (StyleOf(hwnd) & (WS_VISIBLE | WS_DISABLED)) == WS_VISIBLE; }

// Asks by message, so a dialog procedure can supply its own answer. Null means no default id is
// known or no control has that id; IsDialogMessageW then falls back to IDOK.
HWND DefaultButton(HWND dialog) {
    const LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
    if (HIWORD(static_cast<DWORD_PTR>(def)) != DC_HASDEFID) return nullptr;
    return GetDlgItem(dialog, LOWORD(static_cast<DWORD_PTR>(def)));
}

// Moves the default look between buttons: other children that report themselves as default go back
// to plain push buttons, and the one with `id` gets the default style if it is a plain push button
// now. The id is stored even when no child carries it, and DM_GETDEFID then reports it.
void SetDefaultId(HWND dialog, DialogState& state, int id) {
    for (HWND child : Children(dialog)) {
        const LRESULT code = SendMessageW(child, WM_GETDLGCODE, 0, 0);
        const bool isThis = GetDlgCtrlID(child) == id;
        if ((code & DLGC_DEFPUSHBUTTON) != 0 && !isThis) SendMessageW(child, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
        if ((code & DLGC_UNDEFPUSHBUTTON) != 0 && isThis && (StyleOf(child) & BS_TYPEMASK) == BS_PUSHBUTTON)
            SendMessageW(child, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    }
    state.defId = id;
}

// Used for keyboard moves: a control that accepts EM_SETSEL gets its whole text selected (0 to
// -1), so typing replaces it. RestoreFocus skips this and leaves the selection as the user left
// it.
void FocusControl(HWND control) {
    if (control == nullptr) return;
    SetFocus(control);
    if (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(control, EM_SETSEL, 0, -1);
}

// The remembered control may since have been destroyed, moved to another parent, hidden or
// disabled. In those cases the first usable tab stop takes its place, and if there is none the
// focus stays where it is.
void RestoreFocus(HWND dialog, DialogState& state) {
    HWND target = state.focus;
    if (target == nullptr || !IsWindow(target) || !IsChild(dialog, target) || !Usable(target))
        target = GetNextDlgTabItem(dialog, nullptr, FALSE);
    if (target != nullptr) SetFocus(target);
}

// For these messages the dialog procedure's return value is itself the answer, such as a brush for
// the colour messages, so DefDlgProcW does not look in DWLP_MSGRESULT.
bool ReturnsDirectly(UINT message) {
    return message == WM_INITDIALOG || (message >= WM_CTLCOLOREDIT && message <= WM_CTLCOLORSTATIC);
}

// Ends a modal run's hold on its owner.
void ReleaseOwner(ModalRun& run) {
    // Reached from EndDialog, from WM_NCDESTROY and from the end of RunModalDialog. Clearing the
    // flag makes the later calls do nothing, so an owner that something else disables in between
    // is not enabled by mistake.
    if (run.ownerDisabled && IsWindow(run.owner)) EnableWindow(run.owner, TRUE);
    run.ownerDisabled = false;
}

// `owned` tells the caller whether it must delete the font: true for a font created here, false
// for the stock font used when the template names no face, has size 0 or the creation fails.
HFONT TemplateFont(const DLGTEMPLATE& dialog, bool& owned) {
    owned = false;
    if (dialog.typeFace == nullptr || dialog.pointSize == 0) return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    // Points to pixels at 96 per inch, rounded to nearest by adding half of 72. For 9 points: (864
    // + 36) / 72 = 12, passed as -12, since a negative height asks for character height rather
    // than cell height.
    const int height = -((static_cast<int>(dialog.pointSize) * 96 + 36) / 72);
    HFONT font = CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0,
                             dialog.typeFace);
    if (font == nullptr) return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    owned = true;
    return font;
}

// A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
// height. The right and bottom edges are converted from the sum, so items that touch in the
// template also touch in pixels. With a base width of 6, x = 7 and cx = 50 give 42 / 4 = 10 and
// 342 / 4 = 85.
RECT ToPixels(SIZE base, short x, short y, short cx, short cy) {
    return RECT{x * base.cx / 4, y * base.cy / 8, (x + cx) * base.cx / 4, (y + cy) * base.cy / 8};
}

// Returns null for a null template, when the window or one of its controls cannot be created, and
// when the dialog destroys itself during WM_INITDIALOG. `show` false leaves the window hidden for
// RunModalDialog to show.
HWND CreateFromTemplate(HINSTANCE instance, const DLGTEMPLATE* dialog, HWND parent, DLGPROC proc, LPARAM initParam,
                        bool show) {
    RegisterControlClasses();
    if (dialog == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto state = std::make_unique<DialogState>();
    state->source = dialog;
    bool ownsFont = false;
    const HFONT font = TemplateFont(*dialog, ownsFont);
    // From here the state is responsible for the font, so the early exits below need no cleanup of
    // their own.
    state->SetFont(font, ownsFont);
    const SIZE base = DialogBaseUnits(font);
    RECT rect = ToPixels(base, dialog->x, dialog->y, dialog->cx, dialog->cy);
    // The window is created hidden so that it appears with its controls in place and WM_INITDIALOG
    // done. The original style is consulted again at the end to decide whether to show it.
    const DWORD style = dialog->style & ~WS_VISIBLE;
    HWND owner = parent;
    // A top-level dialog is owned by a top-level window, so a control passed as parent is replaced
    // by its root.
    if ((style & WS_CHILD) == 0 && parent != nullptr) owner = GetAncestor(parent, GA_ROOT);
    if ((style & WS_CHILD) == 0) {
        // The size is taken before the position changes, and the right and bottom edges are
        // rebuilt from it afterwards.
        const LONG width = rect.right - rect.left;
        const LONG height = rect.bottom - rect.top;
        if ((style & DS_CENTER) != 0) {
            // Centres over the owner when that is visible, otherwise over the screen. An owner
            // spanning 100 to 900 and a dialog 300 wide give left = 100 + (800 - 300) / 2 = 350.
            RECT around{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
            if (owner != nullptr && IsWindowVisible(owner)) GetWindowRect(owner, &around);
            rect.left = around.left + (around.right - around.left - width) / 2;
            rect.top = around.top + (around.bottom - around.top - height) / 2;
        } else if (owner != nullptr) {
            // Without DS_CENTER the template position counts from the owner's client area, so it
            // is moved to screen coordinates. With no owner it is used as a screen position as it
            // stands.
            POINT origin{0, 0};
            ClientToScreen(owner, &origin);
            OffsetRect(&rect, origin.x, origin.y);
        }
        rect.right = rect.left + width;
        rect.bottom = rect.top + height;
    }
    // WM_NCCREATE arrives inside CreateWindowExW, so this must be set before the call.
    t_pending = Pending{proc, std::move(state)};
    HWND hwnd = CreateWindowExW(dialog->dwExtendedStyle, kDialogClass, dialog->title != nullptr ? dialog->title : L"",
                                style, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, owner,
                                nullptr, instance, nullptr);
    t_pending = Pending{};  // frees the state (and its font) when it never reached the window
    if (hwnd == nullptr) return nullptr;
    // The handle is the one the state already holds, so the state keeps ownership. The dialog
    // procedure sees this message before WM_INITDIALOG.
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    for (WORD i = 0; i < dialog->cdit; ++i) {
        const DLGITEMTEMPLATE& item = dialog->items[i];
        const RECT r = ToPixels(base, item.x, item.y, item.cx, item.cy);
        // WS_CHILD is forced and WS_POPUP removed whatever the template says. For a child window
        // the menu argument carries the control id, which GetDlgItem later searches for.
        HWND control = CreateWindowExW(item.dwExtendedStyle, item.windowClass, item.title != nullptr ? item.title : L"",
                                       (item.style | WS_CHILD) & ~static_cast<DWORD>(WS_POPUP), r.left, r.top,
                                       r.right - r.left, r.bottom - r.top, hwnd,
                                       reinterpret_cast<HMENU>(static_cast<UINT_PTR>(item.id)), instance, nullptr);
        if (control == nullptr) {
            // Saved because destroying the half-built dialog can overwrite the error that explains
            // the failure.
            const DWORD error = GetLastError();
            DestroyWindow(hwnd);
            SetLastError(error);
            return nullptr;
        }
        // Controls keep template order: the first is first in the tab order.
        SetWindowPos(control, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    // Looked up after the controls exist; null when no visible, enabled control is a tab stop.
    HWND first = GetNextDlgTabItem(hwnd, nullptr, FALSE);
    const LRESULT focusFirst = SendMessageW(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), initParam);
    if (!IsWindow(hwnd)) return nullptr;
    // The dialog procedure may have destroyed the window, so the state is looked up again through
    // the handle once IsWindow has confirmed it. `state` itself was moved away before creation.
    DialogState* live = StateOfDialog(hwnd);
    if (live == nullptr) return hwnd;
    // Nonzero accepts the proposed first control. It is just recorded here, and RestoreFocus
    // applies it when the dialog is activated.
    if (focusFirst != 0) {
        live->focus = first;
        // An edit that gets the first focus has its text selected, ready to be typed over.
        if (first != nullptr && (SendMessageW(first, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0)
            SendMessageW(first, EM_SETSEL, 0, -1);
    } else {
        // Zero means the dialog procedure chose the focus itself, so a focus inside the dialog is
        // remembered in place of the first tab stop.
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(hwnd, focus)) live->focus = focus;
    }
    // A dialog that called EndDialog during WM_INITDIALOG stays hidden.
    if (show && (dialog->style & WS_VISIBLE) != 0 && !live->ended) {
        ShowWindow(hwnd, SW_SHOWNORMAL);
        if (GetActiveWindow() == hwnd) RestoreFocus(hwnd, *live);
    }
    return hwnd;
}

// Both paths are resolved through symbolic links, which /proc/self/exe itself is. A path that
// cannot be resolved counts as a different file.
bool SameFile(const char* a, const char* b) {
    char ra[PATH_MAX];
    char rb[PATH_MAX];
    return realpath(a, ra) != nullptr && realpath(b, rb) != nullptr && std::string(ra) == rb;
}

}  // namespace

// The width is the average over 52 letters, rounded to nearest: dividing by 26 gives twice the
// average, then adding 1 and halving rounds it. An extent of 338 gives 13, then 14 / 2 = 7.
SIZE DialogBaseUnitsOf(HFONT font) {
    HDC hdc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(hdc, FontOr(font));
    static const wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE extent{0, 0};
    GetTextExtentPoint32W(hdc, kLetters, 52, &extent);
    TEXTMETRICW tm{};
    GetTextMetricsW(hdc, &tm);
    // The font is deselected before the DC goes, since its owner may delete it later.
    SelectObject(hdc, old);
    DeleteDC(hdc);
    return SIZE{(extent.cx / 26 + 1) / 2, tm.tmHeight};
}

LRESULT CALLBACK DialogClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefDlgProcW(hwnd, message, wParam, lParam);
}

HWND CreateDialogFromTemplate(HINSTANCE instance, const DLGTEMPLATE* dialog, HWND parent, DLGPROC proc,
                              LPARAM initParam, bool show) {
    return CreateFromTemplate(instance, dialog, parent, proc, initParam, show);
}

// Finds the loaded module that contains the address and compares its file with the running
// program. An address in no module, such as heap memory, gives false.
bool IsExecutableAddress(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return false;
    return SameFile(info.dli_fname, "/proc/self/exe");
}

}  // namespace platform::controls

namespace platform {

void RegisterControlClasses() {
    // The initialiser of a local static runs once even when threads arrive together, so later
    // calls cost little and CreateFromTemplate can call this each time.
    static const bool registered = [] {
        struct Class {
            const wchar_t* name;
            WNDPROC proc;
            int extra;
            UINT style;
        };
        const Class classes[] = {
            {WC_BUTTONW, controls::ButtonProcedure(), controls::kStateBytes, CS_DBLCLKS},
            {WC_STATICW, controls::StaticProcedure(), controls::kStateBytes, 0},
            {WC_EDITW, controls::EditProcedure(), controls::kStateBytes, CS_DBLCLKS},
            {WC_COMBOBOXW, controls::ComboBoxProcedure(), controls::kStateBytes, CS_DBLCLKS},
            {L"ComboLBox", controls::ComboListProcedure(), controls::kStateBytes, CS_SAVEBITS},
            {controls::kDialogClass, &controls::DialogClassProc, DLGWINDOWEXTRA, 0},
        };
        for (const Class& c : classes) {
            WNDCLASSW wc{};
            // CS_GLOBALCLASS lets windows be created from the class with another module's instance
            // handle, as template items are.
            wc.style = c.style | CS_GLOBALCLASS;
            wc.lpfnWndProc = c.proc;
            // The dialog class needs enough extra bytes for the DWLP_* slots and the state pointer
            // at kStateSlot.
            wc.cbWndExtra = c.extra;
            wc.hCursor = LoadCursorW(nullptr, c.proc == controls::EditProcedure() ? IDC_IBEAM : IDC_ARROW);
            wc.lpszClassName = c.name;
            RegisterClassW(&wc);
        }
        return true;
    }();
    (void)registered;
}

SIZE DialogBaseUnits(HFONT font) { return controls::DialogBaseUnitsOf(font); }

// Measures without creating a window, so the font is deleted again here if it was made for this.
// The size is converted from origin 0, and truncation can make a placed dialog differ by a pixel:
// with a base width of 6, cx = 51 gives 76 here, but at x = 1 it gives 78 - 1 = 77.
SIZE DialogTemplateSize(const DLGTEMPLATE& dialog) {
    bool owned = false;
    HFONT font = controls::TemplateFont(dialog, owned);
    const SIZE base = controls::DialogBaseUnitsOf(font);
    if (owned) DeleteObject(font);
    const RECT rect = controls::ToPixels(base, 0, 0, dialog.cx, dialog.cy);
    return SIZE{rect.right, rect.bottom};
}

// Publishes the templates as resources that FindTemplate can look up. Entries point at the
// templates without copying them, so these must outlive the table. The byte range of an entry is
// exactly one DLGTEMPLATE, the size FindTemplate insists on.
DialogTable::DialogTable(std::initializer_list<Entry> dialogs) {
    for (const Entry& e : dialogs) {
        const auto* begin = reinterpret_cast<const unsigned char*>(e.dialog);
        m_entries.push_back(ResourceEntry{nullptr, 5, e.id, begin, begin + sizeof(DLGTEMPLATE)});
    }
    // An empty list has no first template to serve as the anchor below.
    if (m_entries.empty()) return;
    // The first template's address stands for the module of the whole table, so the templates of
    // one table should come from the same module.
    const void* anchor = dialogs.begin()->dialog;
    RegisterResources(anchor, controls::IsExecutableAddress(anchor), m_entries.data(), m_entries.size(), nullptr, 0);
}

DialogTable::~DialogTable() {
    // Passes the same array address that was registered, so `m_entries` must not grow or move in
    // between.
    if (!m_entries.empty()) UnregisterResources(m_entries.data(), m_entries.data(), nullptr);
}

}  // namespace platform

using platform::controls::DialogState;
using platform::controls::ModalRun;

// The default procedure of dialogs, also callable from an application's own dialog class
// procedure. The dialog procedure gets the message first; a nonzero answer ends the handling, and
// zero continues with the defaults below.
LRESULT DefDlgProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    using namespace platform::controls;
    if (message == WM_NCCREATE && t_pending.state != nullptr) {
        std::shared_ptr<DialogState> kept(std::move(t_pending.state));
        const DLGPROC pendingProc = t_pending.proc;
        t_pending = Pending{};
        // Returning FALSE from WM_NCCREATE makes the window creation fail. `kept` then frees the
        // state together with its font.
        if (!platform::KeepWindowState(hwnd, typeid(DialogState), kept)) return FALSE;
        // The slot holds a plain pointer, while the window's record holds the ownership.
        SetWindowLongPtrW(hwnd, kStateSlot, reinterpret_cast<LONG_PTR>(kept.get()));
        SetWindowLongPtrW(hwnd, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(pendingProc));
    }
    // Null for messages that come before WM_NCCREATE has filled the slot and after WM_NCDESTROY
    // has cleared it, hence the null checks below.
    auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(hwnd, kStateSlot));
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(hwnd, DWLP_DLGPROC));
    if (proc != nullptr && message != WM_NCDESTROY) {
        // Reset so that a procedure which handles the message without setting a result returns 0,
        // not a value left by an earlier message.
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 0);
        const INT_PTR handled = proc(hwnd, message, wParam, lParam);
        if (ReturnsDirectly(message)) return handled;
        // The procedure may have destroyed the window, in which case there is no slot left to
        // read.
        if (handled != 0) return IsWindow(hwnd) ? GetWindowLongPtrW(hwnd, DWLP_MSGRESULT) : 0;
        // The state was freed with the window, so the defaults below must not touch `state`.
        if (!IsWindow(hwnd)) return 0;
    }
    switch (message) {
        case WM_ERASEBKGND: {
            RECT client{};
            GetClientRect(hwnd, &client);
            FillSolid(reinterpret_cast<HDC>(wParam), client, GetSysColor(COLOR_BTNFACE));
            return 1;
        }
        case WM_SETFONT:
            // A font set by message belongs to the sender, so the dialog will not delete it.
            if (state != nullptr) state->SetFont(reinterpret_cast<HFONT>(wParam), false);
            return 0;
        case WM_GETFONT: return state != nullptr ? reinterpret_cast<LRESULT>(state->font) : 0;
        case WM_CLOSE: {
            // Closing becomes the Cancel command and does not destroy anything by itself. A
            // disabled Cancel button blocks it; with no such button the command is still sent,
            // with a null control.
            HWND cancel = GetDlgItem(hwnd, IDCANCEL);
            if (cancel != nullptr && !IsWindowEnabled(cancel)) return 0;
            SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
            return 0;
        }
        case WM_ACTIVATE:
            if (state == nullptr) return 0;
            // On deactivation the focused control is remembered, provided it lies inside the
            // dialog; on activation it gets the focus back.
            if (LOWORD(wParam) == WA_INACTIVE) {
                HWND focus = GetFocus();
                if (focus != nullptr && IsChild(hwnd, focus)) state->focus = focus;
            } else {
                RestoreFocus(hwnd, *state);
            }
            return 0;
        case WM_SETFOCUS:
            if (state != nullptr) RestoreFocus(hwnd, *state);
            return 0;
        case DM_GETDEFID: {
            if (state == nullptr) return 0;
            // An id set by DM_SETDEFID wins. Otherwise the first child that reports itself as a
            // default push button supplies it, and 0 means there is none.
            if (state->defId >= 0) return MAKELPARAM(static_cast<WORD>(state->defId), DC_HASDEFID);
            for (HWND child : Children(hwnd))
                if (SendMessageW(child, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON)
                    return MAKELPARAM(static_cast<WORD>(GetDlgCtrlID(child)), DC_HASDEFID);
            return 0;
        }
        case DM_SETDEFID:
            if (state != nullptr) SetDefaultId(hwnd, *state, static_cast<int>(wParam));
            return TRUE;
        case WM_KEYDOWN:
            // Tab sent to a dialog (a page inside another dialog) moves within it.
            if (wParam == VK_TAB) {
                // A focus outside this dialog is passed as null, so Tab enters at the first tab
                // stop and Shift+Tab at the last.
                HWND focus = GetFocus();
                FocusControl(GetNextDlgTabItem(hwnd, focus != nullptr && IsChild(hwnd, focus) ? focus : nullptr,
                                               (GetKeyState(static_cast<int>(VK_SHIFT)) & 0x8000) != 0));
            }
            return 0;
        case WM_NEXTDLGCTL: {
            // The low word of lParam selects the meaning of wParam: nonzero makes it the handle of
            // the control to focus, zero makes it a direction in which nonzero means backwards.
            HWND target = LOWORD(static_cast<DWORD_PTR>(lParam)) != 0
                              ? reinterpret_cast<HWND>(wParam)
                              : GetNextDlgTabItem(hwnd, GetFocus(), wParam != 0);
            if (target != nullptr && IsChild(hwnd, target)) FocusControl(target);
            return 0;
        }
        case WM_NCDESTROY:
            if (state != nullptr) {
                // A dialog destroyed in the middle of its run gives the owner back at once; the
                // loop in RunModalDialog then stops because the window no longer exists.
                if (state->run != nullptr) ReleaseOwner(*state->run);
                // Cleared before the state is freed, so StateOfDialog returns null from here on,
                // not a dangling pointer.
                SetWindowLongPtrW(hwnd, kStateSlot, 0);
                platform::DropWindowState(hwnd, typeid(DialogState));
            }
            return DefWindowProcW(hwnd, message, wParam, lParam);
        default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATE dialog, HWND parent, DLGPROC proc,
                                LPARAM initParam) {
    return platform::controls::CreateDialogFromTemplate(instance, dialog, parent, proc, initParam, true);
}

namespace {

const DLGTEMPLATE* FindTemplate(HINSTANCE instance, LPCWSTR name) {
    HRSRC found = FindResourceW(instance, name, RT_DIALOG);
    if (found == nullptr) return nullptr;
    // The bytes are used in place as a DLGTEMPLATE structure, so a resource of another size cannot
    // be read that way and is refused.
    if (SizeofResource(instance, found) != sizeof(DLGTEMPLATE)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    return static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(instance, found)));
}

}  // namespace

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM initParam) {
    const DLGTEMPLATE* dialog = FindTemplate(instance, name);
    return dialog != nullptr ? CreateDialogIndirectParamW(instance, dialog, parent, proc, initParam) : nullptr;
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATE dialog, HWND parent, DLGPROC proc,
                                LPARAM initParam) {
    // A template already running modally on this thread is brought forward rather than opened
    // twice, and the second call returns -1.
    if (HWND running = platform::RunningModalDialog(dialog)) {
        SetActiveWindow(running);
        return -1;
    }
    if (parent == nullptr) parent = platform::DefaultModalOwner();
    // Created hidden so that RunModalDialog can disable the owner before the dialog appears.
    HWND hwnd = platform::CreateDialogHidden(instance, dialog, parent, proc, initParam);
    if (hwnd == nullptr) return -1;
    return platform::RunModalDialog(hwnd, nullptr);
}

HWND platform::CreateDialogHidden(HINSTANCE instance, LPCDLGTEMPLATE dialog, HWND parent, DLGPROC proc,
                                  LPARAM initParam) {
    // The parent is raised to its root whatever the template's style, whereas CreateFromTemplate
    // does so just for dialogs without WS_CHILD.
    return controls::CreateDialogFromTemplate(instance, dialog, parent != nullptr ? GetAncestor(parent, GA_ROOT)
                                                                                  : nullptr,
                                              proc, initParam, false);
}

HWND platform::RunningModalDialog(const DLGTEMPLATE* dialog) {
    using namespace platform::controls;
    if (dialog == nullptr) return nullptr;
    for (HWND running : t_modalRuns) {
        const DialogState* state = StateOfDialog(running);
        // An ended dialog stays listed until its loop unwinds. Skipping it lets the same template
        // be opened again in that time. The list is per thread, so runs on other threads are not
        // seen.
        if (state != nullptr && state->source == dialog && !state->ended) return running;
    }
    return nullptr;
}

HWND platform::DefaultModalOwner() {
    HWND active = GetActiveWindow();
    // An active window of another thread is not used as owner; the dialog then has none.
    if (active == nullptr || GetWindowThreadProcessId(active, nullptr) != GetCurrentThreadId()) return nullptr;
    return GetAncestor(active, GA_ROOT);
}

// Runs an already created dialog and destroys it at the end. Returns -1 when `hwnd` has no dialog
// state, the EndDialog result when there is one, and 0 when the loop stopped for another reason,
// such as WM_QUIT or the window being destroyed.
INT_PTR platform::RunModalDialog(HWND hwnd, const std::function<BOOL(MSG*)>& filter) {
    using namespace platform::controls;
    DialogState* state = StateOfDialog(hwnd);
    if (state == nullptr) return -1;
    ModalRun run;
    run.owner = GetWindow(hwnd, GW_OWNER);
    state->run = &run;
    if (state->ended) {  // EndDialog during WM_INITDIALOG
        run.ended = true;
        run.result = state->result;
    } else {
        // An owner that is already disabled, for example by an outer run, is left alone and will
        // not be enabled when this run ends.
        if (run.owner != nullptr && IsWindowEnabled(run.owner)) {
            EnableWindow(run.owner, FALSE);
            run.ownerDisabled = true;
        }
        ShowWindow(hwnd, SW_SHOWNORMAL);
        SetActiveWindow(hwnd);
        // Showing and activating send messages that may destroy the dialog, so the state is looked
        // up afresh.
        if (DialogState* live = StateOfDialog(hwnd)) RestoreFocus(hwnd, *live);
    }
    t_modalRuns.push_back(hwnd);
    MSG msg{};
    // `run` is a local, so this test stays valid after the dialog's state has been freed.
    while (!run.ended && IsWindow(hwnd)) {
        // The null window takes messages for the whole thread, so its other windows keep working
        // during the run.
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // WM_QUIT was meant for the outer message loop too, so it is posted again with its
            // exit code before this loop stops.
            if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // A filter replaces IsDialogMessageW entirely, so it must call that itself if the dialog
        // keys are to work.
        const BOOL handled = filter ? filter(&msg) : IsDialogMessageW(hwnd, &msg);
        if (!handled) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    std::erase(t_modalRuns, hwnd);
    // The owner is enabled before the dialog is destroyed, because a disabled window cannot take
    // over the activation.
    ReleaseOwner(run);
    if (IsWindow(hwnd)) {
        // `run` is about to leave scope, and the messages sent by DestroyWindow must not find a
        // pointer to it.
        if (DialogState* live = StateOfDialog(hwnd)) live->run = nullptr;
        const bool wasActive = GetActiveWindow() == hwnd;
        DestroyWindow(hwnd);
        if (wasActive && run.owner != nullptr && IsWindow(run.owner)) SetActiveWindow(run.owner);
    }
    return run.ended ? run.result : 0;
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM initParam) {
    const DLGTEMPLATE* dialog = FindTemplate(instance, name);
    return dialog != nullptr ? DialogBoxIndirectParamW(instance, dialog, parent, proc, initParam) : -1;
}

// Records the result and hides the dialog without destroying it; destruction is left to
// RunModalDialog. A modeless dialog therefore remains as a hidden window.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    using namespace platform::controls;
    DialogState* state = StateOfDialog(dialog);
    if (state == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    state->ended = true;
    state->result = result;
    // Read before hiding, which moves the activation elsewhere.
    const bool wasActive = GetActiveWindow() == dialog;
    HWND owner = nullptr;
    if (state->run != nullptr) {
        state->run->ended = true;
        state->run->result = result;
        owner = state->run->owner;
        ReleaseOwner(*state->run);
    }
    ShowWindow(dialog, SW_HIDE);
    if (wasActive && owner != nullptr && IsWindow(owner)) SetActiveWindow(owner);
    PostMessageW(dialog, WM_NULL, 0, 0);  // wakes the modal run
    return TRUE;
}

// Walks the direct children in a circle and returns the next visible, enabled tab stop. The last
// step comes back to `control` itself. With no candidate the result is `control`, which is null
// when null was passed in.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    using namespace platform::controls;
    std::vector<HWND> children = Children(dialog);
    if (children.empty()) return nullptr;
    const auto count = static_cast<long>(children.size());
    long start = -1;
    for (long i = 0; i < count; ++i)
        if (children[static_cast<size_t>(i)] == control) start = i;
    for (long step = 1; step <= count; ++step) {
        long index = 0;
        // A control that is not a direct child gives no start, so the walk begins at the first
        // child, or the last when going backwards. Otherwise the index wraps: with 4 children, one
        // step back from 0 is -1 % 4 = -1, then (-1 + 4) % 4 = 3.
        if (start < 0) index = previous ? count - step : step - 1;
        else index = ((start + (previous ? -step : step)) % count + count) % count;
        HWND candidate = children[static_cast<size_t>(index)];
        if ((StyleOf(candidate) & WS_TABSTOP) != 0 && Usable(candidate)) return candidate;
    }
    return control;
}

// A group runs from the nearest WS_GROUP child at or before `control` up to the next one. The
// result is null when `control` is not a direct child, and `control` itself when no other member
// is usable.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    using namespace platform::controls;
    std::vector<HWND> children = Children(dialog);
    size_t at = children.size();
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i] == control) at = i;
    if (at == children.size()) return nullptr;
    size_t first = at;
    while (first > 0 && (StyleOf(children[first]) & WS_GROUP) == 0) --first;
    size_t end = at + 1;
    while (end < children.size() && (StyleOf(children[end]) & WS_GROUP) == 0) ++end;
    const size_t size = end - first;
    for (size_t step = 1; step < size; ++step) {
        const size_t offset = at - first;
        // Adding `size` before subtracting keeps the unsigned value from wrapping below zero. With
        // a group at 1 to 3, going back from 1 gives (0 + 3 - 1) % 3 = 2, so index 3; going
        // forward from 3 gives (2 + 1) % 3 = 0, so index 1.
        const size_t index = first + (previous ? (offset + size - step) % size : (offset + step) % size);
        if (Usable(children[index])) return children[index];
    }
    return control;
}

// Takes over messages for the dialog and its descendants, dispatching those it does not use as
// navigation, and returns TRUE for them. FALSE means the message belongs elsewhere and the caller
// must dispatch it.
BOOL IsDialogMessageW(HWND dialog, LPMSG msg) {
    using namespace platform::controls;
    if (msg == nullptr || dialog == nullptr || !IsWindow(dialog)) return FALSE;
    if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
    if (msg->message == WM_KEYDOWN) {
        HWND focus = GetFocus();
        if (focus != nullptr && focus != dialog && !IsChild(dialog, focus)) focus = nullptr;
        // The control sees the key and the message, so its answer can depend on which key it is.
        const LRESULT code =
            focus != nullptr ? SendMessageW(focus, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg)) : 0;
        // The keys move among the controls of the dialog that holds the focus: a page
        // inside this dialog keeps them within itself.
        HWND scope = dialog;
        if (focus != nullptr && focus != dialog) {
            HWND holder = GetParent(focus);
            if (holder != dialog && StateOfDialog(holder) != nullptr && IsChild(dialog, holder)) scope = holder;
        }
        switch (msg->wParam) {
            case VK_TAB:
                // Leaving the switch lets the key go on to the control through the normal dispatch
                // below.
                if ((code & (DLGC_WANTTAB | DLGC_WANTALLKEYS)) != 0) break;
                FocusControl(GetNextDlgTabItem(scope, focus, (GetKeyState(static_cast<int>(VK_SHIFT)) & 0x8000) != 0));
                return TRUE;
            case VK_LEFT:
            case VK_UP:
            case VK_RIGHT:
            case VK_DOWN: {
                if ((code & (DLGC_WANTARROWS | DLGC_WANTALLKEYS)) != 0 || focus == nullptr) break;
                HWND next = GetNextDlgGroupItem(scope, focus, msg->wParam == VK_LEFT || msg->wParam == VK_UP);
                // With nowhere to go the arrow key is still swallowed.
                if (next == nullptr || next == focus) return TRUE;
                const LRESULT nextCode = SendMessageW(next, WM_GETDLGCODE, 0, 0);
                FocusControl(next);
                // Moving onto an automatic radio button also clicks it, so the selection follows
                // the arrows; other controls just get the focus.
                if ((nextCode & DLGC_RADIOBUTTON) != 0 && (StyleOf(next) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                    SendMessageW(next, BM_CLICK, 0, 0);
                return TRUE;
            }
            case VK_RETURN: {
                if ((code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) != 0) break;
                HWND button = nullptr;
                int id = IDOK;
                // A focused push button takes Enter ahead of the default button. With neither,
                // IDOK is sent, even if no control has that id.
                if (focus != nullptr && (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0) {
                    button = focus;
                    id = GetDlgCtrlID(focus);
                } else if ((button = DefaultButton(dialog)) != nullptr) {
                    id = GetDlgCtrlID(button);
                } else {
                    button = GetDlgItem(dialog, IDOK);
                }
                // A disabled button swallows the key without a command.
                if (button != nullptr && !IsWindowEnabled(button)) return TRUE;
                SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                             reinterpret_cast<LPARAM>(button));
                return TRUE;
            }
            case VK_ESCAPE: {
                if ((code & DLGC_WANTALLKEYS) != 0) break;
                HWND cancel = GetDlgItem(dialog, IDCANCEL);
                if (cancel != nullptr && !IsWindowEnabled(cancel)) return TRUE;
                SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
                return TRUE;
            }
            default: break;
        }
    }
    if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) {
        // A key belongs to the control that has the focus when it is taken from the queue,
        // also when an earlier key (Tab) moved the focus after this one was delivered.
        HWND focus = GetFocus();
        if (focus != nullptr && focus != msg->hwnd && (focus == dialog || IsChild(dialog, focus))) msg->hwnd = focus;
    }
    if (msg->message == WM_CHAR && (msg->wParam == L'\t' || msg->wParam == L'\r' || msg->wParam == 0x1B)) {
        // The character of Tab, Enter or Escape belongs to the key the dialog handled,
        // unless the control takes that key itself.
        HWND focus = GetFocus();
        const LRESULT code =
            focus != nullptr ? SendMessageW(focus, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg)) : 0;
        // Tab has its own flag, while Enter and Escape share DLGC_WANTMESSAGE; a control that
        // wants all keys gets the three characters.
        const LRESULT wanted = msg->wParam == L'\t' ? (DLGC_WANTTAB | DLGC_WANTALLKEYS)
                                                     : (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE);
        if ((code & wanted) == 0) return TRUE;
    }
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
}

// Searches the direct children from the top of the z-order, so with duplicate ids the first one
// wins. For a window of another process the search is done there and the handle value sent back.
HWND GetDlgItem(HWND dialog, int id) {
    if (platform::IsForeignWindowHandle(dialog)) {  // the dialog's process answers
        const int64_t args[platform::kWindowCallArgs] = {id};
        int64_t found = 0;
        if (!platform::CallForeignWindow(dialog, platform::WindowCall::GetDlgItem, args, found)) return nullptr;
        return reinterpret_cast<HWND>(static_cast<uintptr_t>(found));
    }
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        if (GetDlgCtrlID(child) == id) return child;
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

int GetDlgCtrlID(HWND control) { return static_cast<int>(GetWindowLongPtrW(control, GWLP_ID)); }

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND control = GetDlgItem(dialog, id);
    return control != nullptr ? SendMessageW(control, message, wParam, lParam) : 0;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    HWND control = GetDlgItem(dialog, id);
    return control != nullptr ? SetWindowTextW(control, text) : FALSE;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    // A null text is treated as empty, so it clears the control.
    const std::wstring wide = platform::Utf8ToWide(text != nullptr ? text : "");
    return SetDlgItemTextW(dialog, id, wide.c_str());
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size) {
    // Emptied first, so a caller that ignores the return value still finds a terminated string
    // when the control is missing.
    if (buffer != nullptr && size > 0) buffer[0] = L'\0';
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr || buffer == nullptr || size <= 0) return 0;
    return static_cast<UINT>(GetWindowTextW(control, buffer, size));
}

// Returns the number of UTF-8 bytes copied, without the terminator. A `size` of 1 leaves room for
// just the terminator.
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = '\0';
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr) return 0;
    std::string text = platform::WideToUtf8(platform::controls::WindowText(control));
    if (text.size() > static_cast<size_t>(size) - 1) {
        // Steps back while the first byte dropped is a continuation byte, so a character is not
        // split. With size 4, bytes 61 62 C3 A9 start at cut 3 (A9), move to 2 (C3) and leave 61
        // 62.
        size_t cut = static_cast<size_t>(size) - 1;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole characters only
        text.resize(cut);
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = '\0';
    return static_cast<UINT>(text.size());
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr) return FALSE;
    SendMessageW(control, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    // A missing control gives 0, the same value as an unchecked button.
    return control != nullptr ? static_cast<UINT>(SendMessageW(control, BM_GETCHECK, 0, 0)) : 0;
}

// Ids missing from the range are skipped, and a `check` outside it leaves the buttons found
// unchecked. FALSE means no control was found, as with `first` greater than `last`.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
    bool found = false;
    for (int id = first; id <= last; ++id) {
        HWND control = GetDlgItem(dialog, id);
        if (control == nullptr) continue;
        found = true;
        SendMessageW(control, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    return found ? TRUE : FALSE;
}

BOOL MapDialogRect(HWND dialog, LPRECT rect) {
    if (rect == nullptr) return FALSE;
    DialogState* state = platform::controls::StateOfDialog(dialog);
    if (state == nullptr) return FALSE;
    // Measured from the font the dialog holds now, so a later WM_SETFONT changes the result even
    // though existing controls keep their places.
    const SIZE base = platform::DialogBaseUnits(state->font);
    *rect = RECT{rect->left * base.cx / 4, rect->top * base.cy / 8, rect->right * base.cx / 4,
                 rect->bottom * base.cy / 8};
    return TRUE;
}
