// Display backends behind one small interface, and what tests and tools use to drive
// and read the display. Program code never includes this header.
//
// The backend is chosen on first use: DEZODU_DISPLAY=headless or DEZODU_DISPLAY=x11
// when set, else the setting "Backend" (REG_SZ "headless" or "x11") under
// HKEY_CURRENT_USER\Software\Dezodu\Display, else X11 when DISPLAY is set, else headless
// (1024 x 768); X11 falls back to headless when no connection opens. SelectDisplay
// replaces it (before any window is shown).
//
// Windows of other X clients: ForeignXWindowHandle turns an X window id into a handle
// that only GrabWindow understands (every other call takes it for a window that does
// not exist). The X11 backend reads such a window from the X server; the headless one
// has no X server and answers that the window is gone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gdi/Surface.h"
#include "platform/user/WindowState.h"

namespace platform {

// What DisplayDriver::GrabWindow read.
struct WindowGrab {
    // Top-down, 32 bits (0xAARRGGBB words), the window's size; null when the window cannot
    // be read now (not shown yet, hidden, off the screen).
    std::shared_ptr<Surface> picture;
    // The window no longer exists, or this backend cannot reach it at all.
    bool gone = false;
};

// What DisplayDriver::PointerOver found.
struct WindowPointer {
    // The pointer in window coordinates: from the top-left corner of the window's
    // GrabWindow picture; meaningful while `over`.
    POINT at{};
    // The pointer is over the window itself (or one of its children), not over a window
    // that covers it or off it.
    bool over = false;
    // The left mouse button is down.
    bool leftButton = false;
    // The window no longer exists, or this backend cannot reach it at all.
    bool gone = false;
};

// What a backend sent to the screen since it started: picture puts (one rectangle each)
// and their pixels, and whether it puts them through shared memory; window shapes set, and
// the pixels read to cut the shapes of colour-keyed and per-pixel alpha windows.
struct PresentStats {
    std::uint64_t puts = 0;
    std::uint64_t pixels = 0;
    bool sharedMemory = false;
    std::uint64_t shapes = 0;
    std::uint64_t shapePixelsRead = 0;
};

class DisplayDriver {
public:
    virtual ~DisplayDriver() = default;
    virtual const char* Name() const = 0;
    virtual SIZE ScreenSize() const = 0;
    // A top-level window was shown, hidden, moved, resized, restacked, reshaped or
    // changed its layered attributes. Called without the window lock.
    virtual void WindowChanged(HWND hwnd) = 0;
    // Pixels of a top-level window's surface changed.
    virtual void SurfaceChanged(HWND hwnd) = 0;
    // Pixels of a top-level window's surface changed within `area` (window coordinates):
    // a backend that shows the surface sends only that part.
    virtual void SurfaceDamaged(HWND hwnd, const Region&) { SurfaceChanged(hwnd); }
    // What the backend sent to the screen so far.
    virtual PresentStats Presented() const { return {}; }
    virtual void WindowDestroyed(HWND hwnd) = 0;
    // Whether a captioned top-level window that is not skinned gets its caption bar (title
    // and close box) from the display: X11 (the window manager's, else the display's own);
    // headless shows none.
    virtual bool DrawsCaptions() const { return false; }
    // A shown top-level window's title changed.
    virtual void TitleChanged(HWND) {}
    // A shown top-level window's icon changed (WM_SETICON).
    virtual void IconChanged(HWND) {}
    // The process's active window is now `hwnd` (a top-level window).
    virtual void ActivationChanged(HWND) {}
    virtual void CaptureChanged(HWND) {}
    virtual void CursorChanged(HCURSOR) {}
    // The alert sound (MessageBeep).
    virtual void Bell() {}
    // The clipboard's text for other programs (null: the clipboard was emptied of text).
    virtual void ClipboardPublished(const std::optional<std::wstring>&) {}
    // The text another program holds on the system clipboard; null when there is none or
    // when this process holds the clipboard. May wait (with a time-out) for that program.
    virtual std::optional<std::wstring> ForeignClipboardText() { return std::nullopt; }
    // The whole screen as the backend shows it (top-down, 32 bits, opaque); null when it
    // cannot be read.
    virtual std::shared_ptr<Surface> Screenshot() = 0;
    // The window's current picture as drawn, its children included: headless from the
    // compositor's surface of the window (parts that other windows cover as the window drew
    // them), X11 read back from the X server (a foreign X window too; covered parts show
    // what covers them). Any thread.
    virtual WindowGrab GrabWindow(HWND hwnd) = 0;
    // Where the pointer is relative to the window, and the left button: headless from the
    // input delivered (DeliverMouse), X11 asked of the X server (a foreign X window too).
    // A backend without a pointer answers that it is not over the window. Any thread.
    virtual WindowPointer PointerOver(HWND) { return {}; }
};

DisplayDriver& Display();
void SelectDisplay(std::unique_ptr<DisplayDriver> driver);
// A headless display of that screen size.
std::unique_ptr<DisplayDriver> MakeHeadlessDisplay(int width, int height);
// An X11 display on `displayName` (null: $DISPLAY), or null when none opens.
std::unique_ptr<DisplayDriver> MakeX11Display(const char* displayName);
// The backend that the first use of Display() picks when DISPLAY names a server:
// "headless" or "x11", from DEZODU_DISPLAY, else the setting, else "x11" when DISPLAY is set.
std::string PreferredDisplay();

// A handle naming the window of another X client whose X window id is `xid` (null for 0).
// Its low 24 bits are 0, which no window handle of this layer has.
HWND ForeignXWindowHandle(unsigned long xid);
// The X window id behind a handle of ForeignXWindowHandle; 0 for every other handle.
unsigned long ForeignXWindowId(HWND hwnd);

// One top-level window as the compositor sees it.
struct Layer {
    std::shared_ptr<Surface> surface;
    RECT rect{};                    // screen coordinates
    std::optional<Region> region;   // window coordinates
    LayeredMode mode = LayeredMode::Off;
    COLORREF key = 0;
    BYTE alpha = 255;
    DWORD flags = 0;
    bool perPixel = false;
};
// The visible top-level windows, bottom first.
std::vector<Layer> SnapshotLayers();
// Draws the layers over `screen` (which the caller has cleared) within `area`.
void ComposeLayers(Surface& screen, const std::vector<Layer>& layers, const RECT& area);
// The window's own pixels (its surface), opaque, or null.
std::shared_ptr<Surface> WindowPixels(HWND hwnd);
bool SavePicturePng(const Surface& surface, const std::string& path);

// Input from a backend (or injected by a test), in screen coordinates. `message` is
// WM_MOUSEMOVE, a button message (WM_LBUTTONDOWN ... WM_MBUTTONUP) or WM_MOUSEWHEEL
// (`wheel` in multiples of WHEEL_DELTA). The input is routed and posted to the window's
// thread, as the system would post it.
void DeliverMouse(POINT screen, UINT message, WPARAM keys, int wheel = 0);
// The window that an activation of top-level window `top` from outside (a click, the
// window manager) activates: `top` itself, or, while it is disabled, the shown, enabled
// window that it owns (through its owners), its modal dialog: the one of them that was
// active last, else the frontmost; null when there is none.
HWND ActivationTarget(HWND top);
// The active window as last set, read without the window lock: for a display backend that
// decides under its own lock whether a window is still the one to have the keyboard.
HWND ActiveWindowNow();
// The pointer was seen at `screen` by a window that is not one of the display's (the
// notification area's icon in the system tray): GetCursorPos answers it from now on.
void PointerSeenAt(POINT screen);
// WM_KEYDOWN, WM_KEYUP or WM_CHAR to the focus window (the active window without one).
void DeliverKey(UINT message, WPARAM key, LPARAM data);
// Another program took the system clipboard: the process's clipboard data are dropped.
void ClipboardTakenByOther();
// Another program took the activation (the keyboard focus left every window of the
// process): every top-level window gets WM_ACTIVATEAPP FALSE, the active window
// WM_ACTIVATE WA_INACTIVE and the focus window WM_KILLFOCUS. The next activation of one
// of the process's windows sends WM_ACTIVATEAPP TRUE first.
void ActivationLeftProcess();
// False from ActivationLeftProcess until a window of the process is activated again.
bool ProcessActive();

}  // namespace platform
