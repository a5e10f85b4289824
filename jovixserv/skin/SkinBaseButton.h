// The push button of the skinned dialogs: owner-drawn from one bitmap strip of five equal
// frames side by side (normal, pressed, hover, focus, disabled). It shows the hover frame
// while the cursor is over it, a hand cursor, gives the keyboard focus back after a click,
// and can be latched in the pressed look by its dialog. UI thread only.
#pragma once

#include <utility>

#include "jovixserv/skin/Dib.h"
#include "platform/afx/Button.h"
#include "platform/afx/Dc.h"

class CSkinBaseButton : public CButton {
public:
    enum Frame { kNormal = 0, kPressed = 1, kHover = 2, kFocus = 3, kDisabled = 4 };

    CSkinBaseButton() = default;

    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    // Measures the strip: a fifth of its width (rounded down) by its height.
    SIZE GetFrameSize();
    void SetPressed(bool pressed) { m_pressed = pressed ? 1 : 0; }
    bool IsPressed() const { return m_pressed != 0; }
    bool IsHover() const { return m_hover != 0; }
    void DrawItem(LPDRAWITEMSTRUCT item) override;
    // Paints the button at its own place on a device context of its parent.
    void DrawOnParent(CDC* dc);

    // The frame drawn for an item action, and the frame drawn over it (-1 for none).
    static std::pair<int, int> ChooseFrames(UINT action, bool disabled, bool hover, bool latched, bool cursorInside);

    CDib& Strip() { return m_strip; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void DrawFrame(HDC dc, int frame, const RECT& rect);
    void GiveFocusBack();

    int m_hover = 0;
    int m_pressed = 0;
    HWND m_previousFocus = nullptr;  // by handle: the window may be gone by the time it is needed
    int m_frameWidth = -1;
    int m_frameHeight = -1;
    CDib m_strip;
};
