// The window behind a skinned dialog that shows its PNG artwork with per-pixel alpha. It
// moves, shows, hides and stacks with its dialog, always directly behind it, and its images
// can carry move and resize handles of their own.
#pragma once

#include <string>

#include "platform/afx/Wnd.h"

class CSkinBaseDialog;

class CSkinBackgroundDlg : public CWnd {
public:
    CSkinBackgroundDlg() = default;
    ~CSkinBackgroundDlg() override;

    // A layered tool popup over `rect` (screen) that never activates, kept behind `owner`;
    // a press on it activates `owner` instead. False when its window
    // class cannot be registered or the window cannot be made.
    BOOL CreateEx(const RECT& rect, CSkinBaseDialog* owner);

    int m_layeredWidth = -1;
    int m_layeredHeight = -1;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    bool OwnerExists() const;
    // Activates the dialog unless it is active.
    void ActivateOwner();

    CSkinBaseDialog* m_owner = nullptr;
    int m_dragging = 0;
    POINT m_dragPoint{};
    RECT m_dragRect{};
    int m_dragHitKind = 0;
    MINMAXINFO m_sizeLimits{};
    std::wstring m_className;
};
