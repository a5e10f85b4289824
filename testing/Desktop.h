// A desktop for tests that drive our programs as a user does: an Xvfb server of its own,
// Debian's openbox managing its windows and Debian's trayer as the system tray. The test
// reads windows and pictures back through an X connection of its own and sends real input
// through the X server (XTest): pointer moves, clicks and keys go where the server sends
// them, to whatever window is there, exactly as a user's would.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// A window as the X server has it, in root coordinates.
struct ScreenBox {
    unsigned long window = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    int CentreX() const { return x + width / 2; }
    int CentreY() const { return y + height / 2; }
    bool Contains(int px, int py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

// Pixels read back from the screen, 0xRRGGBB each, row by row from the top.
struct ScreenPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    // Written as a PNG file (to look at what a failed test saw).
    bool Save(const std::string& file) const;
};

class Desktop {
public:
    // Starts the server with a screen of `width` x `height`, openbox and trayer (at the
    // bottom edge), and waits until each serves. Ready() says whether all three did.
    explicit Desktop(int width = 1280, int height = 800);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    bool Ready() const;
    // The display's name (":N"), for the DISPLAY of the programs a test starts.
    const std::string& Name() const;

    // Waits for `done` (polled every 50 ms) for at most `patienceMs`; whether it came.
    static bool WaitFor(const std::function<bool()>& done, int patienceMs = 60000);

    // Windows. The managed top-level window of process `pid` titled `title` (a window with
    // that title of any process when `pid` is 0), once the window manager lists it.
    std::optional<ScreenBox> ManagedWindow(pid_t pid, const std::string& title, int patienceMs = 60000);
    // The same, looked up once, without waiting.
    std::optional<ScreenBox> FindManagedWindow(pid_t pid, const std::string& title);
    // Every managed top-level window of process `pid` (of any process when it is 0), in the
    // window manager's order.
    std::vector<ScreenBox> ManagedWindows(pid_t pid);
    // Whether a window of process `pid`, managed or not, covers the whole screen.
    bool CoveredBy(pid_t pid);
    // Where `window` is now; nothing once it is gone or unmapped.
    std::optional<ScreenBox> Where(unsigned long window);
    // Mapped override-redirect windows on the root that a user can see: menus, tooltips,
    // drop-down lists; only those of process `pid` unless it is 0.
    std::vector<ScreenBox> Popups(pid_t pid = 0);
    // Our notification-area icon as it sits in the tray, once it is docked and shown.
    std::optional<ScreenBox> TrayIcon(int patienceMs = 60000);
    // The window the window manager says is active (0: none).
    unsigned long ActiveWindow();
    // The title of a window (_NET_WM_NAME, else WM_NAME).
    std::string Title(unsigned long window);
    // A property of 32-bit items of a window (cardinals such as _NET_WM_ICON), each item as
    // its 32 bits; empty when the window has no such property.
    std::vector<std::uint32_t> Cardinals(unsigned long window, const std::string& property);

    // Real input through the X server.
    void MoveTo(int x, int y);
    void Click(int x, int y, unsigned button = 1);
    void DoubleClick(int x, int y);
    void Drag(int fromX, int fromY, int toX, int toY);
    // A key by its keysym name ("Escape", "Return", "Tab", "a"...), pressed and released;
    // "ctrl+s", "alt+F4": with the modifiers held down around it.
    void Key(const std::string& keys);

    // The screen's pixels in a rectangle (clipped to the screen).
    ScreenPicture Grab(int x, int y, int width, int height);
    ScreenPicture Grab(const ScreenBox& box) { return Grab(box.x, box.y, box.width, box.height); }

private:
    struct Session;
    std::unique_ptr<Session> m_session;
};

}  // namespace testing_support
