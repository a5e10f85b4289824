// The track editor's frameless window, shaped and painted by bitmap parts: a frame window
// whose region is the union of its bitmap parts (their key colour cut out), whose parts are
// painted through a back buffer that is kept between paints, and which moves and resizes
// when the user drags a part. It places the frame's status bar along its bottom and its view
// inside the skin's border. The derived frame adds its parts during WM_CREATE and then runs
// OnSkinCreate. UI thread only.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "jovixserv/skin/SkinPart.h"
#include "jovixserv/skin/SkinPartDrag.h"
#include "jovixserv/skin/SkinPartSet.h"
#include "platform/afx/FrameWnd.h"

template <class T>
class CSkinBaseWindow : public CFrameWnd {
public:
    // One part of the window (see CSkinPart).
    class CSkinBkPart : public CSkinPart {
    public:
        CSkinBkPart(int kind, CSkinBaseWindow* owner) : CSkinPart(kind, owner) {}
    };

    // The frame's window traits; the creation step takes the caption and sizing border off.
    static constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    static constexpr DWORD kExStyle = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;
    // Where the view sits inside the window: its offset, and what it leaves of the width and height.
    static constexpr int kViewLeft = 16;
    static constexpr int kViewTop = 21;
    static constexpr int kViewWidthLess = 32;
    static constexpr int kViewHeightLess = 58;
    // The largest back buffer; a bigger window paints its parts straight onto the screen.
    static constexpr int kMaxBackBufferSide = 8192;

    CSkinBaseWindow() = default;
    ~CSkinBaseWindow() override {
        // The window goes first, while the parts still exist for its last messages.
        if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
        m_parts.clear();
        ReleaseBackBuffer();
    }

    // A bitmap part from RT_BITMAP resource `bitmapId` (0: none); a right or bottom of -1 takes
    // the bitmap's own size, and with `useKey` the bitmap's own size always.
    int AddBitmapPart(WORD bitmapId, int left, int top, int right, int bottom, int horizontalAnchor,
                      int verticalAnchor, int hitKind, int useKey, COLORREF key) {
        auto part = std::make_unique<CSkinBkPart>(SKIN_PART_BITMAP, this);
        if (bitmapId != 0) part->m_image.LoadFromResource(bitmapId);
        part->m_useKey = useKey;
        part->m_key = key;
        part->SetRect(RECT{left, top, right, bottom}, false);
        return AddPart(std::move(part), horizontalAnchor, verticalAnchor, hitKind);
    }
    // A child window as a part, laid out by its anchors; it has no hit kind.
    int AddWindowPart(CWnd* child, int horizontalAnchor, int verticalAnchor) {
        auto part = std::make_unique<CSkinBkPart>(SKIN_PART_WINDOW, this);
        part->m_child = child;
        return AddPart(std::move(part), horizontalAnchor, verticalAnchor, 0);
    }
    // Takes the part; its index. A bitmap part refits the window to the parts.
    int AddPart(std::unique_ptr<CSkinBkPart> part, int horizontalAnchor, int verticalAnchor, int hitKind) {
        part->m_horizontalAnchor = horizontalAnchor;
        part->m_verticalAnchor = verticalAnchor;
        part->m_hitKind = hitKind;
        const bool bitmap = part->m_kind == SKIN_PART_BITMAP;
        m_parts.push_back(std::move(part));
        if (bitmap) RebuildRegion(true, true);
        return static_cast<int>(m_parts.size()) - 1;
    }

    // The base's creation step, at the end of the derived frame's WM_CREATE.
    void OnSkinCreate() {
        ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, ::GetWindowLongPtrW(m_hWnd, GWL_STYLE) & ~(WS_CAPTION | WS_THICKFRAME));
        RebuildRegion(false, true);
    }

    // Screen coordinates of the union of the visible bitmap parts; empty when there is none.
    void GetBitmapPartsRect(RECT* out) {
        if (out != nullptr) *out = skin_parts::BitmapPartsRect(m_hWnd, m_parts);
    }

    // Sets the window region to the union of the visible bitmap parts' regions; with `fit`,
    // first gives the window the parts' size (the WM_SIZE that follows rebuilds the region).
    void RebuildRegion(bool fit, bool redraw) { skin_parts::RebuildRegion(m_hWnd, m_parts, fit, redraw); }

    // Moves the parts by their anchors for a window of `size`.
    void LayoutParts(SIZE size) { skin_parts::LayoutByAnchors(m_hWnd, m_parts, size); }

    // Places the status bar along the bottom of the client area and the view inside the skin.
    void UpdateLayout() override {
        if (m_hWnd == nullptr) return;
        RECT client{};
        ::GetClientRect(m_hWnd, &client);
        if (m_hWndStatusBar != nullptr) {
            RECT bar{};
            ::GetWindowRect(m_hWndStatusBar, &bar);
            ::SetWindowPos(m_hWndStatusBar, nullptr, client.left, client.bottom - Height(bar), Width(client),
                           Height(bar), SWP_NOZORDER | SWP_NOACTIVATE);
        }
        if (m_hWndClient != nullptr)
            ::SetWindowPos(m_hWndClient, nullptr, client.left + kViewLeft, client.top + kViewTop,
                           Width(client) - kViewWidthLess, Height(client) - kViewHeightLess,
                           SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // The index of the first part (in the order added) whose region holds the client point; -1.
    int PartAt(POINT client) { return skin_parts::PartAt(m_parts, client); }
    CSkinBkPart* Part(int index) { return index >= 0 && index < PartCount() ? m_parts[index].get() : nullptr; }
    int PartCount() const { return static_cast<int>(m_parts.size()); }

    // The back buffer's size (0 x 0 before the first painting or without one), and how many
    // times a part was drawn into it.
    SIZE BackBufferSize() const { return m_backSize; }
    unsigned PartsDrawn() const { return m_partsDrawn; }
    bool IsDragging() const { return m_drag.IsDragging(); }

protected:
    // The base answers a minimum tracking size of 0 x 0; a derived frame calls it first.
    virtual void OnGetMinMaxInfo(MINMAXINFO* info) {
        if (info != nullptr) info->ptMinTrackSize = POINT{0, 0};
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case WM_MOVE: m_moved = 1; break;
            case WM_SIZE: OnSize(LOWORD(lParam), HIWORD(lParam)); return 0;
            case WM_ERASEBKGND: OnEraseBackground(reinterpret_cast<HDC>(wParam)); return 0;
            case WM_NCHITTEST:
            case WM_SETCURSOR:
            case WM_LBUTTONDOWN:
            case WM_MOUSEMOVE:
            case WM_LBUTTONUP:
                if (const auto result = m_drag.OnMessage(m_hWnd, message, wParam, lParam)) return *result;
                break;
            case WM_GETMINMAXINFO: OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam)); return 0;
            case WM_TIMER: return 0;
            case WM_DESTROY: {
                const LRESULT result = CFrameWnd::WindowProc(message, wParam, lParam);
                m_parts.clear();
                return result;
            }
            default: break;
        }
        return CFrameWnd::WindowProc(message, wParam, lParam);
    }

private:
    static LONG Width(const RECT& r) { return r.right - r.left; }
    static LONG Height(const RECT& r) { return r.bottom - r.top; }

    void OnSize(int width, int height) {
        if (width == 0 && height == 0) return;
        m_moved = 0;
        LayoutParts(SIZE{width, height});
        RebuildRegion(false, true);
        UpdateLayout();
    }

    void OnEraseBackground(HDC dc) {
        if (dc == nullptr) return;
        RECT window{};
        ::GetWindowRect(m_hWnd, &window);
        RECT clip{};
        if (::GetClipBox(dc, &clip) == NULLREGION) clip = RECT{0, 0, Width(window), Height(window)};
        RECT inside{};
        ::IntersectRect(&inside, &clip, &m_paintedClip);
        if (m_moved != 0 && m_backDc != nullptr && m_backBitmap != nullptr && ::EqualRect(&inside, &clip)) {
            m_moved = 0;
        } else {
            CDC target;
            if (EnsureBackBuffer(SIZE{Width(window), Height(window)})) {
                target.Attach(m_backDc);
                m_paintedClip = clip;
            } else {
                // No back buffer (too big, or out of memory): the parts go straight to the screen.
                target.Attach(dc);
            }
            for (const auto& part : m_parts) {
                RECT rect{};
                part->GetRect(&rect);
                RECT overlap{};
                if (!::IntersectRect(&overlap, &rect, &clip)) continue;
                part->Draw(&target);
                ++m_partsDrawn;
            }
            target.Detach();
            if (m_backDc == nullptr || m_backBitmap == nullptr) return;
        }
        ::BitBlt(dc, clip.left, clip.top, Width(clip), Height(clip), m_backDc, clip.left, clip.top, SRCCOPY);
    }

    // A back buffer at least `size` large; false when there can be none.
    bool EnsureBackBuffer(SIZE size) {
        if (size.cx <= 0 || size.cy <= 0 || size.cx > kMaxBackBufferSide || size.cy > kMaxBackBufferSide) {
            ReleaseBackBuffer();
            return false;
        }
        if (m_backDc == nullptr) m_backDc = ::CreateCompatibleDC(nullptr);
        if (m_backDc == nullptr) return false;
        if (m_backBitmap != nullptr && (m_backSize.cx < size.cx || m_backSize.cy < size.cy)) {
            ::SelectObject(m_backDc, m_oldBitmap);
            ::DeleteObject(m_backBitmap);
            m_backBitmap = nullptr;
            m_backSize = SIZE{0, 0};
        }
        if (m_backBitmap == nullptr) {
            BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            info.bmiHeader.biWidth = size.cx;
            info.bmiHeader.biHeight = size.cy;
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 32;
            info.bmiHeader.biCompression = BI_RGB;
            void* bits = nullptr;
            m_backBitmap = ::CreateDIBSection(m_backDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
            if (m_backBitmap == nullptr) return false;
            m_backSize = size;
            m_oldBitmap = ::SelectObject(m_backDc, m_backBitmap);
            m_paintedClip = RECT{};
        }
        return true;
    }

    void ReleaseBackBuffer() {
        if (m_backDc != nullptr && m_oldBitmap != nullptr) ::SelectObject(m_backDc, m_oldBitmap);
        if (m_backBitmap != nullptr) ::DeleteObject(m_backBitmap);
        if (m_backDc != nullptr) ::DeleteDC(m_backDc);
        m_backDc = nullptr;
        m_backBitmap = nullptr;
        m_oldBitmap = nullptr;
        m_backSize = SIZE{0, 0};
        m_paintedClip = RECT{};
    }

    int m_moved = 0;
    HDC m_backDc = nullptr;
    HBITMAP m_backBitmap = nullptr;
    HGDIOBJ m_oldBitmap = nullptr;
    SIZE m_backSize{0, 0};
    RECT m_paintedClip{};
    std::vector<std::unique_ptr<CSkinBkPart>> m_parts;
    // The frame may grow past its maximum tracking size by a drag.
    CSkinPartDrag<std::vector<std::unique_ptr<CSkinBkPart>>> m_drag{m_parts, [this](SIZE size) { LayoutParts(size); },
                                                                    false};
    unsigned m_partsDrawn = 0;
};
