/*
 * Describes the About box as a dialog template in code, registers it under its id, and moves the
 * box to the middle of its owner when it opens.
 */
#include "didi2mp3/dexoeditor/AboutDlg.h"

#include <iterator>

#include "platform/user/Dialog.h"

namespace {

constexpr WORD kProgramIcon = 128;

const DLGITEMTEMPLATE kAboutItems[] = {
    {WS_CHILD | WS_VISIBLE | SS_ICON, 0, 11, 17, 20, 20, 0xFFFF, WC_STATICW, MAKEINTRESOURCEW(kProgramIcon)},
    {WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 40, 10, 119, 8, 0xFFFF, WC_STATICW, L"DidiEditor Application v1.0"},
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 130, 36, 50, 14, IDOK, WC_BUTTONW, L"OK"},
};
const DLGTEMPLATE kAboutDialog = {WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
                                  0,
                                  0,
                                  0,
                                  187,
                                  57,
                                  L"About",
                                  8,
                                  L"MS Shell Dlg",
                                  kAboutItems,
                                  static_cast<WORD>(std::size(kAboutItems))};

// The entry must carry the same id that the CAboutDlg constructor hands to CDialog.
const platform::DialogTable kDialogs{{static_cast<WORD>(IDD_ABOUTBOX), &kAboutDialog}};

}  // namespace

BOOL CAboutDlg::OnInitDialog() {
    // The base class does its own set-up before the box is moved.
    CDialog::OnInitDialog();
    HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
    if (owner != nullptr) {
        RECT ownerRect{};
        RECT client{};
        ::GetWindowRect(owner, &ownerRect);
        ::GetClientRect(m_hWnd, &client);
        // A client rectangle starts at 0, so its right edge is its width. With an owner from 100
        // to 900 and a client width of 300, x is 100 + 400 - 150 = 350.
        const int x = ownerRect.left + (ownerRect.right - ownerRect.left) / 2 - client.right / 2;
        const int y = ownerRect.top + (ownerRect.bottom - ownerRect.top) / 2 - client.bottom / 2;
        ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // TRUE lets the dialog manager set the initial focus itself.
    return TRUE;
}
