// Reading windows back from an X server, for the X11 display. Internal to the window area.
#pragma once

#include <functional>

#include "platform/user/DisplayDriver.h"

struct _XDisplay;

namespace platform {

// Reads `hwnd` on `display`: a foreign X window (ForeignXWindowHandle) directly, a window
// of ours inside its top-level window's X window, which `xwindowOf` gives (0 while it has
// none). Protocol errors of these reads (a window destroyed meanwhile, an unmapped window)
// are caught and never reach the process's X error handler.
WindowGrab GrabX11Window(_XDisplay* display, HWND hwnd, const std::function<unsigned long(HWND top)>& xwindowOf);

// The pointer over `hwnd` on `display` (XQueryPointer), in the coordinates of
// GrabX11Window's picture of it; over only when the X window under the pointer is the
// window's own X window or one inside it (and, for a window of ours, when our window
// manager also puts `hwnd` or one of its children there). Errors are caught as above.
WindowPointer QueryX11Pointer(_XDisplay* display, HWND hwnd, const std::function<unsigned long(HWND top)>& xwindowOf);

// Makes `requests` and waits until the server has handled them; false when one of them
// failed. Their errors are caught as above.
bool X11RequestsSucceed(_XDisplay* display, const std::function<void()>& requests);

}  // namespace platform
