// How a skinned window is moved and resized by its parts: the hit test (an edge part is
// client area, the rest the caption), the cursor over a part, and the drag a part with a hit
// kind starts on a left-button press, which moves the window or, for an edge part, resizes it
// within the window's tracking limits. Shared by the skinned dialogs and the track editor's
// skinned frame; `Parts` is any container of owning pointers to parts. UI thread only.
#pragma once

#include <functional>
#include <iterator>
#include <utility>
#include <optional>

#include "jovixserv/skin/SkinPart.h"
#include "jovixserv/skin/SkinPartSet.h"
#include "platform/kernel/Thread.h"

template <class Parts>
class CSkinPartDrag {
public:
    // Lays the window's parts out for a window of the given size, before a resize shows it.
    using Layout = std::function<void(SIZE)>;

    // `parts` must outlive the drag. Without `upperLimit`, a resize ignores the window's
    // maximum tracking size.
    CSkinPartDrag(const Parts& parts, Layout layout, bool upperLimit)
        : m_parts(parts), m_layout(std::move(layout)), m_upperLimit(upperLimit) {}
    CSkinPartDrag(const CSkinPartDrag&) = delete;
    CSkinPartDrag& operator=(const CSkinPartDrag&) = delete;

    bool IsDragging() const { return m_dragging; }

    // Handles WM_NCHITTEST, WM_SETCURSOR and the left-button drag for `hwnd`: the message's
    // result, or nothing when the window's own handling goes on.
    std::optional<LRESULT> OnMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        (void)wParam;
        switch (message) {
            case WM_NCHITTEST: {
                POINT at = PointOf(lParam);
                ::ScreenToClient(hwnd, &at);
                const int index = skin_parts::PartAt(m_parts, at);
                if (index > 0 && (HitKind(index) & kEdgeBits) != 0) return HTCLIENT;
                return HTCAPTION;
            }
            case WM_SETCURSOR: {
                POINT at{};
                ::GetCursorPos(&at);
                ::ScreenToClient(hwnd, &at);
                const int index = skin_parts::PartAt(m_parts, at);
                if (index < 0) return std::nullopt;
                LPCWSTR cursor = CSkinPart::CursorForHitKind(HitKind(index));
                if (cursor == nullptr) return std::nullopt;
                ::SetCursor(::LoadCursorW(nullptr, cursor));
                return TRUE;
            }
            case WM_LBUTTONDOWN: {
                POINT at = PointOf(lParam);
                const int index = skin_parts::PartAt(m_parts, at);
                if (index < 0 || HitKind(index) == 0) return std::nullopt;
                m_hitKind = HitKind(index);
                m_dragging = true;
                ::ClientToScreen(hwnd, &at);
                m_point = at;
                m_rect = skin_parts::BitmapPartsRect(hwnd, m_parts);
                ::SetCapture(hwnd);
                m_limits = MINMAXINFO{};
                ::SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&m_limits));
                if (!m_upperLimit) m_limits.ptMaxTrackSize = POINT{0, 0};
                return 0;
            }
            case WM_MOUSEMOVE:
                if (!m_dragging) return std::nullopt;
                OnMove(hwnd, PointOf(lParam));
                return 0;
            case WM_LBUTTONUP:
                if (m_dragging) {
                    ::ReleaseCapture();
                    m_dragging = false;
                }
                return std::nullopt;
            default: return std::nullopt;
        }
    }

private:
    static constexpr int kEdgeBits = SKIN_TOP | SKIN_BOTTOM | SKIN_LEFT | SKIN_RIGHT;

    static POINT PointOf(LPARAM lParam) {
        return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    }

    int HitKind(int index) const {
        auto part = m_parts.begin();
        std::advance(part, index);
        return (*part)->m_hitKind;
    }

    void OnMove(HWND hwnd, POINT client) {
        POINT at = client;
        ::ClientToScreen(hwnd, &at);
        POINT cursor{};
        ::GetCursorPos(&cursor);
        if (cursor.x != at.x || cursor.y != at.y) return;  // a stale move
        const RECT r = CSkinPart::DragRect(m_rect, POINT{at.x - m_point.x, at.y - m_point.y}, m_hitKind, m_limits);
        RECT window{};
        ::GetWindowRect(hwnd, &window);
        if (::EqualRect(&r, &window)) return;
        const LONG width = skin_parts::Width(r);
        const LONG height = skin_parts::Height(r);
        const bool resize = m_hitKind != SKIN_MOVE;
        if (resize) {
            if (m_layout) m_layout(SIZE{width, height});
            ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        }
        ::MoveWindow(hwnd, r.left, r.top, width, height, TRUE);
        if (resize) ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        ::Sleep(20);
    }

    const Parts& m_parts;
    Layout m_layout;
    bool m_upperLimit;
    bool m_dragging = false;
    int m_hitKind = 0;
    POINT m_point{};  // screen point of the press
    RECT m_rect{};    // screen rectangle of the bitmap parts at the press
    MINMAXINFO m_limits{};
};
