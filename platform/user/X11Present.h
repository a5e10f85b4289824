// Putting window pictures into X windows, for the X11 display: only the rectangles asked
// for, through MIT-SHM (one shared image per window) where the server can attach our
// memory, else as plain image requests of those rectangles. Internal to the window area;
// every call is made under the X connection's lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/user/DisplayDriver.h"

struct _XDisplay;

namespace platform {

class X11Presenter {
public:
    // Asks the server once whether it can attach our shared memory.
    explicit X11Presenter(_XDisplay* display);
    ~X11Presenter();
    X11Presenter(const X11Presenter&) = delete;
    X11Presenter& operator=(const X11Presenter&) = delete;

    // Puts `areas` (window coordinates; clipped to the picture) of `pixels` (32 bits,
    // top-down, the window's size) at the same place in `xwindow`. An ARGB window (of the
    // 32-bit visual `argbVisual`) takes premultiplied pixels, each scaled by `alpha` / 255.
    // Many rectangles go as their bounding rectangle, unless `exact` (the pixels between them
    // must not show yet).
    void Put(unsigned long xwindow, void* argbVisual, const Surface& pixels, const std::vector<RECT>& areas,
             unsigned alpha = 255, bool exact = false);
    // The window was destroyed (or made anew): its shared image and GC go.
    void Forget(unsigned long xwindow);
    PresentStats Stats() const { return m_stats; }

private:
    struct Target;
    Target* TargetOf(unsigned long xwindow, void* argbVisual, int width, int height);
    void PutShared(Target& target, const Surface& pixels, const std::vector<RECT>& areas, unsigned alpha);
    void PutPlain(Target& target, const Surface& pixels, const std::vector<RECT>& areas, unsigned alpha);

    _XDisplay* m_display;
    bool m_shared = false;
    std::map<unsigned long, std::unique_ptr<Target>> m_targets;
    PresentStats m_stats;
};

}  // namespace platform
