// CCamOwnerWnd: the hidden top-level window titled "Doviv" to which the virtual camera
// posts WM_CAM_OPENED and WM_CAM_CLOSED and sends WM_CAM_SHOW_DIALOG and
// WM_CAM_QUERY_DIALOGS. It exists while the main program runs, so the camera's messages are
// answered at any time, sent or posted.
//
// Camera messages are taken only from a window of class "JOVIXCAM_CLASS" (windows of other
// users never reach this process's directory). The program behind the camera window (its
// process id and lower-case module name) is learnt at WM_CAM_OPENED and kept (CCamClients)
// for WM_CAM_CLOSED, when the window is usually gone. Our own program (its preview), known by
// this process's own file name, only counts as a camera user. UI thread only.
#pragma once

#include <functional>
#include <string>

#include "jovixcam/CamClients.h"
#include "platform/user/User.h"

class CCamOwnerWnd {
public:

    // What the owner does with the camera's messages; each may be empty.
    struct Events {
        // Another program opened the camera: its window, and "pid:module" for the reports.
        std::function<void(HWND camera, const std::string& program)> opened;
        // That program closed it again.
        std::function<void(HWND camera, const std::string& program)> closed;
        // Any program, ours too, opened the camera.
        std::function<void()> anyOpened;
        // WM_CAM_SHOW_DIALOG and WM_CAM_QUERY_DIALOGS: the result to answer.
        std::function<LRESULT(UINT message, WPARAM wParam, LPARAM lParam)> deviceDialogs;
    };

    // `ownProgram`: the lower-case file name that marks our own program; empty: this
    // process's own.
    explicit CCamOwnerWnd(Events events, std::wstring ownProgram = {});
    // This process's file name, lower-cased.
    static std::wstring OwnFileName();
    ~CCamOwnerWnd();
    CCamOwnerWnd(const CCamOwnerWnd&) = delete;
    CCamOwnerWnd& operator=(const CCamOwnerWnd&) = delete;

    // Makes the hidden window, owned by `owner` when given; false when it could not be made.
    bool Create(HWND owner = nullptr);
    HWND Handle() const { return m_hwnd; }
    const CCamClients& Clients() const { return m_clients; }

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static std::string ProgramText(const CCamClients::Client& client);

    Events m_events;
    const std::wstring m_ownProgram;
    CCamClients m_clients;
    HWND m_hwnd = nullptr;
};
