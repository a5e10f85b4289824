// The window the program runs while it has no main window of its own yet: "Dezodu" with a
// Quit button. Closing it ends the program as closing the main window does.
#pragma once

#include "platform/afx/Dialog.h"

class CPlaceholderDlg : public CDialog {
public:
    explicit CPlaceholderDlg(CWnd* parent = nullptr);
};
