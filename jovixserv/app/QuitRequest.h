// CQuitRequest: the requests from outside to end the program (SIGINT, SIGTERM, SIGHUP, and
// the display's connection lost with the desktop session) reach the UI thread as one call of
// `onRequest`, which runs the program's own Quit. Made and destroyed on the UI thread; one at
// a time. While it exists those signals no longer end the process by themselves.
#pragma once

#include <atomic>
#include <functional>

#include "platform/kernel/WinTypes.h"
#include "platform/user/WinDef.h"

class CQuitRequest {
public:
    explicit CQuitRequest(std::function<void()> onRequest);
    ~CQuitRequest();
    CQuitRequest(const CQuitRequest&) = delete;
    CQuitRequest& operator=(const CQuitRequest&) = delete;

    // A request came (it may still be on its way to the UI thread).
    bool Requested() const { return m_requested; }
    // The display's connection was lost: the program ends with a failure.
    bool DisplayLost() const { return m_displayLost; }

private:
    static BOOL OnControlEvent(DWORD event);
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    // Set by the constructor before the handler is registered, constant after.
    std::function<void()> m_onRequest;
    HWND m_hwnd = nullptr;
    // Atomic: set on the thread that delivers the control events.
    std::atomic<bool> m_requested{false};
    std::atomic<bool> m_displayLost{false};
};
