// The base of every dialog of the main program: a frameless, shaped, layered dialog whose
// look comes from the program's artwork. Bitmap parts (their key colour cut out) shape the
// window region and the hit areas; PNG images are shown by a second, per-pixel-alpha window
// (CSkinBackgroundDlg) kept directly behind the dialog; child windows and skinned buttons are
// laid out by anchors when the dialog changes size; parts with a hit kind move or resize it.
// Every skinned dialog takes part in the sticky window group. UI thread only.
//
// A derived dialog's OnInitDialog adds its parts, images and controls, sets its text, calls
// CSkinBaseDialog::OnInitDialog and then adds its z-order link (AddZOrderLink).
#pragma once

#include <memory>
#include <vector>

#include "platform/afx/Dc.h"
#include "platform/afx/Dialog.h"
#include "platform/afx/ToolTipCtrl.h"
#include "platform/gdi/Gdiplus.h"
#include "jovixserv/skin/SkinPart.h"
#include "jovixserv/skin/SkinPartDrag.h"

class CSkinBackgroundDlg;
class CSkinBaseButton;

// One PNG image of the background window.
struct SkinPngImage {
    std::unique_ptr<Gdiplus::Image> image;
    RECT rect{};  // client coordinates of the dialog
    int horizontalAnchor = 0;
    int verticalAnchor = 0;
    int hitKind = 0;
    int naturalSize = 0;  // non-zero: the rect takes the picture's own size

    // Stores the rect; the picture's size replaces a right or bottom of -1, or both sides
    // always with the natural size flag.
    void SetRect(RECT r);
};

class CSkinBaseDialog : public CDialog {
public:
    class CSkinBkPart;
    template <class Control>
    class CSkinOwnerDrawControl;

    // Keeps `behind` directly under `front`. The main window's link goes to the front of the
    // program's list (at end 0), every other dialog's to its end (1).
    struct CZOrderLink {
        CWnd* behind = nullptr;
        CWnd* front = nullptr;
        int atEnd = 1;
    };

    CSkinBaseDialog(UINT templateId, CWnd* parent);
    ~CSkinBaseDialog() override;

    // A bitmap part from RT_BITMAP resource `bitmapId` (0: none); a right or bottom of -1
    // takes the bitmap's width or height.
    int AddBitmapPart(WORD bitmapId, RECT rect, int horizontalAnchor, int verticalAnchor, int hitKind, int useKey,
                      COLORREF key);
    // An image from resource `id` of type "PNG"; false when the resource is missing or empty,
    // true otherwise (a picture that does not decode is not added).
    bool AddPngImage(WORD id, RECT rect, int horizontalAnchor, int verticalAnchor, int hitKind, int naturalSize);
    int AddWindowPart(CWnd* child, int horizontalAnchor, int verticalAnchor);
    int AddControlPart(CSkinBaseButton* button, int horizontalAnchor, int verticalAnchor);
    // Takes the part; its index.
    int AddPart(std::unique_ptr<CSkinBkPart> part, int horizontalAnchor, int verticalAnchor, int hitKind);
    // A skinned button from strip `bitmapId` at (x, y), registered as a control part, with
    // its tooltip (when given) in the dialog's tooltip control.
    bool AddSkinButton(CSkinBaseButton* button, WORD bitmapId, int x, int y, UINT id, int horizontalAnchor,
                       int verticalAnchor, const char* tooltip = nullptr);
    // The dialog's own tooltip control, made with its first tooltip; the dialog relays to it.
    CToolTipCtrl& ToolTip() { return m_toolTip; }

    // Screen coordinates; empty when there is nothing.
    void GetBitmapPartsRect(RECT* out);
    void GetPngImagesRect(RECT* out);
    void RebuildRegion(bool fit, bool redraw);

    static void AddZOrderLink(CZOrderLink* link);
    static void RemoveZOrderLink(CZOrderLink* link);
    static void RestoreZOrder();
    static std::vector<CZOrderLink*> ZOrderLinks();
    // A link {background, this dialog, atEnd} owned by the dialog and added to the list.
    void AddOwnZOrderLink(int atEnd);

    void SetSticky(bool sticky);
    void SetStickyVisible(bool visible);

    BOOL OnInitDialog() override;
    // Relays the mouse messages of the dialog and its children to the dialog's tooltip
    // control (so that the skinned buttons' tips show), then the dialog's keyboard.
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnOK() override;
    void OnCancel() override;

    // The index of the first part (in the order added) whose region holds the client point; -1.
    int PartAt(POINT client);
    // The index of the first image whose rect less 15 pixels on each side holds the point; -1.
    int ImageAt(POINT client) const;
    CSkinBkPart* Part(int index) { return index >= 0 && index < PartCount() ? m_parts[index].get() : nullptr; }
    int PartCount() const { return static_cast<int>(m_parts.size()); }
    SkinPngImage* Image(int index) { return m_images[static_cast<std::size_t>(index)].get(); }
    int ImageCount() const { return static_cast<int>(m_images.size()); }
    CSkinBackgroundDlg* Background() const { return m_background.get(); }
    // Draws the PNG images into the background window (on every erase of the dialog).
    void RenderBackground();
    // Lays the images out for a window of `size`.
    void LayoutImages(SIZE size);
    // Lays the parts out for a window of `size`.
    void LayoutParts(SIZE size);
    // Whether a part is being dragged to move or resize the dialog.
    bool IsDragging() const { return m_drag.IsDragging(); }

    // The rectangle a drag of `hitKind` gives: `start` with the distance `d` applied to its
    // moving edges, held within the tracking limits (a maximum of 0 or less: no maximum).
    static RECT DragRect(RECT start, POINT d, int hitKind, const MINMAXINFO& limits) {
        return CSkinPart::DragRect(start, d, hitKind, limits);
    }
    // The sizing cursor over a part of `hitKind`, or null when it has none.
    static LPCWSTR CursorForHitKind(int hitKind) { return CSkinPart::CursorForHitKind(hitKind); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The base sets the minimum tracking size to 0 x 0; derived dialogs call it first.
    virtual void OnGetMinMaxInfo(MINMAXINFO* info);

private:
    friend class CSkinBackgroundDlg;
    void OnSize(int width, int height);
    void OnDestroyDialog();
    void FreePngMemory();
    LRESULT OnMoving(RECT* rect);
    void OnNcLButtonDown(WPARAM hit);
    // Moves `follower`, keeping its size and place in the z-order and not activating it, so that its
    // top-left corner is `leader`'s, where the two differ.
    static void AlignTopLeft(HWND follower, HWND leader);

    std::vector<HGLOBAL> m_pngMemory;  // the bytes of each PNG resource loaded, freed with the dialog
    std::vector<std::unique_ptr<SkinPngImage>> m_images;
    std::unique_ptr<CSkinBackgroundDlg> m_background;
    std::vector<std::unique_ptr<CSkinBkPart>> m_parts;
    CSkinPartDrag<std::vector<std::unique_ptr<CSkinBkPart>>> m_drag;
    std::unique_ptr<CZOrderLink> m_ownLink;
    CToolTipCtrl m_toolTip;
    bool m_inLayout = false;
};
