/*
 * Paces the grabs of a window and samples the pointer during the waits between them. NextPicture
 * does both; NextPointer merely takes from the queue it fills, so pointer changes are noticed only
 * while NextPicture keeps being called. Nothing is locked, so both belong on one thread.
 */
#include "outside/rodaraduvid/WindowPicture.h"

#include <algorithm>
#include <thread>

#include "platform/user/DisplayDriver.h"

std::unique_ptr<CWindowPicture> CWindowPicture::Create(HWND window) {
    if (window == nullptr || platform::Display().GrabWindow(window).gone) return nullptr;
    return std::unique_ptr<CWindowPicture>(new CWindowPicture(window));
}

void CWindowPicture::LookAtPointer() {
    const platform::WindowPointer now = platform::Display().PointerOver(m_window);
    if (!now.over) return;
    const PicturePointer pointer{now.at.x, now.at.y, now.leftButton ? 0x100 : 0};
    // The last state outlives a stay outside the window, so coming back to the same place with the
    // same button reports nothing.
    if (m_lastPointer && m_lastPointer->x == pointer.x && m_lastPointer->y == pointer.y &&
        m_lastPointer->flags == pointer.flags)
        return;
    m_lastPointer = pointer;
    m_pointers.push_back(pointer);
    if (m_pointers.size() > kPointersKept) m_pointers.pop_front();
}

bool CWindowPicture::NextPointer(PicturePointer& pointer) {
    if (m_pointers.empty()) return false;
    pointer = m_pointers.front();
    m_pointers.pop_front();
    return true;
}

bool CWindowPicture::NextPicture(int timeoutMs, StripPicture& picture) {
    m_noPicture = false;
    if (m_gone) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    for (;;) {
        LookAtPointer();
        const auto now = std::chrono::steady_clock::now();
        if (now >= m_due) break;
        if (now >= until) return false;
        // With the grab 25 ms off and 50 ms allowed, this sleeps about 10, 10 and 5 ms.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            {m_due - now, until - now, std::chrono::steady_clock::duration(kPointerPeriod)}));
    }
    // Counted from now, not from the old due time, so a late caller gets one grab, not a burst.
    m_due = std::chrono::steady_clock::now() + kPeriod;
    platform::WindowGrab grab = platform::Display().GrabWindow(m_window);
    if (grab.gone) {
        m_gone = true;
        m_picture.reset();
        return false;
    }
    if (!grab.picture || grab.picture->BitsPerPixel() != 32 || grab.picture->BottomUp()) {
        m_noPicture = true;
        return false;
    }
    // Keeps the surface alive: the view handed out points into its pixels.
    m_picture = std::move(grab.picture);
    picture = StripPicture{m_picture->Bits(), m_picture->Width(), m_picture->Height(), m_picture->Stride(),
                           StripPixelFormat::Bgra32};
    return true;
}
