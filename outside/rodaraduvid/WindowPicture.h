// The pictures of a window, grabbed through the display at a steady pace: the window as
// drawn (headless: from the compositor's surface; X11: read back from the X server, a
// window of another X client too). Each grab is handed out, changed or not, so that a
// strip that disappears is missed frame after frame.
#pragma once

#include <chrono>
#include <memory>

#include "outside/rodaraduvid/IPictureSource.h"
#include "outside/rodaraduvid/RodaraduvidApi.h"
#include "platform/user/WinDef.h"

namespace platform {
class Surface;
}

class RODARADUVID_API CWindowPicture : public IPictureSource {
public:
    // Time between two grabs.
    static constexpr std::chrono::milliseconds kPeriod{40};

    // A source for `window`; null when the display cannot reach the window (no window,
    // destroyed, a foreign X window without an X display).
    static std::unique_ptr<CWindowPicture> Create(HWND window);

    // The next grab, once it is due (within `timeoutMs`): 32-bit pixels, top-down, valid
    // until the next call. False while the window cannot be read (hidden) and when it is gone.
    bool NextPicture(int timeoutMs, StripPicture& picture) override;
    // The window source has no pointer reports.
    bool NextPointer(PicturePointer&) override { return false; }
    bool Gone() const override { return m_gone; }

private:
    explicit CWindowPicture(HWND window) : m_window(window) {}

    HWND m_window;
    std::shared_ptr<platform::Surface> m_picture;
    std::chrono::steady_clock::time_point m_due{};
    bool m_gone = false;
};
