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

}  // namespace platform
