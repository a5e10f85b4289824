/*
 * Keeps a map from each registered window to its visible, sticky and glued state, and uses it to
 * correct proposed rectangles and to move neighbours along. A drag begins with BeginDrag, which
 * collects the touching windows through Glue and Touches and leaves the result in gluedTo. While
 * the window moves, SnapMoving edits the proposed rectangle and MoveGlued applies the same shift
 * to the group, so MoveGlued needs the rectangle as it stands after snapping. SnapSizing works
 * apart from the groups. The private helpers take no lock and rely on the caller's.
 */
#include "jovixserv/skin/StickyDragManager.h"

#include <cstdlib>
#include <vector>

#include "platform/user/Rect.h"

using Wrappers::CSectionGuard;

// Built on the first call; C++ makes that initialisation happen once, even when calls race.
CStickyDragManager& StickyDragManager() {
    static CStickyDragManager manager;
    return manager;
}

// Calls through the pointer, so a window object has to be unregistered before it is deleted. A
// live object whose window is already destroyed simply counts as gone.
bool CStickyDragManager::Exists(CWnd* wnd) { return wnd != nullptr && ::IsWindow(wnd->GetSafeHwnd()) != FALSE; }

RECT CStickyDragManager::WindowRect(CWnd* wnd) {
    RECT r{};
    wnd->GetWindowRect(&r);
    return r;
}

void CStickyDragManager::Register(CWnd* wnd) {
    CSectionGuard guard(m_lock);
    // A second registration changes nothing, so the sticky and glued state already recorded
    // survives.
    if (!Exists(wnd) || m_items.count(wnd) != 0) return;
    // Visibility is read once here; later changes reach the item only through SetVisible.
    m_items[wnd] = StickyItem{wnd->IsWindowVisible() != FALSE, nullptr, wnd, false};
}

void CStickyDragManager::Unregister(CWnd* wnd) {
    CSectionGuard guard(m_lock);
    m_items.erase(wnd);
}

StickyItem* CStickyDragManager::LiveItem(CWnd* wnd) {
    auto it = m_items.find(wnd);
    if (it == m_items.end()) return nullptr;
    if (!Exists(wnd)) {
        // Erasing here means a destroyed window leaves the map at the next attempt to set its
        // state.
        m_items.erase(it);
        return nullptr;
    }
    // The pointer stays valid while other items come and go, since std::map never moves its
    // elements; only erasing this item ends it.
    return &it->second;
}

void CStickyDragManager::SetSticky(CWnd* wnd, bool sticky) {
    CSectionGuard guard(m_lock);
    if (StickyItem* item = LiveItem(wnd)) item->sticky = sticky;
}

void CStickyDragManager::SetVisible(CWnd* wnd, bool visible) {
    CSectionGuard guard(m_lock);
    if (StickyItem* item = LiveItem(wnd)) item->visible = visible;
}

bool CStickyDragManager::IsSticky(CWnd* wnd) {
    CSectionGuard guard(m_lock);
    auto it = m_items.find(wnd);
    return Exists(wnd) && it != m_items.end() && it->second.sticky;
}

bool CStickyDragManager::IsVisible(CWnd* wnd) {
    CSectionGuard guard(m_lock);
    auto it = m_items.find(wnd);
    return Exists(wnd) && it != m_items.end() && it->second.visible;
}

void CStickyDragManager::SnapMoving(CWnd* wnd, RECT* proposed) {
    CSectionGuard guard(m_lock);
    if (proposed == nullptr || m_items.count(wnd) == 0) return;
    const int d = m_snapDistance;
    RECT& r = *proposed;
    for (auto& [other, item] : m_items) {
        if (other == wnd || !item.visible || !Exists(other)) continue;
        RECT n = WindowRect(other);
        InflateRect(&n, -kMargin, -kMargin);
        RECT reach = r;
        // Growing the rectangle lets a neighbour that is near but not yet overlapping pass the
        // test below; the edge comparisons then decide.
        InflateRect(&reach, d, d);
        RECT overlap;
        if (!IntersectRect(&overlap, &reach, &n)) continue;
        LONG dx = 0;
        LONG dy = 0;
        // At most one edge pair is used per neighbour, the horizontal ones first. With a
        // neighbour's window at left 100, n.left is 115; a dragged right edge at 112 gives dx = 3
        // and lands on 115. A gap of exactly 5 does not snap.
        if (std::abs(n.left - r.right) < d) {
            dx = n.left - r.right;
        } else if (std::abs(n.right - r.left) < d) {
            dx = n.right - r.left;
        } else if (std::abs(n.top - r.bottom) < d) {
            dy = n.top - r.bottom;
        } else if (std::abs(n.bottom - r.top) < d) {
            dy = n.bottom - r.top;
        }
        // Members of the window's own group are skipped: they follow the drag, and snapping to
        // them would hold the window at its old place. The shift changes r at once, so later
        // neighbours are compared with the moved rectangle.
        if ((dx != 0 || dy != 0) && item.gluedTo != wnd) OffsetRect(&r, dx, dy);
    }
}

bool CStickyDragManager::Touches(CWnd* leader, CWnd* candidate) {
    RECT l = WindowRect(leader);
    // Matches what SnapMoving produces: a right edge snapped to 115 against a window at left 100
    // shrinks here to 100, equal to the candidate's left edge.
    InflateRect(&l, -kMargin, -kMargin);
    const RECT c = WindowRect(candidate);
    RECT reach = l;
    // Rectangles that only share an edge have an empty intersection, so one pixel is added before
    // testing that they meet along that edge.
    InflateRect(&reach, 1, 1);
    RECT overlap;
    if (!IntersectRect(&overlap, &reach, &c)) return false;
    return l.left == c.right || l.right == c.left || l.top == c.bottom || l.bottom == c.top;
}

void CStickyDragManager::Glue(CWnd* leader, std::map<CWnd*, StickyItem*>& candidates, std::map<CWnd*, bool>& group) {
    for (auto& [wnd, item] : candidates) {
        if (wnd == leader || item->gluedTo != nullptr || !Touches(leader, wnd)) continue;
        group[wnd] = true;
        // Set before the recursion, so a window already reached is not visited again and a ring of
        // touching windows ends.
        item->gluedTo = leader;
        Glue(wnd, candidates, group);
    }
}

void CStickyDragManager::BeginDrag(CWnd* wnd) {
    CSectionGuard guard(m_lock);
    auto dragged = m_items.find(wnd);
    if (dragged == m_items.end() || !dragged->second.sticky) return;
    std::map<CWnd*, StickyItem*> candidates;
    for (auto& [other, item] : m_items) {
        if (!item.visible) continue;
        // Old links are cleared first, because Glue passes over any item whose gluedTo is set.
        item.gluedTo = nullptr;
        if (Exists(other)) candidates[other] = &item;
    }
    std::map<CWnd*, bool> group;
    Glue(wnd, candidates, group);
    for (auto& [other, item] : m_items)
        if (item.visible) item.gluedTo = nullptr;
    // Glue links each window to the one it was reached from. Here the chain is flattened: if A
    // touches B and B touches C, both B and C end up pointing at A, which is what MoveGlued
    // searches for.
    for (auto& [member, unused] : group)
        if (member != wnd) m_items[member].gluedTo = wnd;
    // The dragged window can be reached back through a neighbour; it must not follow another
    // window.
    dragged->second.gluedTo = nullptr;
}

void CStickyDragManager::MoveGlued(CWnd* wnd, const RECT* proposed) {
    CSectionGuard guard(m_lock);
    if (proposed == nullptr || !Exists(wnd)) return;
    std::vector<CWnd*> glued;
    for (auto& [other, item] : m_items)
        if (item.visible && item.gluedTo == wnd && Exists(other)) glued.push_back(other);
    if (glued.empty()) return;
    const RECT current = WindowRect(wnd);
    // The shift is taken from the window's present position, so this has to run before the window
    // itself is moved to the proposed rectangle.
    const LONG dx = proposed->left - current.left;
    const LONG dy = proposed->top - current.top;
    HDWP batch = ::BeginDeferWindowPos(static_cast<int>(glued.size()));
    for (CWnd* other : glued) {
        const RECT r = WindowRect(other);
        // A failed DeferWindowPos returns null and the batch must then be abandoned, so neither
        // further windows nor EndDeferWindowPos may use it.
        if (batch != nullptr)
            batch = ::DeferWindowPos(batch, other->GetSafeHwnd(), nullptr, r.left + dx, r.top + dy, 0, 0,
                                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (batch != nullptr) ::EndDeferWindowPos(batch);
}

void CStickyDragManager::SnapSizing(CWnd* wnd, RECT* proposed) {
    CSectionGuard guard(m_lock);
    if (proposed == nullptr) return;
    const int d = m_snapDistance;
    RECT& r = *proposed;
    for (auto& [other, item] : m_items) {
        if (other == wnd || !Exists(other)) continue;
        const RECT w = WindowRect(other);
        RECT reach = w;
        InflateRect(&reach, d, d);
        RECT overlap;
        if (!IntersectRect(&overlap, &reach, &r)) continue;
        // Each edge is tested on its own, so a corner can snap both ways. With w.left at 200, a
        // right edge at 197 becomes 200 and the other edges stay.
        if (std::abs(r.right - w.left) < d) r.right = w.left;
        if (std::abs(r.left - w.right) < d) r.left = w.right;
        if (std::abs(r.top - w.bottom) < d) r.top = w.bottom;
        if (std::abs(r.bottom - w.top) < d) r.bottom = w.top;
    }
}
