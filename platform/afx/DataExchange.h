// Dialog data exchange: moves values between a dialog's controls and its members, in
// the direction UpdateData asks for, and binds control objects to their controls.
#pragma once

#include <string>

#include "platform/afx/Wnd.h"

class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}

    // The control of that id; marks the exchange failed when there is none.
    HWND PrepareCtrl(int id);
    void Fail() { m_bFailed = TRUE; }

    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;  // TRUE: controls to members
    BOOL m_bFailed = FALSE;
};

// Attaches `control` to the dialog's control `id` (once; it then sees its messages).
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
// The control's text.
void DDX_Text(CDataExchange* dx, int id, std::wstring& value);
// A check box or radio button's check state (BST_UNCHECKED, BST_CHECKED).
void DDX_Check(CDataExchange* dx, int id, int& value);
