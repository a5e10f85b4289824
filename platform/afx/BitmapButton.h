// An owner-drawn push button that shows one of four images of an image list: normal,
// pushed, hover and disabled. With BMPBTN_HOVER it follows the pointer (the hover image
// while the pointer is over it); with BMPBTN_AUTOSIZE it takes the images' size. The button
// destroys its image list unless BMPBTN_SHAREIMAGELISTS. UI thread only.
#pragma once

#include "platform/afx/Button.h"
#include "platform/user/CommCtrl.h"

// Extended styles of the bitmap button.
constexpr DWORD BMPBTN_HOVER = 0x00000001;
constexpr DWORD BMPBTN_AUTOSIZE = 0x00000008;
constexpr DWORD BMPBTN_SHAREIMAGELISTS = 0x00000010;

class CBitmapButton : public CButton {
public:
    explicit CBitmapButton(DWORD extendedStyle = BMPBTN_AUTOSIZE, HIMAGELIST images = nullptr);
    ~CBitmapButton() override;

    // Creates the button with BS_OWNERDRAW added to `style`; auto-sized to its images.
    BOOL Create(LPCWSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);

    DWORD GetBitmapButtonExtendedStyle() const { return m_extendedStyle; }
    void SetBitmapButtonExtendedStyle(DWORD style) { m_extendedStyle = style; }
    // Takes the list (see the header comment); the previous one is returned, not destroyed.
    HIMAGELIST SetImageList(HIMAGELIST images);
    HIMAGELIST GetImageList() const { return m_images; }
    // Image indexes; -1 shows the normal image instead.
    void SetImages(int normal, int pushed = -1, int hover = -1, int disabled = -1);
    // Sizes the button to its images.
    BOOL SizeToImage();

    bool IsHover() const { return m_hover; }
    // The image that a button in `itemState` (ODS_...) shows now.
    int ImageFor(UINT itemState) const;

    void DrawItem(LPDRAWITEMSTRUCT item) override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    DWORD m_extendedStyle;
    HIMAGELIST m_images;
    int m_normal = 0;
    int m_pushed = -1;
    int m_hoverImage = -1;
    int m_disabled = -1;
    bool m_hover = false;
};
