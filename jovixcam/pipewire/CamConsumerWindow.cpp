/*
 * Each object makes one hidden window, labels it with a process id and tells the owner window by
 * posted messages when it comes and goes.
 */
#include "jovixcam/pipewire/CamConsumerWindow.h"

#include "jovixcam/CamMessages.h"
#include "platform/kernel/Text.h"

namespace {

LRESULT CALLBACK ConsumerWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

CCamConsumerWindow::CCamConsumerWindow(const std::string& application, DWORD processId) {
    // Registered once per process; a failure is remembered too, and leaves the object without a
    // window.
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = ConsumerWindowProc;
        // Room for the process id, stored at kCamConsumerPidOffset.
        windowClass.cbWndExtra = 16;
        windowClass.lpszClassName = kCamConsumerClass;
        return RegisterClassExW(&windowClass) != 0;
    }();
    if (!registered) return;
    // A program that PipeWire knows no name of is still told, by the name PipeWire gives streams.
    const std::wstring title = platform::Utf8ToWide(application.empty() ? "pipewire" : application);
    m_window = CreateWindowExW(WS_EX_TOOLWINDOW, kCamConsumerClass, title.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr,
                               nullptr, nullptr, nullptr);
    if (m_window == nullptr) return;
    // Stored before the message is posted, so the owner can read it on hearing of the window.
    SetWindowLongPtrW(m_window, kCamConsumerPidOffset, static_cast<LONG_PTR>(processId));
    if (HWND owner = FindWindowW(nullptr, kCamOwnerTitle); owner != nullptr)
        PostMessageW(owner, WM_CAM_OPENED, reinterpret_cast<WPARAM>(m_window), 0);
}

CCamConsumerWindow::~CCamConsumerWindow() {
    if (m_window == nullptr) return;
    if (HWND owner = FindWindowW(nullptr, kCamOwnerTitle); owner != nullptr)
        PostMessageW(owner, WM_CAM_CLOSED, reinterpret_cast<WPARAM>(m_window), 0);
    // Windows lets only the thread that created a window destroy it.
    DestroyWindow(m_window);
}
