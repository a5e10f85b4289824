// What the window manager keeps per window, and the helpers its parts share. Internal.
//
// One process-wide lock (WindowLock) guards every WindowState, the z-order lists, focus,
// activation and capture. No message is sent or posted, and no queue is touched, while
// it is held: the queues call into the window manager with their own lock held.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi/Region.h"
#include "platform/gdi/Surface.h"
#include "platform/user/KeyedShape.h"
#include "platform/user/UserInternal.h"
#include "platform/user/WindowManager.h"

namespace platform {

enum class LayeredMode { Off, Attributes, Update };

// One standard scroll bar of a window (WS_HSCROLL, WS_VSCROLL).
struct ScrollBarState {
    int min = 0;
    int max = 100;
    UINT page = 0;
    int pos = 0;
    int trackPos = 0;
    bool tracking = false;  // the thumb is being dragged: drawn at trackPos
    UINT disabled = 0;      // ESB_DISABLE_LTUP, ESB_DISABLE_RTDN
    int pressed = 0;        // the part held down (ScrollBar.cpp), 0 for none
};

class WindowState {
public:
    std::optional<Region> region;  // window region, window coordinates
    Region invalid;                // update region, client coordinates
    bool erase = false;
    bool internalPaint = false;
    LayeredMode layered = LayeredMode::Off;
    COLORREF key = 0;
    BYTE alpha = 255;
    DWORD layeredFlags = 0;    // LWA_ or ULW_ flags
    bool perPixelAlpha = false;  // UpdateLayeredWindow with ULW_ALPHA and AC_SRC_ALPHA
    std::shared_ptr<Surface> surface;  // top-level windows: their pixels
    std::vector<HWND> children;        // z-order of the children, top first
    std::map<std::wstring, HANDLE> props;
    bool sizeMoveSent = false;
    ScrollBarState scroll[2];  // SB_HORZ, SB_VERT
    HICON icons[2]{};          // WM_SETICON's, ICON_SMALL and ICON_BIG; not owned
    // Top-level windows: the paints under way in the window or its children (BeginPaint's
    // device context and what it paints, in the top-level window's coordinates).
    std::vector<std::pair<HDC, Region>> paintsUnderWay;
    // Colour-keyed top-level windows that paint: the pixels not of the key as the last
    // finished paint left them (the shape the display shows and the hit test reads; none
    // before a paint of the window was first presented), a count of its changes, and what was
    // drawn since but is not presented yet because a paint over it is still under way.
    std::optional<KeyedShape> finishedMask;
    std::uint64_t finishedMaskChanges = 0;
    Region unpresented;
};

std::recursive_mutex& WindowLock();
// The window's state, made on first use. WindowLock held.
WindowState& StateOf(WindowRecord& window);
// Top-level windows (not message-only), top first. WindowLock held.
std::vector<HWND>& TopLevelOrder();

// Geometry, WindowLock held.
bool IsChildStyle(const WindowRecord& window);
RECT RectOf(WindowRecord& window);  // in parent (top-level: screen) coordinates
// The window's origin in screen coordinates, and in its top-level window's coordinates.
POINT ScreenOrigin(WindowRecord& window);
std::shared_ptr<WindowRecord> TopLevelOf(const std::shared_ptr<WindowRecord>& window);
// Visible itself and all its parents.
bool IsShown(WindowRecord& window);
// The part of the window that shows, in window coordinates: its area, its window
// region, cut by its parents and, where `clipChildren` or the parent asks, by its
// visible children and the siblings above it.
Region VisibleRegion(const std::shared_ptr<WindowRecord>& window, bool clipChildren);
// The top-level window's surface, made or resized to its size.
std::shared_ptr<Surface> SurfaceOf(WindowRecord& topLevel);
// The windows in the z-order list of `parent` (null: top-level windows), top first.
std::vector<HWND>& SiblingOrder(HWND parent);

// Painting, WindowLock held: adds `area` (client coordinates of `window`) to the update
// region of the window and, when `children`, of its visible descendants beneath it.
// Returns the queues to wake.
void AddInvalid(const std::shared_ptr<WindowRecord>& window, const Region& area, bool erase, bool children,
                std::vector<std::shared_ptr<ThreadQueue>>& wake);
void WakeForPaint(const std::vector<std::shared_ptr<ThreadQueue>>& queues);

// What a paint left on a top-level window's surface reaches the display (Painting.cpp).
// Pixels of top-level window `top` changed within `area` (null: anywhere; empty: none, but a
// paint over earlier changes may have finished). A colour-keyed window that paints is
// presented only where no paint is pending or under way (in it or its children): those
// parts become its finished mask and go to the display; the rest waits for the paints
// over it. Other windows go to the display at once. Called without the window lock.
void PresentSurface(HWND top, const Region* area);
// Whether the window's paint is pending (its update region, or an internal paint). WindowLock held.
bool PaintPending(WindowRecord& window);
// What paints pending or under way in the top-level window and its shown children will draw
// over, in its coordinates. WindowLock held.
Region UnfinishedArea(const std::shared_ptr<WindowRecord>& top);
// The finished mask of a colour-keyed top-level window that paints, when it describes the
// window as it is now (its size, its key); else null: the window's pixels are read as they
// are. WindowLock held.
const Region* FinishedMask(WindowRecord& top);
// Pixels read to make finished masks so far, in the whole process.
std::uint64_t FinishedMaskPixelsRead();

// Standard scroll bars (ScrollBar.cpp). The client area keeps the window's origin and loses
// the bars' width on the right and their height at the bottom.
RECT ClientAreaOf(HWND hwnd, SIZE windowSize);
// Paints the window's scroll bars, if it shows any.
void PaintScrollBars(HWND hwnd);
// WM_NCHITTEST for a window point over a bar: HTHSCROLL, HTVSCROLL, HTGROWBOX; else HTNOWHERE.
LRESULT ScrollBarHitTest(HWND hwnd, POINT windowPoint);
// The modal loop of a press on a bar (HTHSCROLL or HTVSCROLL) at a screen point.
void TrackScrollBar(HWND hwnd, LRESULT hit, POINT screen);

// Hooks of window creation and destruction.
void WindowCreated(const std::shared_ptr<WindowRecord>& window);
void WindowShownAtCreation(HWND hwnd, bool visible);
void WindowDestroying(HWND hwnd);
void WindowDestroyed(HWND hwnd);

// Default handling of the messages this area adds; 0 for the others.
LRESULT DefWindowManagerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// For the queues: a window of the thread that needs WM_PAINT (matching the filter), or null.
HWND FindPaintWindow(const ThreadQueue* queue, HWND filter);

// Posts a message with its screen position to the window's thread.
bool PostWithPoint(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, POINT screen);

// The mouse buttons held (MK_LBUTTON, MK_RBUTTON, MK_MBUTTON) after the last mouse input
// delivered.
WPARAM MouseButtonsDown();

// The next message of a modal loop that runs while `hwnd` holds the capture: false once the
// capture is gone or the queue is closed; a WM_QUIT taken is posted again for the outer loop.
bool NextCapturedMessage(HWND hwnd, MSG& msg);

}  // namespace platform
