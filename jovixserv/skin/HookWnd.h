// A subclassing hook on a window: any number of hooks chain on one window, the newest
// first. Each hook sees a message once; a hook that handles it ends its way, otherwise it
// goes on to the next older hook and then to the procedure the window had before.
//
// The chain lives here, not in the window procedure: the window gets one common hook
// procedure while it has hooks, and the window property "FirstHookWnd" names the newest.
// A procedure that someone else installed over ours is never overwritten: unhooking the
// last hook then leaves our procedure in place, passing everything through.
// Hooking and unhooking are guarded by one process-wide lock; messages run on the thread
// of the hooked window.
#pragma once

#include <cstdint>

#include "platform/afx/Wnd.h"
#include "platform/user/User.h"

class CHookWnd {
public:
    explicit CHookWnd(int autoDelete = 0);
    virtual ~CHookWnd();
    CHookWnd(const CHookWnd&) = delete;
    CHookWnd& operator=(const CHookWnd&) = delete;

    virtual bool HookWindow(CWnd* window);
    // Puts this hook in front of the window's chain; false when the window does not exist,
    // this hook is already on a window, or the window procedure cannot be set.
    virtual bool HookWindow(HWND window);
    // Takes this hook out of its window's chain; the window it was on, or null.
    virtual HWND UnhookWindow();
    virtual void OnHook(HWND) {}
    virtual void OnUnhook(HWND) {}
    // Returning true ends the message's way with *result.
    virtual BOOL WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;

    HWND GetHwnd() const { return m_hWnd; }
    bool IsHooked() const { return m_hWnd != nullptr; }
    // The newest hook of a window, or null.
    static CHookWnd* FirstHook(HWND window);

private:
    friend struct HookChain;
    static LRESULT CALLBACK HookProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_hWnd = nullptr;
    WNDPROC m_baseProc = nullptr;
    int m_autoDelete = 0;
    CHookWnd* m_next = nullptr;
    std::uint64_t m_serial = 0;  // new with every hooking: tells hooks apart within one message
};
