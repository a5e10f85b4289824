// A window object over a window handle, in the shape the skin and application classes
// build on: a virtual WindowProc that sees every message of an attached window, with the
// previous procedure (or DefWindowProc) behind it. UI thread only.
#pragma once

#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/user/User.h"

class CWnd {
public:
    CWnd() = default;
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Creates a window of `className` (null: a class of our own) with this object attached.
    BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id);
    // Attaches to an existing window: its messages come to WindowProc from now on.
    BOOL SubclassWindow(HWND hwnd);
    HWND UnsubclassWindow();
    BOOL DestroyWindow();
    // The object attached to the window, or null.
    static CWnd* FromHandlePermanent(HWND hwnd);

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    void GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
    void GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int width, int height, UINT flags) {
        return ::SetWindowPos(m_hWnd, insertAfter != nullptr ? insertAfter->m_hWnd : nullptr, x, y, width, height,
                              flags);
    }
    BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
    void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return ::SendMessageW(m_hWnd, message, wParam, lParam);
    }
    CWnd* GetParent() const { return FromHandlePermanent(::GetParent(m_hWnd)); }

    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    void SetWindowText(LPCWSTR text) { ::SetWindowTextW(m_hWnd, text); }
    // The whole text of `hwnd` (empty for no window).
    static std::wstring WindowText(HWND hwnd);
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    HWND SetFocus() { return ::SetFocus(m_hWnd); }
    int MessageBox(LPCWSTR text, LPCWSTR caption = nullptr, UINT type = MB_OK) {
        return ::MessageBoxW(m_hWnd, text, caption, type);
    }
    void MoveWindow(const RECT& rect, BOOL repaint = TRUE) {
        ::MoveWindow(m_hWnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, repaint);
    }

    // Called by CreateEx before the window is made: may change the class, styles and place.
    virtual BOOL PreCreateWindow(CREATESTRUCTW& cs);
    // A message of the thread's message loop, before it is dispatched: TRUE when handled.
    virtual BOOL PreTranslateMessage(MSG* msg);
    // Offers `msg` to PreTranslateMessage of the window objects from its window up to
    // (and including) `stop`, innermost first.
    static BOOL WalkPreTranslateTree(HWND stop, MSG* msg);

    HWND m_hWnd = nullptr;

protected:
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Finds the control a WM_COMMAND or WM_DRAWITEM comes from and calls its
    // OnChildNotify (WM_NOTIFY is reflected before WindowProc).
    static BOOL ReflectChildNotify(HWND parent, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // The processing behind this object: the procedure it replaced, or DefWindowProc.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The window is gone (after WM_NCDESTROY).
    virtual void PostNcDestroy() {}
    // A notification this window sent to its parent window object (WM_NOTIFY, and
    // WM_COMMAND and WM_DRAWITEM once they reach the parent's WindowProc base), reflected
    // back before the parent handles it: TRUE with `result` set when handled here, FALSE
    // to let the parent handle it.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

private:
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void Attach(HWND hwnd);

    WNDPROC m_superProc = nullptr;
};
