/*
 * Paints a button from an image list. Mouse messages keep a hover flag, and each change of it
 * invalidates the window; DrawItem then lets ImageFor turn the item state and that flag into an
 * image index. Without an image list nothing is drawn.
 */
#include "platform/afx/BitmapButton.h"

CBitmapButton::CBitmapButton(DWORD extendedStyle, HIMAGELIST images)
    : m_extendedStyle(extendedStyle), m_images(images) {}

CBitmapButton::~CBitmapButton() {
    // The window goes first, while the image list and this class's overrides still exist.
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
    if (m_images != nullptr && (m_extendedStyle & BMPBTN_SHAREIMAGELISTS) == 0) ImageList_Destroy(m_images);
}

BOOL CBitmapButton::Create(LPCWSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // The button type is a number, not a set of flags: BS_AUTO3STATE (6) ORed with BS_OWNERDRAW
    // (11) would give 15, so the old type is cleared.
    if (!CButton::Create(caption, (style & ~BS_TYPEMASK) | BS_OWNERDRAW, rect, parent, id)) return FALSE;
    if ((m_extendedStyle & BMPBTN_AUTOSIZE) != 0) SizeToImage();
    return TRUE;
}

HIMAGELIST CBitmapButton::SetImageList(HIMAGELIST images) {
    HIMAGELIST previous = m_images;
    m_images = images;
    if ((m_extendedStyle & BMPBTN_AUTOSIZE) != 0 && m_hWnd != nullptr) SizeToImage();
    return previous;
}

void CBitmapButton::SetImages(int normal, int pushed, int hover, int disabled) {
    m_normal = normal;
    m_pushed = pushed;
    m_hoverImage = hover;
    m_disabled = disabled;
    if (m_hWnd != nullptr) Invalidate(FALSE);
}

BOOL CBitmapButton::SizeToImage() {
    int cx = 0;
    int cy = 0;
    if (m_hWnd == nullptr || m_images == nullptr || !ImageList_GetIconSize(m_images, &cx, &cy)) return FALSE;
    return ::SetWindowPos(m_hWnd, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Disabled wins over pushed, and pushed over hover. A pushed image of -1 falls back to the normal
// image, even while the pointer hovers.
int CBitmapButton::ImageFor(UINT itemState) const {
    int image = -1;
    if ((itemState & ODS_DISABLED) != 0)
        image = m_disabled;
    else if ((itemState & ODS_SELECTED) != 0)
        image = m_pushed;
    else if (m_hover && (m_extendedStyle & BMPBTN_HOVER) != 0)
        image = m_hoverImage;
    return image >= 0 ? image : m_normal;
}

void CBitmapButton::DrawItem(LPDRAWITEMSTRUCT item) {
    if (item == nullptr || m_images == nullptr) return;
    ImageList_Draw(m_images, ImageFor(item->itemState), item->hDC, item->rcItem.left, item->rcItem.top, ILD_NORMAL);
}

LRESULT CBitmapButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_MOUSEMOVE:
            if ((m_extendedStyle & BMPBTN_HOVER) != 0 && !m_hover) {
                m_hover = true;
                // A leave request is used up by one WM_MOUSELEAVE, so each entry makes a new one;
                // without it the hover image would stay.
                TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
                ::TrackMouseEvent(&track);
                Invalidate(FALSE);
            }
            break;
        case WM_MOUSELEAVE:
            if (m_hover) {
                m_hover = false;
                Invalidate(FALSE);
            }
            break;
        case WM_ERASEBKGND: return 1;  // the image covers the whole button
        default: break;
    }
    return CButton::WindowProc(message, wParam, lParam);
}
