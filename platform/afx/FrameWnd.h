// A top-level frame window: a client window (the view) filling what the status bar leaves,
// an optional status bar at the bottom, the View > Status Bar toggle, and, when asked, the
// object deleted after the window's last message (a frame made with new and left to itself).
// UI thread only.
#pragma once

#include "platform/afx/Wnd.h"
#include "platform/user/CommCtrl.h"

// The frame's standard status bar id; its View > Status Bar command has the same number.
constexpr UINT ATL_IDW_STATUS_BAR = 0xE801;
constexpr UINT ID_VIEW_STATUS_BAR = 0xE801;  // 59393
// The status bar's first text, "Ready".
constexpr UINT ATL_IDS_IDLEMESSAGE = 0xE001;

class CFrameWnd : public CWnd {
public:
    // A top-level window of our own class with `title`.
    BOOL Create(LPCWSTR title, DWORD style, DWORD exStyle, const RECT& rect, CWnd* parent = nullptr);
    // The frame's status bar (a visible child unless `style` says otherwise) with `text`.
    BOOL CreateSimpleStatusBar(LPCWSTR text, DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                               UINT id = ATL_IDW_STATUS_BAR);
    // Places the status bar at the bottom and the client window over the rest; a derived
    // frame may place them its own way.
    virtual void UpdateLayout();
    // View > Status Bar: shows the bar when hidden, hides it when shown, lays out again.
    void ToggleStatusBar();

    // The object deletes itself after the window's last message (WM_NCDESTROY).
    void SetDeleteOnFinalMessage(bool del) { m_deleteOnFinal = del; }

    HWND m_hWndClient = nullptr;
    HWND m_hWndStatusBar = nullptr;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The window is gone; the object is deleted after this when SetDeleteOnFinalMessage asked for it.
    virtual void OnFinalMessage() {}
    void PostNcDestroy() final;

private:
    bool m_deleteOnFinal = false;
};
