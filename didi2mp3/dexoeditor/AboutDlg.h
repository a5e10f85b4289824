// The editor's About box (dialog 100): the program icon, "DidiEditor Application v1.0" and
// OK. Modal, centred on its owner; OK and Cancel close it.
#pragma once

#include "platform/afx/Dialog.h"

constexpr UINT IDD_ABOUTBOX = 100;

class CAboutDlg : public CDialog {
public:
    CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

    // Runs the box modally, owned by `owner` (or by the active window).
    INT_PTR DoModal(HWND owner) { return DoModalOwnedBy(owner); }
    INT_PTR DoModal() override { return DoModal(nullptr); }
    BOOL OnInitDialog() override;
};
