#include "outside/rodaraduvid/WindowPicture.h"

#include <algorithm>
#include <thread>

#include "platform/user/DisplayDriver.h"

std::unique_ptr<CWindowPicture> CWindowPicture::Create(HWND window) {
    if (window == nullptr || platform::Display().GrabWindow(window).gone) return nullptr;
    return std::unique_ptr<CWindowPicture>(new CWindowPicture(window));
}

bool CWindowPicture::NextPicture(int timeoutMs, StripPicture& picture) {
    if (m_gone) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now < m_due) {
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            m_due - now, std::chrono::milliseconds(std::max(0, timeoutMs))));
        if (std::chrono::steady_clock::now() < m_due) return false;
    }
    m_due = std::chrono::steady_clock::now() + kPeriod;
    platform::WindowGrab grab = platform::Display().GrabWindow(m_window);
    if (grab.gone) {
        m_gone = true;
        m_picture.reset();
        return false;
    }
    if (!grab.picture || grab.picture->BitsPerPixel() != 32 || grab.picture->BottomUp()) return false;
    m_picture = std::move(grab.picture);
    picture = StripPicture{m_picture->Bits(), m_picture->Width(), m_picture->Height(), m_picture->Stride(),
                           StripPixelFormat::Bgra32};
    return true;
}
