// Visible test windows on the headless display, with a std::function procedure.
#pragma once

#include <functional>
#include <memory>

#include "platform/gdi/Gdi.h"
#include "platform/user/DisplayDriver.h"
#include "platform/user/User.h"
#include "platform/user/tests/TestWindow.h"

namespace testing_support {

// Owns a window and its handler. The handler lives on the heap because the window keeps its raw
// address in GWLP_USERDATA, and it is built first because messages arrive during CreateWindowExW.
class VisibleWindow {
public:
    VisibleWindow(DWORD exStyle, DWORD style, RECT rect, Handler handler = {}, HWND parent = nullptr)
        : m_handler(std::make_unique<Handler>(std::move(handler))) {
        m_hwnd = CreateWindowExW(exStyle, TestWindowClass(), L"visible", style, rect.left, rect.top,
                                 rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, nullptr,
                                 m_handler.get());
    }
    ~VisibleWindow() {
        // The window may already be gone, destroyed by a test or with its parent. The handler is
        // freed after this body, so it still receives the destruction messages.
        if (IsWindow(m_hwnd)) DestroyWindow(m_hwnd);
    }
    VisibleWindow(const VisibleWindow&) = delete;
    VisibleWindow& operator=(const VisibleWindow&) = delete;

    operator HWND() const { return m_hwnd; }
    // Assigning to the result changes how later messages are handled.
    Handler& Procedure() { return *m_handler; }

private:
    std::unique_ptr<Handler> m_handler;
    HWND m_hwnd = nullptr;
};

// Dispatches every message that is ready, WM_PAINT included.
inline void PumpPending() {
    MSG msg;
    // The limit ends the loop even if a window never validates itself and WM_PAINT keeps coming.
    for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Paints the client area with one colour on WM_PAINT.
inline Handler SolidPainter(COLORREF color, Handler next = {}) {
    return [color, next](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_PAINT) {
            PAINTSTRUCT ps;
            HDC hdc = BeginPaint(hwnd, &ps);
            RECT client;
            GetClientRect(hwnd, &client);
            HBRUSH brush = CreateSolidBrush(color);
            FillRect(hdc, &client, brush);
            DeleteObject(brush);
            EndPaint(hwnd, &ps);
            return 0;
        }
        if (next) return next(hwnd, message, wParam, lParam);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    };
}

// Converts a COLORREF, which has red in its lowest byte, to a picture's pixel with full alpha and
// blue lowest: RGB(255, 0, 0) is 0x000000FF and becomes 0xFFFF0000.
inline std::uint32_t Opaque(COLORREF c) {
    return 0xFF000000u | (static_cast<std::uint32_t>(GetRValue(c)) << 16) |
           (static_cast<std::uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}

}  // namespace testing_support
