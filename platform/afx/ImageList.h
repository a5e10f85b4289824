// An image list object that destroys its list with it. UI thread only.
#pragma once

#include "platform/afx/Bitmap.h"
#include "platform/afx/Dc.h"
#include "platform/user/CommCtrl.h"

// Owns one image list and forwards calls to the ImageList_ functions with its handle. Copying is
// disabled because two objects would destroy the same list. The handle is null until Create
// succeeds and again after DeleteImageList.
class CImageList {
public:
    CImageList() = default;
    ~CImageList() { DeleteImageList(); }
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
    BOOL DeleteImageList();
    HIMAGELIST GetSafeHandle() const { return m_hImageList; }
    operator HIMAGELIST() const { return m_hImageList; }

    // The mask bitmap may be null (every pixel opaque).
    int Add(CBitmap* image, CBitmap* mask) {
        // The list copies the pixels, so the caller still owns both bitmaps. A bitmap wider than
        // one image adds several: 64 pixels at a width of 16 make four. The result is the index of
        // the first, or -1 on failure.
        return ImageList_Add(m_hImageList, image != nullptr ? image->m_hObject : nullptr,
                             mask != nullptr ? mask->m_hObject : nullptr);
    }
    // Pixels of `maskColor` become transparent.
    int Add(CBitmap* image, COLORREF maskColor) {
        return ImageList_AddMasked(m_hImageList, image != nullptr ? image->m_hObject : nullptr, maskColor);
    }
    BOOL Replace(int index, CBitmap* image, CBitmap* mask) {
        return ImageList_Replace(m_hImageList, index, image != nullptr ? image->m_hObject : nullptr,
                                 mask != nullptr ? mask->m_hObject : nullptr);
    }
    // Later images move down by one, so indices kept elsewhere change; -1 removes all images.
    BOOL Remove(int index) { return ImageList_Remove(m_hImageList, index); }
    int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
    BOOL SetImageCount(UINT count) { return ImageList_SetImageCount(m_hImageList, count); }
    COLORREF SetBkColor(COLORREF color) { return ImageList_SetBkColor(m_hImageList, color); }
    COLORREF GetBkColor() const { return ImageList_GetBkColor(m_hImageList); }
    BOOL Draw(CDC* dc, int index, POINT at, UINT style) {
        // A null `dc` gives FALSE before anything is drawn.
        return dc != nullptr && ImageList_Draw(m_hImageList, index, dc->GetSafeHdc(), at.x, at.y, style);
    }

    HIMAGELIST m_hImageList = nullptr;
};
