// A hidden test window whose procedure is a std::function, kept in GWLP_USERDATA.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>

#include "platform/kernel/Time.h"
#include "platform/user/User.h"

namespace testing_support {

using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

inline LRESULT CALLBACK TestWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    auto* handler = reinterpret_cast<Handler*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (handler != nullptr && *handler) return (*handler)(hwnd, message, wParam, lParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

inline const wchar_t* TestWindowClass() {
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = TestWindowProc;
        wc.lpszClassName = L"DezoduTestWindow";
        wc.cbWndExtra = 2 * sizeof(LONG_PTR);
        return RegisterClassW(&wc) != 0;
    }();
    return registered ? L"DezoduTestWindow" : nullptr;
}

// Owns the window (destroyed on its thread by the destructor) and its handler.
class TestWindow {
public:
    explicit TestWindow(Handler handler = {}, HWND parent = HWND_MESSAGE)
        : m_handler(std::make_unique<Handler>(std::move(handler))) {
        m_hwnd = CreateWindowExW(0, TestWindowClass(), L"test", parent == HWND_MESSAGE ? 0 : WS_CHILD, 0, 0, 0, 0,
                                 parent, nullptr, nullptr, m_handler.get());
    }
    ~TestWindow() {
        if (IsWindow(m_hwnd)) DestroyWindow(m_hwnd);
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    HWND Get() const { return m_hwnd; }
    operator HWND() const { return m_hwnd; }

private:
    std::unique_ptr<Handler> m_handler;
    HWND m_hwnd = nullptr;
};

// Runs the message loop until `done` says so or `timeoutMs` passes; false on time-out.
// Looks at `done` at least every 10 ms, for conditions that other threads make true.
inline bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 10000) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    MSG msg;
    while (!done()) {
        const ULONGLONG now = GetTickCount64();
        if (now >= end) return false;
        const DWORD slice = static_cast<DWORD>(std::min<ULONGLONG>(end - now, 10));
        MsgWaitForMultipleObjectsEx(0, nullptr, slice, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        while (!done() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

}  // namespace testing_support
