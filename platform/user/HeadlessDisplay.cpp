// The headless display: windows are composed in memory when the screen is read.
#include <algorithm>
#include <mutex>

#include "platform/gdi/Gdi.h"
#include "platform/user/DisplayDriver.h"
#include "platform/user/WindowState.h"

namespace platform {
namespace {

// The change notices do nothing because no picture is kept between reads: each read starts from
// the windows' current state.
class HeadlessDisplay : public DisplayDriver {
public:
    HeadlessDisplay(int width, int height) : m_size{width, height} { SetScreenSize(width, height); }

    const char* Name() const override { return "headless"; }
    SIZE ScreenSize() const override { return m_size; }
    void WindowChanged(HWND) override {}
    void SurfaceChanged(HWND) override {}
    void WindowDestroyed(HWND) override {}

    WindowGrab GrabWindow(HWND hwnd) override {
        if (ForeignXWindowId(hwnd) != 0) return {nullptr, true};  // no X server to ask
        if (!IsWindow(hwnd)) return {nullptr, true};
        // A hidden window is not gone: the empty answer tells the caller that a later try may
        // succeed.
        if (!IsWindowVisible(hwnd)) return {};
        return {WindowPixels(hwnd), false};  // null for a window of another process
    }

    WindowPointer PointerOver(HWND hwnd) override {
        WindowPointer pointer;
        RECT rect{};
        if (ForeignXWindowId(hwnd) != 0 || !GetWindowRect(hwnd, &rect)) {
            pointer.gone = true;
            return pointer;
        }
        POINT screen{};
        GetCursorPos(&screen);
        // With the window's left edge at 100, a pointer at 130 gives 30; left of or above the
        // window the values are negative.
        pointer.at = POINT{screen.x - rect.left, screen.y - rect.top};
        pointer.leftButton = (MouseButtonsDown() & MK_LBUTTON) != 0;
        const HWND under = WindowFromPoint(screen);
        // WindowFromPoint may answer with a child, which counts as the window too; a covering
        // window gives an unrelated handle and so false.
        pointer.over = under != nullptr && (under == hwnd || IsChild(hwnd, under));
        return pointer;
    }

    std::shared_ptr<Surface> Screenshot() override {
        auto screen = Surface::Create(m_size.cx, m_size.cy);
        if (!screen) return nullptr;
        // The background must be filled first, since ComposeLayers draws over what the surface
        // holds.
        for (int y = 0; y < screen->Height(); ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(screen->Row(y));
            std::fill_n(row, screen->Width(), kDesktop);
        }
        ComposeLayers(*screen, SnapshotLayers(), RECT{0, 0, m_size.cx, m_size.cy});
        return screen;
    }

private:
    static constexpr std::uint32_t kDesktop = 0xFF000000u;  // black
    SIZE m_size;
};

std::mutex& DisplayLock() {
    // Never freed, so threads still running while the process exits can lock it.
    static auto* lock = new std::mutex;
    return *lock;
}

std::unique_ptr<DisplayDriver>& Current() {
    static auto* current = new std::unique_ptr<DisplayDriver>;
    return *current;
}

// Runs with DisplayLock held, which is not recursive, so nothing called from here may use
// Display() or SelectDisplay().
std::unique_ptr<DisplayDriver> Choose() {
    if (PreferredDisplay() == "x11") {
        if (auto x11 = MakeX11Display(nullptr)) return x11;
    }
    return MakeHeadlessDisplay(1024, 768);
}

}  // namespace

std::unique_ptr<DisplayDriver> MakeHeadlessDisplay(int width, int height) {
    return std::make_unique<HeadlessDisplay>(width, height);
}

// The reference is used after the lock is released, so nobody may still be using the old driver
// when SelectDisplay replaces it.
DisplayDriver& Display() {
    std::lock_guard guard(DisplayLock());
    auto& current = Current();
    if (!current) current = Choose();
    return *current;
}

void SelectDisplay(std::unique_ptr<DisplayDriver> driver) {
    // Declared before the guard and so destroyed after it: the old driver's destructor runs
    // without the lock. A null `driver` makes the next Display() choose again.
    std::unique_ptr<DisplayDriver> old;
    std::lock_guard guard(DisplayLock());
    old = std::move(Current());
    Current() = std::move(driver);
}

}  // namespace platform
