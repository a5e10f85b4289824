// Putting window pictures into X windows: the damaged rectangles only, through MIT-SHM
// where the server can attach our memory (a server on this machine), else plain images.
#include "platform/user/X11Present.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>

#include "platform/user/Rect.h"
#include "platform/user/X11Grab.h"

// Xlib last: its macros (None, Status, Bool...) would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace platform {
namespace {

// More rectangles than this in one put go as their bounding rectangle.
constexpr std::size_t kMaxRects = 32;

// A segment of shared memory attached by us and by the server; the segment goes away once
// both detach (it is marked for removal as soon as the server holds it).
struct SharedSegment {
    XShmSegmentInfo info{};
    bool attached = false;

    bool Make(::Display* display, std::size_t bytes) {
        info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (info.shmid < 0) return false;
        void* address = shmat(info.shmid, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(info.shmid, IPC_RMID, nullptr);
            info.shmid = -1;
            return false;
        }
        info.shmaddr = static_cast<char*>(address);
        info.readOnly = True;
        attached = X11RequestsSucceed(display, [&] { XShmAttach(display, &info); });
        shmctl(info.shmid, IPC_RMID, nullptr);
        return attached;
    }
    void Release(::Display* display) {
        if (attached) XShmDetach(display, &info);
        attached = false;
        if (info.shmaddr != nullptr) shmdt(info.shmaddr);
        info.shmaddr = nullptr;
    }
};

// Four premultiplied channels times `alpha` / 255.
std::uint32_t Scaled(std::uint32_t pixel, unsigned alpha) {
    std::uint32_t scaled = 0;
    for (int shift = 0; shift < 32; shift += 8)
        scaled |= ((((pixel >> shift) & 0xFFu) * alpha + 127u) / 255u) << shift;
    return scaled;
}

void CopyRow(const std::uint32_t* from, std::uint32_t* to, int count, unsigned alpha) {
    if (alpha == 255) {
        std::memcpy(to, from, static_cast<std::size_t>(count) * 4);
        return;
    }
    for (int i = 0; i < count; ++i) to[i] = Scaled(from[i], alpha);
}

}  // namespace

struct X11Presenter::Target {
    ::Display* display = nullptr;
    ::Window xwindow = 0;
    GC gc = nullptr;
    Visual* visual = nullptr;
    int depth = 0;
    int width = 0;
    int height = 0;
    SharedSegment segment;
    XImage* shared = nullptr;         // over the segment; null without MIT-SHM
    unsigned long pendingSerial = 0;  // the last shared put, until the server has read it

    ~Target() {
        if (shared != nullptr) {
            shared->data = nullptr;  // the segment is not the image's to free
            XDestroyImage(shared);
        }
        segment.Release(display);
        if (gc != nullptr) XFreeGC(display, gc);
    }
};

X11Presenter::X11Presenter(_XDisplay* display) : m_display(display) {
    if (XShmQueryExtension(display) == False) return;
    // A server on another machine cannot attach our memory: try it once.
    SharedSegment probe;
    m_shared = probe.Make(display, 4096);
    probe.Release(display);
    m_stats.sharedMemory = m_shared;
}

X11Presenter::~X11Presenter() = default;

void X11Presenter::Forget(unsigned long xwindow) { m_targets.erase(xwindow); }

X11Presenter::Target* X11Presenter::TargetOf(unsigned long xwindow, void* argbVisual, int width, int height) {
    auto found = m_targets.find(xwindow);
    if (found != m_targets.end() && found->second->width == width && found->second->height == height)
        return found->second.get();
    m_targets.erase(xwindow);
    auto target = std::make_unique<Target>();
    target->display = m_display;
    target->xwindow = xwindow;
    target->width = width;
    target->height = height;
    const int screen = DefaultScreen(m_display);
    target->visual = argbVisual != nullptr ? static_cast<Visual*>(argbVisual) : DefaultVisual(m_display, screen);
    target->depth = argbVisual != nullptr ? 32 : DefaultDepth(m_display, screen);
    if (target->depth < 24) return nullptr;
    target->gc = XCreateGC(m_display, xwindow, 0, nullptr);
    if (m_shared) {
        XImage* image = XShmCreateImage(m_display, target->visual, static_cast<unsigned>(target->depth), ZPixmap,
                                        nullptr, &target->segment.info, static_cast<unsigned>(width),
                                        static_cast<unsigned>(height));
        if (image != nullptr && image->bits_per_pixel == 32 &&
            target->segment.Make(m_display, static_cast<std::size_t>(image->bytes_per_line) * height)) {
            image->data = target->segment.info.shmaddr;
            target->shared = image;
        } else if (image != nullptr) {
            XDestroyImage(image);
        }
    }
    Target* made = target.get();
    m_targets[xwindow] = std::move(target);
    return made;
}

void X11Presenter::Put(unsigned long xwindow, void* argbVisual, const Surface& pixels, const std::vector<RECT>& areas,
                       unsigned alpha, bool exact) {
    if (pixels.BitsPerPixel() != 32 || pixels.BottomUp()) return;
    const RECT whole{0, 0, pixels.Width(), pixels.Height()};
    std::vector<RECT> clipped;
    RECT bounds{};
    for (const RECT& area : areas) {
        RECT r{};
        if (IntersectRect(&r, &area, &whole) == FALSE) continue;
        clipped.push_back(r);
        UnionRect(&bounds, &bounds, &r);
    }
    if (clipped.empty()) return;
    if (clipped.size() > kMaxRects && !exact) clipped.assign(1, bounds);
    Target* target = TargetOf(xwindow, argbVisual, pixels.Width(), pixels.Height());
    if (target == nullptr) return;
    if (argbVisual == nullptr) alpha = 255;  // only an ARGB window carries its alpha in its pixels
    if (target->shared != nullptr)
        PutShared(*target, pixels, clipped, alpha);
    else
        PutPlain(*target, pixels, clipped, alpha);
    for (const RECT& r : clipped) {
        ++m_stats.puts;
        m_stats.pixels += static_cast<std::uint64_t>(r.right - r.left) * static_cast<std::uint64_t>(r.bottom - r.top);
    }
    XFlush(m_display);
}

void X11Presenter::PutShared(Target& target, const Surface& pixels, const std::vector<RECT>& areas, unsigned alpha) {
    // The server reads the segment when it handles a put: the last one must be done
    // before the segment is written again.
    if (target.pendingSerial != 0 && LastKnownRequestProcessed(m_display) < target.pendingSerial)
        XSync(m_display, False);
    target.pendingSerial = 0;
    XImage& image = *target.shared;
    for (const RECT& r : areas) {
        for (LONG y = r.top; y < r.bottom; ++y) {
            const auto* from = reinterpret_cast<const std::uint32_t*>(pixels.Row(static_cast<int>(y))) + r.left;
            auto* to = reinterpret_cast<std::uint32_t*>(image.data + static_cast<std::ptrdiff_t>(y) * image.bytes_per_line) +
                       r.left;
            CopyRow(from, to, static_cast<int>(r.right - r.left), alpha);
        }
    }
    for (std::size_t i = 0; i < areas.size(); ++i) {
        const RECT& r = areas[i];
        const bool last = i + 1 == areas.size();
        // The last put asks for a completion event, which tells when the segment is free.
        if (last) target.pendingSerial = NextRequest(m_display);
        XShmPutImage(m_display, target.xwindow, target.gc, &image, static_cast<int>(r.left), static_cast<int>(r.top),
                     static_cast<int>(r.left), static_cast<int>(r.top), static_cast<unsigned>(r.right - r.left),
                     static_cast<unsigned>(r.bottom - r.top), last ? True : False);
    }
}

void X11Presenter::PutPlain(Target& target, const Surface& pixels, const std::vector<RECT>& areas, unsigned alpha) {
    if (alpha == 255) {
        // Straight from the surface: Xlib sends only the rectangle asked for.
        XImage* image = XCreateImage(m_display, target.visual, static_cast<unsigned>(target.depth), ZPixmap, 0,
                                     const_cast<char*>(reinterpret_cast<const char*>(pixels.Bits())),
                                     static_cast<unsigned>(pixels.Width()), static_cast<unsigned>(pixels.Height()), 32,
                                     pixels.Stride());
        if (image == nullptr) return;
        for (const RECT& r : areas)
            XPutImage(m_display, target.xwindow, target.gc, image, static_cast<int>(r.left), static_cast<int>(r.top),
                      static_cast<int>(r.left), static_cast<int>(r.top), static_cast<unsigned>(r.right - r.left),
                      static_cast<unsigned>(r.bottom - r.top));
        image->data = nullptr;  // the surface owns the pixels
        XDestroyImage(image);
        return;
    }
    for (const RECT& r : areas) {
        const int width = static_cast<int>(r.right - r.left);
        const int height = static_cast<int>(r.bottom - r.top);
        std::vector<std::uint32_t> scaled(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y)
            CopyRow(reinterpret_cast<const std::uint32_t*>(pixels.Row(static_cast<int>(r.top) + y)) + r.left,
                    scaled.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width), width, alpha);
        XImage* image = XCreateImage(m_display, target.visual, static_cast<unsigned>(target.depth), ZPixmap, 0,
                                     reinterpret_cast<char*>(scaled.data()), static_cast<unsigned>(width),
                                     static_cast<unsigned>(height), 32, width * 4);
        if (image == nullptr) continue;
        XPutImage(m_display, target.xwindow, target.gc, image, 0, 0, static_cast<int>(r.left), static_cast<int>(r.top),
                  static_cast<unsigned>(width), static_cast<unsigned>(height));
        image->data = nullptr;
        XDestroyImage(image);
    }
}

}  // namespace platform
