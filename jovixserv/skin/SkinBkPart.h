// One part of a skinned dialog: a bitmap (shaping the window region), a child window or an
// owner-drawn control, with its anchors, hit kind and cached region.
#pragma once

#include "jovixserv/skin/Dib.h"
#include "jovixserv/skin/SkinBaseDialog.h"

class CSkinBaseDialog::CSkinBkPart {
public:
    CSkinBkPart(int kind, CSkinBaseDialog* owner) : m_kind(kind), m_owner(owner) {}
    virtual ~CSkinBkPart() = default;
    CSkinBkPart(const CSkinBkPart&) = delete;
    CSkinBkPart& operator=(const CSkinBkPart&) = delete;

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

    int m_kind;
    CDib m_image;
    CWnd* m_child = nullptr;
    int m_useKey = 0;
    COLORREF m_key = 0;
    int m_horizontalAnchor = 0;
    int m_verticalAnchor = 0;
    int m_hitKind = 0;
    CSkinBaseDialog* m_owner;
    RECT m_rect{};
    SkinRegion m_region;
    int m_visible = 1;
    RECT m_regionRect{-123523, -145675, 134578, 189325};
};

// A skinned button as a part: laid out by anchors, drawn by the button itself.
template <class Control>
class CSkinBaseDialog::CSkinOwnerDrawControl : public CSkinBaseDialog::CSkinBkPart {
public:
    CSkinOwnerDrawControl(Control* control, CSkinBaseDialog* owner)
        : CSkinBkPart(SKIN_PART_CONTROL, owner), m_control(control) {
        m_child = control;
    }
    void Draw(CDC* dc) override {
        if (dc != nullptr && m_control != nullptr) {
            if (IsVisible()) m_control->DrawOnParent(dc);
            return;
        }
        CSkinBkPart::Draw(dc);
    }

private:
    Control* m_control;
};
