// Update regions, WM_PAINT, BeginPaint and EndPaint, window device contexts, and what a
// paint leaves reaching the display (PresentSurface: a colour-keyed window's finished mask).
#include <algorithm>
#include <atomic>

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiObject.h"
#include "platform/gdi/RegionObject.h"
#include "platform/kernel/LastError.h"
#include "platform/user/DisplayDriver.h"
#include "platform/user/WindowState.h"

namespace platform {
namespace {

// False for a window in LayeredMode::Update. NeedsPaint asks this of top-level windows only, so
// children of such a window still get WM_PAINT.
bool Paints(WindowRecord& window) { return StateOf(window).layered != LayeredMode::Update; }

// Reads the window's state without taking WindowLock: PaintNow, FindPaintWindow and PresentSurface
// hold the lock when they get here. An internal paint request counts even with an empty update
// region.
bool NeedsPaint(WindowRecord& window) {
    WindowState& state = StateOf(window);
    return (!state.invalid.IsEmpty() || state.internalPaint) && IsShown(window) &&
           (IsChildStyle(window) || Paints(window));
}

// Searches depth first, a parent before its children, because the children draw over it on the
// shared surface. A hidden window ends the search for its whole subtree.
HWND FindInWindow(HWND hwnd, const ThreadQueue* queue, HWND filter) {
    auto window = LookupWindow(hwnd);
    if (!window || (window->style.load() & WS_VISIBLE) == 0) return nullptr;
    // A window that fails the queue or filter test is still searched below: a child may belong to
    // another thread than its parent, and the filter names exactly one window, which may lie
    // deeper.
    if (window->Queue().get() == queue && (filter == nullptr || filter == hwnd) && NeedsPaint(*window)) return hwnd;
    // A window's children share its surface: the lowest paints first, so that the ones
    // above end up above where they overlap.
    const auto& children = StateOf(*window).children;
    // The list holds the topmost child first, so it is walked backwards.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (HWND child = FindInWindow(*it, queue, filter)) return child;
    return nullptr;
}

// Top-level windows are tried in the order given, not reversed as children are: each has a surface
// of its own, so none can draw over another's pixels.
HWND FindIn(const std::vector<HWND>& order, const ThreadQueue* queue, HWND filter) {
    for (HWND hwnd : order)
        if (HWND found = FindInWindow(hwnd, queue, filter)) return found;
    return nullptr;
}

// A child window paints over the siblings above it where they overlap unless it has
// WS_CLIPSIBLINGS (its visible region leaves them out then), and through its parents over
// theirs: `area` (window coordinates) is about to be drawn, so those parts of the windows
// above are painted again after it and stay above.
void RepaintSiblingsAbove(const std::shared_ptr<WindowRecord>& window, const Region& area,
                          std::vector<std::shared_ptr<ThreadQueue>>& wake) {
    // Only what can really be drawn counts. With WS_CLIPSIBLINGS the visible region already lacks
    // the siblings above, so the intersections with them below come out empty and nothing is
    // repainted needlessly.
    Region drawn = Region::Combine(area, VisibleRegion(window, false), RGN_AND);
    auto current = window;
    // Climbs one parent at a time up to the top-level window. `drawn` is only shifted on the way,
    // so a level without an overlapping sibling does not stop the climb.
    while (!drawn.IsEmpty() && IsChildStyle(*current)) {
        auto parent = LookupWindow(current->parent.load());
        if (!parent) break;
        const RECT cr = RectOf(*current);
        // For example, a drawn area starting at (5,5) in a child placed at (20,30) starts at
        // (25,35) in its parent.
        drawn.Offset(cr.left, cr.top);  // now in the parent's coordinates
        const std::vector<HWND> siblings = StateOf(*parent).children;
        for (HWND hwnd : siblings) {
            if (hwnd == current->Handle()) break;  // the ones before it lie above it
            auto sibling = LookupWindow(hwnd);
            if (!sibling || (sibling->style.load() & WS_VISIBLE) == 0) continue;
            const RECT sr = RectOf(*sibling);
            Region part = Region::Combine(drawn, Region(sr), RGN_AND);
            if (part.IsEmpty()) continue;
            // AddInvalid expects the sibling's own coordinates: a part starting at (25,35) over a
            // sibling placed at (22,30) becomes (3,5).
            part.Offset(-sr.left, -sr.top);
            // The sibling's children are marked too, since they share the overdrawn pixels. The
            // queues only gather in `wake`; the caller has to pass them to WakeForPaint.
            AddInvalid(sibling, part, true, true, wake);
        }
        current = parent;
    }
}

// The window's device context: its surface, origin and visible part.
HDC MakeWindowDc(const std::shared_ptr<WindowRecord>& window, bool clipChildren, bool wholeWindow = false) {
    // Filled in under WindowLock, so that origin and visible region describe the same moment. The
    // result is null when the window has no top-level window or that one has no surface.
    std::shared_ptr<DeviceContext> dc;
    {
        std::lock_guard guard(WindowLock());
        auto top = TopLevelOf(window);
        if (!top) return nullptr;
        auto surface = SurfaceOf(*top);
        if (!surface) return nullptr;
        const POINT origin = ScreenOrigin(*window);
        const POINT topOrigin = ScreenOrigin(*top);
        // A child that is not shown gets an empty region, so drawing through its context changes
        // nothing. A top-level window keeps its visible region even while it is not shown.
        Region visible = IsShown(*window) || !IsChildStyle(*window) ? VisibleRegion(window, clipChildren) : Region();
        if (!wholeWindow && (window->style.load() & (WS_HSCROLL | WS_VSCROLL)) != 0) {
            // The scroll bars lie outside the client area.
            const RECT r = RectOf(*window);
            visible = Region::Combine(visible, Region(ClientAreaOf(window->Handle(), SIZE{r.right - r.left, r.bottom - r.top})),
                                      RGN_AND);
        }
        // The origin is the window's place within the top-level surface: a child at screen
        // (130,90) in a top-level window at (100,50) gets (30,40).
        dc = std::make_shared<DeviceContext>(surface, POINT{origin.x - topOrigin.x, origin.y - topOrigin.y},
                                             std::move(visible));
    }
    // The handle stays registered until ReleaseDC removes it, which is also when the drawing is
    // presented.
    return InsertDeviceContext(std::move(dc));
}

// Drawing through the window device context `hdc` changed `area` of its top-level window's
// surface (in the top-level window's coordinates), and the context is released (a paint
// through it is over): only that part goes to the screen.
void SurfaceTouched(HWND hwnd, HDC hdc, const Region& area) {
    auto window = LookupWindow(hwnd);
    const auto through = [hdc](const std::pair<HDC, Region>& paint) { return paint.first == hdc; };
    std::vector<HWND> tops;
    {
        std::lock_guard guard(WindowLock());
        if (window) {
            if (auto top = TopLevelOf(window)) {
                // The entry must go before PresentSurface runs, or UnfinishedArea would still
                // count this paint and hold its pixels back. A context from GetDC has no entry,
                // and nothing is erased.
                std::erase_if(StateOf(*top).paintsUnderWay, through);
                tops.push_back(top->Handle());
            }
        } else {
            // Destroyed while it painted: its paint is over, in whichever window it was under way.
            for (HWND h : TopLevelOrder())
                if (auto top = LookupWindow(h); top && std::erase_if(StateOf(*top).paintsUnderWay, through) > 0)
                    tops.push_back(h);
        }
    }
    const Region none;
    // Runs after the lock is released, since PresentSurface takes it itself. For a destroyed
    // window the empty region reports no new pixels, but lets out what a colour-keyed window had
    // held back for that paint.
    for (HWND top : tops) PresentSurface(top, window ? &area : &none);
}

// A paint through `hdc` of `window` over `update` (its coordinates) begins.
void PaintBegins(const std::shared_ptr<WindowRecord>& window, HDC hdc, Region update) {
    std::lock_guard guard(WindowLock());
    auto top = TopLevelOf(window);
    if (!top) return;
    const POINT origin = ScreenOrigin(*window);
    const POINT topOrigin = ScreenOrigin(*top);
    // Moved from the window's coordinates to those of the top-level surface, in which
    // UnfinishedArea adds up the areas of all its windows.
    update.Offset(origin.x - topOrigin.x, origin.y - topOrigin.y);
    StateOf(*top).paintsUnderWay.emplace_back(hdc, std::move(update));
}

// A colour key as a surface pixel's colour bits (0x00RRGGBB).
std::uint32_t KeyBits(COLORREF key) { return ((key & 0xFF) << 16) | (key & 0xFF00) | ((key >> 16) & 0xFF); }

// A top-level window that paints and is see-through where it paints its colour key.
bool KeyedByPaint(WindowRecord& top) {
    const WindowState& state = StateOf(top);
    return (top.exStyle.load() & WS_EX_LAYERED) != 0 && !IsChildStyle(top) &&
           state.layered == LayeredMode::Attributes && (state.layeredFlags & LWA_COLORKEY) != 0;
}

// One running total for all windows. It is atomic because FinishedMaskPixelsRead reads it without
// WindowLock.
std::atomic<std::uint64_t>& MaskPixelsRead() {
    static std::atomic<std::uint64_t> read{0};
    return read;
}

// Adds the update regions of `window` and its shown descendants to `out`, in the
// coordinates of the top-level window at `topOrigin` (screen).
void AddPendingPaints(const std::shared_ptr<WindowRecord>& window, POINT topOrigin, Region& out) {
    // A hidden window is skipped with its descendants, so their update regions hold nothing back.
    if ((window->style.load() & WS_VISIBLE) == 0) return;
    WindowState& state = StateOf(*window);
    // An internal paint request alone has no area and adds nothing to `out`.
    if (NeedsPaint(*window) && !state.invalid.IsEmpty()) {
        Region part = state.invalid;
        const POINT origin = ScreenOrigin(*window);
        part.Offset(origin.x - topOrigin.x, origin.y - topOrigin.y);
        out = Region::Combine(out, part, RGN_OR);
    }
    for (HWND hwnd : state.children)
        if (auto child = LookupWindow(hwnd)) AddPendingPaints(child, topOrigin, out);
}

// A null rectangle stands for the whole client area.
Region RegionArg(HWND hwnd, const RECT* rect) {
    if (rect != nullptr) return Region(*rect);
    RECT client{};
    GetClientRect(hwnd, &client);
    return Region(client);
}

// Paints now: WM_PAINT for the window when it needs it, then for its children when asked.
void PaintNow(HWND hwnd, bool children) {
    // What to do is read under WindowLock, but WM_PAINT is sent without it, because the handler
    // comes back here through BeginPaint, which locks again. The child list is a copy from before
    // the parent paints: a child destroyed meanwhile is no longer found and is skipped.
    bool needs = false;
    std::vector<HWND> kids;
    if (auto window = LookupWindow(hwnd)) {
        std::lock_guard guard(WindowLock());
        needs = NeedsPaint(*window);
        if (children) kids = StateOf(*window).children;
    }
    if (needs) SendMessageW(hwnd, WM_PAINT, 0, 0);
    std::reverse(kids.begin(), kids.end());  // bottom first, so the top ones end up above
    for (HWND child : kids) PaintNow(child, true);
}

}  // namespace

bool PaintPending(WindowRecord& window) { return NeedsPaint(window); }

// An area counts as unfinished while it waits for WM_PAINT and again from BeginPaint until its
// context is released. The result is in the top-level window's coordinates. PresentSurface calls
// this with WindowLock held.
Region UnfinishedArea(const std::shared_ptr<WindowRecord>& top) {
    Region out;
    AddPendingPaints(top, ScreenOrigin(*top), out);
    for (const auto& paint : StateOf(*top).paintsUnderWay) out = Region::Combine(out, paint.second, RGN_OR);
    return out;
}

// Null when there is no mask, the window is no longer keyed, or its size or key changed since the
// mask was made. The pointer leads into the window's state, and PresentSurface may reset or update
// the mask, so hold WindowLock for as long as it is used.
const Region* FinishedMask(WindowRecord& top) {
    WindowState& state = StateOf(top);
    if (!state.finishedMask || !KeyedByPaint(top)) return nullptr;
    const RECT r = RectOf(top);
    if (!state.finishedMask->Describes(r.right - r.left, r.bottom - r.top, KeyBits(state.key))) return nullptr;
    return &state.finishedMask->Shape();
}

std::uint64_t FinishedMaskPixelsRead() { return MaskPixelsRead().load(); }

// A null `area` means the whole surface changed; an empty one means no new pixels, only a chance
// for held-back ones to go out. Colour-keyed windows present finished parts only, so a half-done
// paint does not show up in their shape; other windows pass the change straight on.
void PresentSurface(HWND hwnd, const Region* area) {
    auto top = LookupWindow(hwnd);
    if (!top) return;
    Region present;
    bool keyed = false;
    {
        std::lock_guard guard(WindowLock());
        WindowState& state = StateOf(*top);
        keyed = KeyedByPaint(*top) && state.surface;
        // Dropping the mask here makes a window that becomes keyed again start with a full read
        // instead of an outdated shape.
        if (!keyed) {
            state.finishedMask.reset();
            state.unpresented = Region();
        } else {
            const std::shared_ptr<Surface> surface = SurfaceOf(*top);
            if (!surface) return;
            const Region whole(RECT{0, 0, surface->Width(), surface->Height()});
            const Region changed = area != nullptr ? Region::Combine(*area, whole, RGN_AND) : whole;
            // Changes add up across calls, because a part that is still being painted cannot go
            // out yet.
            state.unpresented = Region::Combine(state.unpresented, changed, RGN_OR);
            if (state.unpresented.IsEmpty()) return;
            const Region unfinished = UnfinishedArea(top);
            // The byte order is swapped to match the surface: RGB(255,0,128) is 0x008000FF as a
            // COLORREF and 0xFF0080 as key bits.
            const std::uint32_t key = KeyBits(state.key);
            KeyedShape& mask = state.finishedMask ? *state.finishedMask : state.finishedMask.emplace();
            const std::uint64_t read = mask.ScannedPixels();
            bool reshaped = false;
            // If columns 0 to 100 changed and 60 to 100 still await a paint, 0 to 60 go out now
            // and the rest stays in `unpresented` for a later call.
            present = Region::Combine(state.unpresented, unfinished, RGN_DIFF);
            if (!mask.Knows(surface, key, false)) {
                // A first paint, or the first at a new size or key: every pixel is read, those
                // of a paint still to come as they are now (read again once it is done), so a
                // child that never paints (its thread is busy) holds back only its own part.
                mask.Update(surface, key, false, nullptr, reshaped);
            } else {
                // Everything that changed is still being painted; it stays in `unpresented`, and
                // the release that ends the paint calls here again.
                if (present.IsEmpty()) return;
                mask.Update(surface, key, false, &present, reshaped);
            }
            // After a full read too, the unfinished part stays listed, which is what causes it to
            // be read again later.
            state.unpresented = Region::Combine(state.unpresented, present, RGN_DIFF);
            if (reshaped) ++state.finishedMaskChanges;
            // The mask's own count runs on, so only the pixels read by this call are added.
            MaskPixelsRead() += mask.ScannedPixels() - read;
        }
    }
    // The display is called after WindowLock is released. After a full read `present` can be
    // empty, when all of the change is still pending.
    if (keyed) {
        Display().SurfaceDamaged(hwnd, present);
    } else if (area == nullptr) {
        Display().SurfaceChanged(hwnd);
    } else if (!area->IsEmpty()) {
        Display().SurfaceDamaged(hwnd, *area);
    }
}

// `area` is in the window's coordinates, and the caller holds WindowLock. Nothing is woken here:
// the queues gather in `wake`, for WakeForPaint after the lock is released.
void AddInvalid(const std::shared_ptr<WindowRecord>& window, const Region& area, bool erase, bool children,
                std::vector<std::shared_ptr<ThreadQueue>>& wake) {
    WindowState& state = StateOf(*window);
    const RECT r = RectOf(*window);
    const Region clipped = Region::Combine(area, Region(RECT{0, 0, r.right - r.left, r.bottom - r.top}), RGN_AND);
    // An area wholly outside the window leaves no trace, not even the erase flag.
    if (clipped.IsEmpty()) return;
    state.invalid = Region::Combine(state.invalid, clipped, RGN_OR);
    if (erase) state.erase = true;
    // Each queue is listed once, however many of its windows are marked. A window without a queue
    // is still marked.
    if (window->Queue() && std::find(wake.begin(), wake.end(), window->Queue()) == wake.end())
        wake.push_back(window->Queue());
    if (!children) return;
    for (HWND hwnd : state.children) {
        auto child = LookupWindow(hwnd);
        if (!child || (child->style.load() & WS_VISIBLE) == 0) continue;
        const RECT cr = RectOf(*child);
        Region part = clipped;
        // An area starting at (50,40) over a child placed at (30,30) starts at (20,10) in the
        // child. Whatever falls outside the child is cut off by the clipping in the nested call.
        part.Offset(-cr.left, -cr.top);
        AddInvalid(child, part, erase, true, wake);
    }
}

void WakeForPaint(const std::vector<std::shared_ptr<ThreadQueue>>& queues) {
    for (const auto& queue : queues) queue->NotifyPaint();
}

// Worked out afresh from the windows' state on every call, so a window keeps being found until
// BeginPaint or a validation clears what it has pending.
HWND FindPaintWindow(const ThreadQueue* queue, HWND filter) {
    std::lock_guard guard(WindowLock());
    return FindIn(TopLevelOrder(), queue, filter);
}

// The record must still be found by its handle, so this has to run before the handle is removed.
// Message-only windows are left alone.
void WindowDestroyed(HWND hwnd) {
    auto window = LookupWindow(hwnd);
    if (!window || window->messageOnly.load()) return;
    {
        std::lock_guard guard(WindowLock());
        std::erase(TopLevelOrder(), hwnd);
        if (IsChildStyle(*window))
            if (auto parent = LookupWindow(window->parent.load())) std::erase(StateOf(*parent).children, hwnd);
    }
    Display().WindowDestroyed(hwnd);
}

}  // namespace platform

using platform::LookupWindow;
using platform::Region;

// A null window means every top-level window. The list is copied so that WindowLock is free during
// the nested calls, which take it themselves.
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags) {
    if (hwnd == nullptr) {
        std::vector<HWND> all;
        {
            std::lock_guard guard(platform::WindowLock());
            all = platform::TopLevelOrder();
        }
        // The rectangle and region are not passed on: each window is treated over its whole client
        // area.
        for (HWND h : all) RedrawWindow(h, nullptr, nullptr, flags);
        return TRUE;
    }
    auto window = LookupWindow(hwnd);
    if (!window) return FALSE;
    Region area;
    // A region takes precedence over `rect`, which is then ignored.
    if (region != nullptr) {
        auto r = platform::RegionOfHandle(region);
        if (!r) return FALSE;
        area = *r;
    } else {
        area = platform::RegionArg(hwnd, rect);
    }
    // RDW_ALLCHILDREN wins over RDW_NOCHILDREN. With neither, children are included unless the
    // window has WS_CLIPCHILDREN, which keeps its drawing off them.
    const bool children = (flags & RDW_ALLCHILDREN) != 0 ||
                          ((flags & RDW_NOCHILDREN) == 0 && (window->style.load() & WS_CLIPCHILDREN) == 0);
    std::vector<std::shared_ptr<platform::ThreadQueue>> wake;
    {
        std::lock_guard guard(platform::WindowLock());
        auto& state = platform::StateOf(*window);
        if ((flags & RDW_INVALIDATE) != 0) platform::AddInvalid(window, area, (flags & RDW_ERASE) != 0, children, wake);
        if ((flags & RDW_INTERNALPAINT) != 0) {
            state.internalPaint = true;
            if (window->Queue()) wake.push_back(window->Queue());
        }
        if ((flags & RDW_VALIDATE) != 0) {
            // Validating columns 0 to 40 of a pending 0 to 100 leaves 40 to 100 and the erase
            // request. Once nothing is left to paint, the erase request goes as well.
            state.invalid = Region::Combine(state.invalid, area, RGN_DIFF);
            if (state.invalid.IsEmpty()) state.erase = false;
        }
        if ((flags & RDW_NOERASE) != 0) state.erase = false;
        if ((flags & RDW_NOINTERNALPAINT) != 0) state.internalPaint = false;
    }
    platform::WakeForPaint(wake);
    // RDW_UPDATENOW makes RDW_ERASENOW needless, because BeginPaint sends WM_ERASEBKGND itself.
    if ((flags & RDW_UPDATENOW) != 0) {
        platform::PaintNow(hwnd, children);
    } else if ((flags & RDW_ERASENOW) != 0) {
        bool erase = false;
        wake.clear();
        {
            std::lock_guard guard(platform::WindowLock());
            auto& state = platform::StateOf(*window);
            erase = state.erase && !state.invalid.IsEmpty();
            // Cleared before the message is sent, so that the later BeginPaint does not erase
            // again. The update region stays, and WM_PAINT still comes.
            state.erase = false;
            if (erase && platform::IsChildStyle(*window)) {
                const RECT r = platform::RectOf(*window);  // the erase is not clipped to the update region
                platform::RepaintSiblingsAbove(window, Region(RECT{0, 0, r.right - r.left, r.bottom - r.top}), wake);
            }
        }
        platform::WakeForPaint(wake);
        if (erase) {
            // Children are clipped out here, unlike in BeginPaint, so this erase does not wipe
            // what they show.
            HDC hdc = platform::MakeWindowDc(window, true);
            SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0);
            ReleaseDC(hwnd, hdc);
        }
    }
    if ((flags & RDW_VALIDATE) != 0) {
        // The paint that was pending there will not come: what waited for it is finished.
        const Region none;
        // An empty region rather than null, which would report the whole surface as changed.
        if (HWND top = GetAncestor(hwnd, GA_ROOT)) platform::PresentSurface(top, &none);
    }
    return TRUE;
}

// A false `erase` does not withdraw an earlier request: AddInvalid only ever sets the flag.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    return RedrawWindow(hwnd, rect, nullptr, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase) {
    if (region == nullptr) return InvalidateRect(hwnd, nullptr, erase);
    return RedrawWindow(hwnd, nullptr, region, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

// When this empties the update region no WM_PAINT follows, unless an internal paint was asked for.
BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    return RedrawWindow(hwnd, rect, nullptr, RDW_VALIDATE | RDW_NOCHILDREN);
}

BOOL ValidateRgn(HWND hwnd, HRGN region) {
    return RedrawWindow(hwnd, nullptr, region, RDW_VALIDATE | RDW_NOCHILDREN);
}

// Only looks at the update region, in the form of its bounding box. BeginPaint empties the region,
// so a paint handler has to ask before calling it.
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
    auto window = LookupWindow(hwnd);
    if (!window) return FALSE;
    std::lock_guard guard(platform::WindowLock());
    const auto& invalid = platform::StateOf(*window).invalid;
    if (rect != nullptr) *rect = invalid.IsEmpty() ? RECT{0, 0, 0, 0} : invalid.Bounds();
    return invalid.IsEmpty() ? FALSE : TRUE;
}

// Overwrites the caller's region with a copy and returns its kind, or ERROR for a bad window or
// region handle. As with GetUpdateRect, ask before BeginPaint.
int GetUpdateRgn(HWND hwnd, HRGN region, BOOL) {
    auto window = LookupWindow(hwnd);
    auto target = platform::LookupGdiAs<platform::RegionObject>(region);
    if (!window || !target) return ERROR;
    std::lock_guard guard(platform::WindowLock());
    target->Get() = platform::StateOf(*window).invalid;
    return target->Get().Kind();
}

// Returns only after the WM_PAINT handlers have run, and gives TRUE also when nothing needed
// painting. Children are included whatever the window's WS_CLIPCHILDREN style.
BOOL UpdateWindow(HWND hwnd) {
    if (!IsWindow(hwnd)) return FALSE;
    platform::PaintNow(hwnd, true);
    return TRUE;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
    auto window = LookupWindow(hwnd);
    if (!window || paint == nullptr) return nullptr;
    Region update;
    bool erase = false;
    std::vector<std::shared_ptr<platform::ThreadQueue>> wake;
    {
        std::lock_guard guard(platform::WindowLock());
        auto& state = platform::StateOf(*window);
        // Taking the region marks the window as painted from here on, so FindPaintWindow does not
        // return it again. Anything invalidated while the handler draws starts a new region and
        // leads to another WM_PAINT.
        update = std::move(state.invalid);
        state.invalid = Region();
        erase = state.erase;
        state.erase = false;
        state.internalPaint = false;
        if (platform::IsChildStyle(*window)) platform::RepaintSiblingsAbove(window, update, wake);
    }
    platform::WakeForPaint(wake);
    HDC hdc = platform::MakeWindowDc(window, false);
    if (hdc == nullptr) return nullptr;
    // Limits drawing to the update region on top of the visible part the context already has.
    if (auto dc = platform::DeviceContextOf(hdc)) dc->SetClip(update);
    // Registered before the erase below, so that a presentation during the paint holds this area
    // back until the context is released.
    platform::PaintBegins(window, hdc, update);
    *paint = PAINTSTRUCT{};
    paint->hdc = hdc;
    paint->rcPaint = update.IsEmpty() ? RECT{0, 0, 0, 0} : update.Bounds();
    // The erase flag tells the painter that the background is still to be drawn: it is TRUE only
    // when an erase was due and the handler returned 0.
    if (erase) paint->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) == 0 ? TRUE : FALSE;
    platform::PaintScrollBars(hwnd);
    return hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
    if (paint == nullptr) return FALSE;
    // Releasing the context does the real work: it ends the paint registered by BeginPaint and
    // presents what was drawn.
    ReleaseDC(hwnd, paint->hdc);
    return TRUE;
}

HDC GetDC(HWND hwnd) {
    // For the desktop, the context draws into a new surface of its own with the size of the
    // screen, at least 1 by 1.
    if (hwnd == nullptr || hwnd == GetDesktopWindow()) {
        const SIZE size = platform::Display().ScreenSize();
        auto surface = platform::Surface::Create(std::max<LONG>(1, size.cx), std::max<LONG>(1, size.cy));
        Region all(RECT{0, 0, size.cx, size.cy});
        return platform::InsertDeviceContext(std::make_shared<platform::DeviceContext>(surface, POINT{0, 0}, all));
    }
    auto window = LookupWindow(hwnd);
    if (!window) return nullptr;
    // No update region is taken or clipped to, and no paint is registered. What is drawn goes out
    // with ReleaseDC.
    return platform::MakeWindowDc(window, false);
}

HDC GetWindowDC(HWND hwnd) {
    if (hwnd == nullptr || hwnd == GetDesktopWindow()) return GetDC(hwnd);
    auto window = LookupWindow(hwnd);
    if (!window) return nullptr;
    // The last argument keeps the scroll bars inside the drawable part, which GetDC cuts off; the
    // origin is the same.
    return platform::MakeWindowDc(window, false, true);
}

int ReleaseDC(HWND hwnd, HDC hdc) {
    auto dc = platform::DeviceContextOf(hdc);
    // Memory contexts and unknown handles are refused and stay as they are.
    if (!dc || dc->IsMemory()) return 0;
    platform::RemoveGdiObject(hdc);
    // `dc` still holds the context after its handle is removed, so the touched area can be read
    // here. With a null window nothing is presented.
    if (hwnd != nullptr) platform::SurfaceTouched(hwnd, hdc, dc->TouchedArea());
    return 1;
}
