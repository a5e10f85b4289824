// Icons: pictures with alpha, loaded from the binary's RT_ICON resources (the build embeds
// each icon as a PNG file) or made from a picture. The notification area shows them.
#pragma once

#include <memory>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Surface.h"
#include "platform/user/WinDef.h"

// RT_ICON resource `name` (a number) of the module (null: the program), decoded; the same
// handle for every call with the same resource. Null when there is none or it does not decode.
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
BOOL DestroyIcon(HICON icon);
// Draws the icon at its own size with its top-left corner at (x, y), blended by its alpha
// over what `hdc` holds there. FALSE for no icon.
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon);

#ifdef UNICODE
#define LoadIcon LoadIconW
#endif

namespace platform {

// A new icon showing a copy of `picture` (32 bits, premultiplied); the caller destroys it.
HICON CreateIconFromPicture(const Surface& picture);
// The icon's picture (top-down, 32 bits, premultiplied), or null for no icon.
std::shared_ptr<const Surface> IconPicture(HICON icon);

}  // namespace platform
