// Dialogs: windows made from a template in dialog units, holding controls, with a
// dialog procedure, keyboard navigation (IsDialogMessage: Tab and Shift+Tab through the
// WS_TABSTOP controls, arrow keys within a WS_GROUP group, Enter for the default
// button, Escape for IDCANCEL), a default button, and modal runs (DialogBox, which
// disables the owner until EndDialog).
//
// Templates are C++ tables, not binary resources: a DLGTEMPLATE with its items, in
// dialog units (a horizontal unit is a quarter of the dialog font's average character
// width, a vertical unit an eighth of its height). A binary finds its templates by id
// (FindResource with RT_DIALOG) once it registers them with platform::DialogTable.
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include "platform/resource/Resource.h"
#include "platform/user/Controls.h"

// Dialog styles.
constexpr DWORD DS_SETFONT = 0x0040;
constexpr DWORD DS_MODALFRAME = 0x0080;
constexpr DWORD DS_CONTROL = 0x0400;
constexpr DWORD DS_CENTER = 0x0800;
constexpr DWORD DS_SHELLFONT = DS_SETFONT | 0x0008;

// Command ids of the standard buttons.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

constexpr DWORD ERROR_CONTROL_ID_NOT_FOUND = 1421;
constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;

// One control of a template. `windowClass` is a registered class name (WC_BUTTON,
// WC_EDIT, WC_STATIC, WC_COMBOBOX, or one of the program's); `title` its text.
struct DLGITEMTEMPLATE {
    DWORD style;
    DWORD dwExtendedStyle;
    short x;
    short y;
    short cx;
    short cy;
    WORD id;
    LPCWSTR windowClass;
    LPCWSTR title;
};

// A dialog: its window style, position and size, caption, font (point size and face)
// and `cdit` items.
struct DLGTEMPLATE {
    DWORD style;
    DWORD dwExtendedStyle;
    short x;
    short y;
    short cx;
    short cy;
    LPCWSTR title;
    WORD pointSize;
    LPCWSTR typeFace;
    const DLGITEMTEMPLATE* items;
    WORD cdit;
};
using LPCDLGTEMPLATE = const DLGTEMPLATE*;

using DLGPROC = INT_PTR(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);

// Extra window bytes of the dialog class.
constexpr int DWLP_MSGRESULT = 0;
constexpr int DWLP_DLGPROC = static_cast<int>(sizeof(LONG_PTR));
constexpr int DWLP_USER = 2 * static_cast<int>(sizeof(LONG_PTR));
constexpr int DLGWINDOWEXTRA = 4 * static_cast<int>(sizeof(LONG_PTR));

// The dialog class.
#define WC_DIALOG L"#32770"

// Dialog messages.
constexpr UINT DM_GETDEFID = WM_USER + 0;
constexpr UINT DM_SETDEFID = WM_USER + 1;
constexpr WORD DC_HASDEFID = 0x534B;
constexpr UINT WM_NEXTDLGCTL = 0x0028;

// Modeless dialogs. The dialog procedure returns TRUE for a message it handled (with
// the result in DWLP_MSGRESULT), FALSE for the default handling. WM_INITDIALOG gets the
// first tab-stop control in wParam and `initParam` in lParam; TRUE there gives that
// control the focus.
HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATE dialog, HWND parent, DLGPROC proc,
                                LPARAM initParam);
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM initParam);
// Modal dialogs: the owner (the top-level window of `parent`) is disabled while the
// dialog runs; the result is EndDialog's, or -1 when the dialog could not be made.
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATE dialog, HWND parent, DLGPROC proc,
                                LPARAM initParam);
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM initParam);
// Ends a modal dialog with `result` (its window is hidden at once and destroyed when the
// modal run returns); a modeless dialog is only hidden.
BOOL EndDialog(HWND dialog, INT_PTR result);
LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Handles the message when it is for the dialog or one of its controls (keyboard
// navigation as above, everything else dispatched); FALSE for other messages.
BOOL IsDialogMessageW(HWND dialog, LPMSG msg);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);

HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
// Dialog units to pixels with the dialog's font.
BOOL MapDialogRect(HWND dialog, LPRECT rect);

namespace platform {

// A dialog made hidden whatever its template says, for a modal run of one's own.
HWND CreateDialogHidden(HINSTANCE instance, LPCDLGTEMPLATE dialog, HWND parent, DLGPROC proc, LPARAM initParam);
// Runs a dialog modally: disables its owner, shows it, and takes the thread's messages,
// each first offered to `filter` (which handles it when it returns TRUE; without one,
// IsDialogMessage), until EndDialog. Then enables the owner, destroys the dialog and
// returns EndDialog's result (0 when the dialog was destroyed without it).
INT_PTR RunModalDialog(HWND dialog, const std::function<BOOL(MSG*)>& filter);
// The dialog made from `dialog` that runs modally on this thread (in this or an outer modal
// loop), or null. A nested loop does not open a second copy of it: DialogBox brings the
// running one forward and returns -1.
HWND RunningModalDialog(const DLGTEMPLATE* dialog);
// The owner of a modal dialog run without one: the top-level window of the active window
// when it belongs to this thread, else none.
HWND DefaultModalOwner();

// The base units (pixels per 4 horizontal and 8 vertical dialog units) of a font.
SIZE DialogBaseUnits(HFONT font);
// The size in pixels of a dialog made from this template (with the template's font).
SIZE DialogTemplateSize(const DLGTEMPLATE& dialog);

// Registers a binary's dialog templates by id, for the life of the object (make it a
// static object of that binary): FindResource(module, MAKEINTRESOURCE(id), RT_DIALOG)
// then finds the DLGTEMPLATE.
class DialogTable {
public:
    struct Entry {
        WORD id;
        const DLGTEMPLATE* dialog;
    };
    DialogTable(std::initializer_list<Entry> dialogs);
    ~DialogTable();
    DialogTable(const DialogTable&) = delete;
    DialogTable& operator=(const DialogTable&) = delete;

private:
    std::vector<ResourceEntry> m_entries;
};

}  // namespace platform

#ifdef UNICODE
#define CreateDialogIndirectParam CreateDialogIndirectParamW
#define CreateDialogParam CreateDialogParamW
#define DialogBoxIndirectParam DialogBoxIndirectParamW
#define DialogBoxParam DialogBoxParamW
#define DefDlgProc DefDlgProcW
#define IsDialogMessage IsDialogMessageW
#define SendDlgItemMessage SendDlgItemMessageW
#define SetDlgItemText SetDlgItemTextW
#define GetDlgItemText GetDlgItemTextW
#endif
#define CreateDialog(instance, name, parent, proc) CreateDialogParam(instance, name, parent, proc, 0)
#define CreateDialogIndirect(instance, dialog, parent, proc) CreateDialogIndirectParam(instance, dialog, parent, proc, 0)
#define DialogBox(instance, name, parent, proc) DialogBoxParam(instance, name, parent, proc, 0)
#define DialogBoxIndirect(instance, dialog, parent, proc) DialogBoxIndirectParam(instance, dialog, parent, proc, 0)
