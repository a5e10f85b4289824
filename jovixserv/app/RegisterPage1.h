// The sign-up dialog's first page ("Mandatory", dialog 180): account, name, e-mail and
// messenger. A child dialog of CRegisterDlg.
#pragma once

#include "platform/afx/Dialog.h"

class CRegisterPage1 : public CDialog {
public:
    CRegisterPage1() : CDialog(180) {}
    BOOL OnInitDialog() override;
    // Enter and Escape belong to the sign-up dialog.
    void OnOK() override {}
    void OnCancel() override {}
};
