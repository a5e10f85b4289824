// A second process for the cross-process window tests. It makes a top-level window of the
// class and title given on its command line, prints "ready <handle>" and runs its message
// loop until its standard input closes or the window gets WM_CLOSE. With --refuse-peers it
// plays a process that sees every peer as another user.
//
// Window messages: WM_USER+1 (posted) prints "posted <wParam> <lParam>"; WM_USER+2 answers
// wParam + lParam; WM_USER+3 sends WM_USER+2 (7, 8) to the window in wParam and answers
// that result plus 1000; WM_USER+4 stays busy until the named event "CrossProcessPeerRelease"
// is set (or, as a hang guard, lParam milliseconds have passed), prints "released" or
// "gave up" and answers 1; WM_COPYDATA
// answers the sum of the bytes plus 1000 times the data kind and prints "copydata <kind> <size>".
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/kernel/Kernel.h"
#include "platform/kernel/Text.h"
#include "platform/user/CrossProcess.h"
#include "platform/user/User.h"

namespace {

LRESULT CALLBACK PeerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_USER + 1:
            std::printf("posted %llu %lld\n", static_cast<unsigned long long>(wParam), static_cast<long long>(lParam));
            std::fflush(stdout);
            return 0;
        case WM_USER + 2: return static_cast<LRESULT>(wParam) + lParam;
        case WM_USER + 3: return SendMessageW(reinterpret_cast<HWND>(wParam), WM_USER + 2, 7, 8) + 1000;
        case WM_USER + 4: {
            HANDLE release = CreateEventW(nullptr, TRUE, FALSE, L"CrossProcessPeerRelease");
            const DWORD wait = WaitForSingleObject(release, static_cast<DWORD>(lParam));
            CloseHandle(release);
            std::printf(wait == WAIT_OBJECT_0 ? "released\n" : "gave up\n");
            std::fflush(stdout);
            return 1;
        }
        case WM_USER + 5: return static_cast<LRESULT>(platform::SenderProcessId());
        case WM_COPYDATA: {
            const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            LRESULT sum = 0;
            for (DWORD i = 0; i < copy->cbData; ++i) sum += static_cast<const BYTE*>(copy->lpData)[i];
            std::printf("copydata %llu %lu\n", static_cast<unsigned long long>(copy->dwData),
                        static_cast<unsigned long>(copy->cbData));
            std::fflush(stdout);
            return sum + 1000 * static_cast<LRESULT>(copy->dwData);
        }
        case WM_CLOSE: PostQuitMessage(0); return 0;
        default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string className = "DezoduPeer";
    std::string title = "Peer";
    int extraBytes = 128;
    bool owned = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--refuse-peers") {
            platform::SetPeerCredentialsSource([](int, ucred& peer) {
                peer = ucred{getpid(), getuid() + 1, getgid()};
                return true;
            });
        } else if (arg == "--class" && i + 1 < argc) {
            className = argv[++i];
        } else if (arg == "--title" && i + 1 < argc) {
            title = argv[++i];
        } else if (arg == "--no-extra-bytes") {
            extraBytes = 0;
        } else if (arg == "--owned") {
            owned = true;  // the window is an owned pop-up of a hidden window of its own
        }
    }
    WNDCLASSW wc{};
    wc.lpfnWndProc = PeerProc;
    const std::wstring wideClass = platform::Utf8ToWide(className);
    const std::wstring wideTitle = platform::Utf8ToWide(title);
    wc.lpszClassName = wideClass.c_str();
    wc.cbWndExtra = extraBytes;
    if (RegisterClassW(&wc) == 0) return 2;
    HWND owner = owned ? CreateWindowExW(0, wideClass.c_str(), L"Owner", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                         nullptr, nullptr)
                       : nullptr;
    HWND hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, wideClass.c_str(), wideTitle.c_str(), WS_POPUP, 0, 0, 0, 0, owner,
                                nullptr, nullptr, nullptr);
    if (hwnd == nullptr) return 3;
    if (extraBytes > 0) SetWindowLongW(hwnd, 12, 0x1234567);
    std::printf("ready %llx\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hwnd)));
    std::fflush(stdout);

    // The end of standard input ends the peer.
    const DWORD mainThread = GetCurrentThreadId();
    std::thread([mainThread] {
        char buffer[64];
        while (read(0, buffer, sizeof buffer) > 0) {
        }
        PostThreadMessageW(mainThread, WM_QUIT, 0, 0);
    }).detach();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    DestroyWindow(hwnd);
    if (owner != nullptr) DestroyWindow(owner);
    return 0;
}
