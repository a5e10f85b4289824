// One part of a skinned window: a bitmap (shaping the window region), a child window or an
// owner-drawn control, with its anchors, hit kind and cached region. The skinned dialogs
// and the track editor's skinned frame window both build on it. UI thread only.
#pragma once

#include <memory>

#include "jovixserv/skin/Dib.h"
#include "platform/afx/Dc.h"
#include "platform/afx/Wnd.h"
#include "platform/gdi/OwnedGdiObject.h"

// Part kinds.
constexpr int SKIN_PART_BITMAP = 101;
constexpr int SKIN_PART_WINDOW = 102;
constexpr int SKIN_PART_CONTROL = 103;

// Edge flags: anchors and hit kinds.
constexpr int SKIN_STRETCH = 2;
constexpr int SKIN_TOP = 4;
constexpr int SKIN_BOTTOM = 8;
constexpr int SKIN_LEFT = 16;
constexpr int SKIN_RIGHT = 32;
constexpr int SKIN_MOVE = 64;

using SkinRegion = platform::OwnedGdiObject<HRGN>;

class CSkinPart {
public:
    CSkinPart(int kind, CWnd* owner) : m_kind(kind), m_owner(owner) {}
    virtual ~CSkinPart() = default;
    CSkinPart(const CSkinPart&) = delete;
    CSkinPart& operator=(const CSkinPart&) = delete;

    // Draws on `dc`, or on the owner when null.
    virtual void Draw(CDC* dc);
    void SetRect(RECT rect, bool redraw);
    // Client coordinates of the owner.
    void GetRect(RECT* out) const;
    // Copies the part's region (client coordinates) into `out`, an existing region.
    bool GetRegion(HRGN out);
    bool HitTest(int x, int y);
    void MoveByAnchors(int dx, int dy);
    bool IsVisible() const;

    // The rectangle a drag of `hitKind` gives: `start` with the distance `d` applied to its
    // moving edges, held within the tracking limits (a maximum of 0 or less: no maximum).
    static RECT DragRect(RECT start, POINT d, int hitKind, const MINMAXINFO& limits);
    // The sizing cursor over a part of `hitKind`, or null when it has none.
    static LPCWSTR CursorForHitKind(int hitKind);

    int m_kind;
    CDib m_image;
    CWnd* m_child = nullptr;
    int m_useKey = 0;
    COLORREF m_key = 0;
    int m_horizontalAnchor = 0;
    int m_verticalAnchor = 0;
    int m_hitKind = 0;
    CWnd* m_owner;
    RECT m_rect{};
    SkinRegion m_region;
    int m_visible = 1;
    RECT m_regionRect{-123523, -145675, 134578, 189325};
};
