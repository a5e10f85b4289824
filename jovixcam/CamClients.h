// CCamClients: what the owner window (the main program) keeps about the programs that
// opened the virtual camera. WM_CAM_CLOSED arrives when the camera's hidden window is
// usually gone already, so the program's process id and module name are resolved when
// WM_CAM_OPENED arrives and kept until the camera closes.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/user/Window.h"

class CCamClients {
public:
    struct Client {
        HWND window = nullptr;
        DWORD processId = 0;
        std::wstring moduleName;  // the program's file name, e.g. "dovivcam-grab"
    };

    // WM_CAM_OPENED: resolves and keeps the camera window's program (for a PipeWire consumer,
    // the application name and process id its window carries); false when the window is gone,
    // is not a camera window, or is the PipeWire bridge's own reader.
    bool OnOpened(HWND cameraWindow);
    // WM_CAM_CLOSED: the kept program, forgotten now; none when the window was not announced.
    std::optional<Client> OnClosed(HWND cameraWindow);
    std::optional<Client> Find(HWND cameraWindow) const;
    size_t Count() const { return m_clients.size(); }

private:
    std::map<HWND, Client> m_clients;
};
