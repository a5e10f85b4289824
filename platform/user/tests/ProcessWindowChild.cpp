// A child program for the tests of windows of another process, started by CreateProcessVector.
// It shows a top-level window "Child main" (class "DezoduChildMain", with a system menu) and
// makes it active; its button 1042 starts disabled and a posted WM_USER+1 enables it; a click
// on it (BM_CLICK) sets the main window's title to "clicked 1042". A second top-level window
// "Child owner" owns nothing but stands for a parent to move. WM_QUIT ends the program with
// the quit code.
#include "platform/kernel/Kernel.h"
#include "platform/user/User.h"

namespace {

LRESULT CALLBACK MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_USER + 1: EnableWindow(GetDlgItem(hwnd, 1042), TRUE); return 0;
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED) {
                const std::wstring title = L"clicked " + std::to_wstring(LOWORD(wParam));
                SetWindowTextW(hwnd, title.c_str());
            }
            return 0;
        default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

int main() {
    platform::RegisterControlClasses();
    WNDCLASSW wc{};
    wc.lpfnWndProc = MainProc;
    wc.lpszClassName = L"DezoduChildMain";
    RegisterClassW(&wc);
    HWND main = CreateWindowExW(0, L"DezoduChildMain", L"Child main", WS_OVERLAPPED | WS_SYSMENU | WS_VISIBLE, 10, 10,
                                200, 100, nullptr, nullptr, nullptr, nullptr);
    HWND start = CreateWindowExW(0, WC_BUTTONW, L"Start", WS_CHILD | WS_VISIBLE | WS_DISABLED, 5, 5, 60, 20, main,
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(1042)), nullptr, nullptr);
    CreateWindowExW(0, L"DezoduChildMain", L"Child owner", WS_OVERLAPPED | WS_VISIBLE, 300, 10, 100, 100, nullptr,
                    nullptr, nullptr, nullptr);
    if (main == nullptr) return 97;
    if (start == nullptr) return 98;
    SetActiveWindow(main);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return static_cast<int>(msg.wParam);
}
