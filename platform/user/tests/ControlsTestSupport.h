// Helpers of the control tests: a headless screen, a parent that records the
// notifications of its controls, bitmaps of known pixels and picture checks.
#pragma once

#include <cstdint>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/Dib.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/tests/VisibleWindow.h"

namespace testing_support {

// One notification as the parent saw it.
struct Notice {
    UINT code = 0;
    int item = -1;
    int sub = 0;
    UINT newState = 0;
    UINT oldState = 0;
};

// A visible top-level window that fills itself with `color`, records every WM_NOTIFY
// and lets the test answer them.
class NotifyParent {
public:
    using Answer = std::function<LRESULT(NMHDR*)>;

    NotifyParent(RECT rect, COLORREF color)
        : m_window(0, WS_POPUP | WS_VISIBLE, rect, SolidPainter(color, [this](HWND h, UINT m, WPARAM w, LPARAM l) {
              if (m == WM_NOTIFY) return OnNotify(reinterpret_cast<NMHDR*>(l));
              return DefWindowProcW(h, m, w, l);
          })) {}

    operator HWND() const { return m_window; }
    std::vector<Notice> notices;
    Answer answer;

    std::vector<UINT> Codes(std::initializer_list<UINT> wanted) const {
        std::vector<UINT> codes;
        for (const Notice& n : notices)
            for (UINT w : wanted)
                if (n.code == w) codes.push_back(n.code);
        return codes;
    }
    const Notice* Last(UINT code) const {
        for (auto it = notices.rbegin(); it != notices.rend(); ++it)
            if (it->code == code) return &*it;
        return nullptr;
    }

private:
    LRESULT OnNotify(NMHDR* header) {
        Notice notice;
        notice.code = header->code;
        const UINT code = header->code;
        if (code == NM_CLICK || code == NM_DBLCLK || code == NM_RCLICK || code == LVN_ITEMACTIVATE) {
            auto* nm = reinterpret_cast<NMITEMACTIVATE*>(header);
            notice.item = nm->iItem;
            notice.sub = nm->iSubItem;
        } else if (code == LVN_ITEMCHANGING || code == LVN_ITEMCHANGED || code == LVN_HOTTRACK ||
                   code == LVN_COLUMNCLICK) {
            auto* nm = reinterpret_cast<NMLISTVIEW*>(header);
            notice.item = nm->iItem;
            notice.sub = nm->iSubItem;
            notice.newState = nm->uNewState;
            notice.oldState = nm->uOldState;
        } else if (code == LVN_GETINFOTIPW) {
            notice.item = reinterpret_cast<NMLVGETINFOTIPW*>(header)->iItem;
        }
        if (code != NM_CUSTOMDRAW) notices.push_back(notice);
        return answer ? answer(header) : 0;
    }

    VisibleWindow m_window;
};

// A 32-bit top-down bitmap of `width` x `height` filled by `pixel(x, y)` (a COLORREF).
inline HBITMAP MakeBitmap(int width, int height, const std::function<COLORREF(int, int)>& pixel) {
    BITMAPINFO info = platform::TopDown32Info(width, height);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* out = static_cast<std::uint32_t*>(bits);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) out[y * width + x] = Opaque(pixel(x, y)) & 0x00FFFFFFu;
    return bitmap;
}

// The window's picture (client pixels), after everything pending was painted.
inline std::shared_ptr<platform::Surface> Picture(HWND hwnd) {
    PumpPending();
    return platform::WindowPixels(hwnd);
}

// Pixels of `area` that are not `color`.
inline int Others(const platform::Surface& picture, COLORREF color, RECT area) {
    int count = 0;
    for (LONG y = area.top; y < area.bottom; ++y)
        for (LONG x = area.left; x < area.right; ++x)
            if (picture.Get(x, y) != Opaque(color)) ++count;
    return count;
}

// The rightmost column of `area` with a pixel other than `color`; -1 for none.
inline LONG RightmostInk(const platform::Surface& picture, COLORREF color, RECT area) {
    for (LONG x = area.right - 1; x >= area.left; --x)
        if (Others(picture, color, RECT{x, area.top, x + 1, area.bottom}) > 0) return x;
    return -1;
}

// The width of `text` drawn in `font`.
inline int TextWidth(HFONT font, const wchar_t* text) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text, static_cast<int>(wcslen(text)), &size);
    SelectObject(dc, old);
    DeleteDC(dc);
    return size.cx;
}

// Screen point of a client point of `hwnd`.
inline POINT OnScreen(HWND hwnd, POINT client) {
    ClientToScreen(hwnd, &client);
    return client;
}

inline void Click(HWND hwnd, POINT client, UINT down = WM_LBUTTONDOWN, UINT up = WM_LBUTTONUP) {
    const POINT screen = OnScreen(hwnd, client);
    platform::DeliverMouse(screen, WM_MOUSEMOVE, 0);
    platform::DeliverMouse(screen, down, down == WM_RBUTTONDOWN ? MK_RBUTTON : MK_LBUTTON);
    platform::DeliverMouse(screen, up, 0);
    PumpPending();
}

}  // namespace testing_support
