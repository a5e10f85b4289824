// CCamConsumerWindow: stands for one program that reads the camera through PipeWire, so that
// the main program's owner window hears of it as of any program that opens the camera: a
// hidden top-level window titled with the program's application name, holding its process
// id, announced with WM_CAM_OPENED when made and WM_CAM_CLOSED when it goes.
#pragma once

#include <string>

#include "platform/user/Window.h"

class CCamConsumerWindow {
public:
    CCamConsumerWindow(const std::string& application, DWORD processId);
    ~CCamConsumerWindow();
    CCamConsumerWindow(const CCamConsumerWindow&) = delete;
    CCamConsumerWindow& operator=(const CCamConsumerWindow&) = delete;

    HWND Window() const { return m_window; }

private:
    HWND m_window = nullptr;
};
