// The pictures of a window, grabbed through the display at a steady pace: the window as
// drawn (headless: from the compositor's surface; X11: read back from the X server, a
// window of another X client too). Each grab is handed out, changed or not, so that a
// strip that disappears is missed frame after frame. Between grabs the pointer over the
// window is asked of the display every few milliseconds; each change of its place or of
// the left button while it is over the window becomes a pointer report (picture
// coordinates), and nothing is reported while it is elsewhere.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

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
    // Time between two looks at the pointer.
    static constexpr std::chrono::milliseconds kPointerPeriod{10};
    // Pointer reports kept until taken; the oldest go first.
    static constexpr std::size_t kPointersKept = 64;

    // A source for `window`; null when the display cannot reach the window (no window,
    // destroyed, a foreign X window without an X display).
    static std::unique_ptr<CWindowPicture> Create(HWND window);

    // The next grab, once it is due (within `timeoutMs`): 32-bit pixels, top-down, valid
    // until the next call. False while the window cannot be read (hidden) and when it is gone.
    bool NextPicture(int timeoutMs, StripPicture& picture) override;
    // The oldest change of the pointer over the window not yet taken (flags 0x100 while
    // the left button is down).
    bool NextPointer(PicturePointer& pointer) override;
    bool Gone() const override { return m_gone; }
    bool NoPicture() const override { return m_noPicture; }

private:
    explicit CWindowPicture(HWND window) : m_window(window) {}
    // Asks the display where the pointer is and notes a change.
    void LookAtPointer();

    HWND m_window;
    std::shared_ptr<platform::Surface> m_picture;
    std::chrono::steady_clock::time_point m_due{};
    bool m_gone = false;
    bool m_noPicture = false;  // the last grab found the window hidden
    std::deque<PicturePointer> m_pointers;
    std::optional<PicturePointer> m_lastPointer;  // the last state reported
};
