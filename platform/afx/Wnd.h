// A window object over a window handle, in the shape the skin and application classes
// build on: a virtual WindowProc that sees every message of an attached window, with the
// previous procedure (or DefWindowProc) behind it. UI thread only.
#pragma once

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

    HWND m_hWnd = nullptr;

protected:
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The processing behind this object: the procedure it replaced, or DefWindowProc.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The window is gone (after WM_NCDESTROY).
    virtual void PostNcDestroy() {}
    // A notification (WM_NOTIFY) this window sent to its parent window object, reflected
    // back before the parent sees it: TRUE with `result` set when handled here, FALSE to
    // let the parent handle it.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

private:
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void Attach(HWND hwnd);

    WNDPROC m_superProc = nullptr;
};
