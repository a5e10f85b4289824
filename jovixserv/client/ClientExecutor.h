// CClientExecutor: the client worker's hidden window. It owns the SOAP client block and
// runs each command posted to it (WM_CLIENT_EXECUTE), then posts the completion to its
// owner, the host window (WM_CLIENT_DONE, same parameters). Made, used and destroyed on
// the worker thread.
#pragma once

#include <atomic>
#include <memory>

#include "jovixserv/client/IClientCommand.h"
#include "platform/user/User.h"

class CClientExecutor {
public:
    CClientExecutor(HWND owner, std::unique_ptr<CSoapClientDriver> driver);
    ~CClientExecutor();
    CClientExecutor(const CClientExecutor&) = delete;
    CClientExecutor& operator=(const CClientExecutor&) = delete;

    // Creates the window on the calling thread as a child of `parent`.
    HRESULT Create(HWND parent);
    // Destroys the window (on its own thread).
    void Destroy();
    HWND GetWindow() const { return m_hwnd.load(); }
    // Releases the SOAP client and the session header handler.
    void ReleaseDriver();

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnExecute(WPARAM wParam, LPARAM lParam);

    std::unique_ptr<CSoapClientDriver> m_driver;  // the worker thread alone
    HWND m_owner;                                 // set by the constructor, constant after
    std::atomic<HWND> m_hwnd{nullptr};            // atomic: read by the host's thread too
};
