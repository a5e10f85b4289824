// Makes the skinned windows behave as a group on the desktop: a dragged window snaps
// against its neighbours, a resized window snaps its edges to them, and dragging a
// sticky window moves every window that touches it, directly or through others.
// UI thread only; every operation holds the manager's lock for its whole duration.
#pragma once

#include <map>

#include "jovixserv/common/Section.h"
#include "platform/afx/Wnd.h"

struct StickyItem {
    bool visible;   // takes part in snapping and gluing
    CWnd* gluedTo;  // the window this one moves with, or null
    CWnd* window;
    bool sticky;    // dragging it drags its group along
};

class CStickyDragManager {
public:
    // Pixels within which edges snap, and what is taken off every side of a neighbour's
    // rectangle before it is a snapping or gluing target (the artwork does not reach it).
    static constexpr int kSnapDistance = 5;
    static constexpr int kMargin = 15;

    CStickyDragManager() = default;
    virtual ~CStickyDragManager() = default;
    CStickyDragManager(const CStickyDragManager&) = delete;
    CStickyDragManager& operator=(const CStickyDragManager&) = delete;

    void Register(CWnd* wnd);
    void Unregister(CWnd* wnd);
    void SetSticky(CWnd* wnd, bool sticky);
    void SetVisible(CWnd* wnd, bool visible);
    bool IsSticky(CWnd* wnd);
    bool IsVisible(CWnd* wnd);

    // Adjusts the proposed rectangle of a window being dragged.
    void SnapMoving(CWnd* wnd, RECT* proposed);
    // Forms the glued group of a sticky window about to be dragged.
    void BeginDrag(CWnd* wnd);
    // Moves the group along with the dragged window, in one deferred batch.
    void MoveGlued(CWnd* wnd, const RECT* proposed);
    // Adjusts the proposed rectangle of a window being resized.
    void SnapSizing(CWnd* wnd, RECT* proposed);

private:
    static bool Exists(CWnd* wnd);
    static RECT WindowRect(CWnd* wnd);
    static bool Touches(CWnd* leader, CWnd* candidate);
    // The registered item of a live window; a window that is gone is dropped. Under m_lock.
    StickyItem* LiveItem(CWnd* wnd);
    void Glue(CWnd* leader, std::map<CWnd*, StickyItem*>& candidates, std::map<CWnd*, bool>& group);

    int m_snapDistance = kSnapDistance;
    std::map<CWnd*, StickyItem> m_items;
    Wrappers::CSection m_lock;
};

// The program's one manager, from start to end.
CStickyDragManager& StickyDragManager();
