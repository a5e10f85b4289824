// One part of a skinned dialog (see CSkinPart), and the skinned button as a part.
#pragma once

#include "jovixserv/skin/SkinBaseDialog.h"
#include "jovixserv/skin/SkinPart.h"

class CSkinBaseDialog::CSkinBkPart : public CSkinPart {
public:
    CSkinBkPart(int kind, CSkinBaseDialog* owner) : CSkinPart(kind, owner) {}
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
