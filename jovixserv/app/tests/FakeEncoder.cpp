// A stand-in for the live encoder in the broadcast engine's tests. Started as the engine
// starts the encoder ("/p" PROFILE), it reads from the profile the address and its own
// element "flashmediaencoder_profile/fake" with <mode> and <log> (a file it appends one line
// per event to: "args", "cwd", "url", "mode" of the profile file, "start", "stop",
// "dialog hidden", "owner at X Y", "quit").
//
// Modes: "normal" Start enabled at once; "late" Start enabled after 20 timer ticks;
// "dialog" a dialog (owned by a window "Fake owner") is active first, and the main window
// comes once the dialog is hidden; "never" Start is never enabled; "ignorequit" WM_QUIT does
// not end it; "die" it ends with 3 before any window; "refused" Start makes its state
// "Failed: cannot reach 127.0.0.1:1: connection refused"; "drop" it publishes, and 20 timer
// ticks later its state is "Failed: the connection was lost". Its state goes in its main
// window's title after "Fake encoder: ", as the live encoder's does ("Publishing to the
// server" once started, "Ready" after Stop; no state before Start).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/com/Apartment.h"
#include "platform/com/ComPtr.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Text.h"
#include "platform/user/User.h"
#include "platform/xml/MsXml.h"

namespace {

std::string g_log;
std::string g_mode;
HWND g_main = nullptr;
HWND g_owner = nullptr;
int g_ticks = 0;

void Log(const std::string& line) {
    std::ofstream(g_log, std::ios::app) << line << "\n";
}

std::string Read(IXMLDOMDocument2* document, const wchar_t* path) {
    CComPtr<IXMLDOMNode> node;
    std::wstring text;
    if (SUCCEEDED(document->selectSingleNode(path, &node)) && node) node->get_text(&text);
    return platform::WideToUtf8(text);
}

void Enable(int id, bool enable) { EnableWindow(GetDlgItem(g_main, id), enable ? TRUE : FALSE); }

void MakeMain();

LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == 1042) {
                Log("start");
                Enable(1042, false);
                Enable(1043, true);
                if (g_mode == "refused") {
                    SetWindowTextW(g_main, L"Fake encoder: Failed: cannot reach 127.0.0.1:1: connection refused");
                } else {
                    SetWindowTextW(g_main, L"Fake encoder: Publishing to the server");
                    if (g_mode == "drop") SetTimer(g_main, 2, 10, nullptr);
                }
            } else if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == 1043) {
                Log("stop");
                Enable(1043, false);
                Enable(1042, true);
                SetWindowTextW(g_main, L"Fake encoder: Ready");
            }
            return 0;
        case WM_TIMER:
            if (wParam == 2) {
                if (++g_ticks == 20) {
                    KillTimer(hwnd, 2);
                    SetWindowTextW(g_main, L"Fake encoder: Failed: the connection was lost");
                }
                return 0;
            }
            if (++g_ticks == 20) {
                KillTimer(hwnd, 1);
                Enable(1042, true);
            }
            return 0;
        case WM_SHOWWINDOW:
            if (hwnd != g_main && hwnd != g_owner && wParam == FALSE) {
                Log("dialog hidden");
                if (g_main == nullptr) MakeMain();
            }
            break;
        case WM_WINDOWPOSCHANGED:
            if (hwnd == g_owner) {
                RECT r{};
                GetWindowRect(hwnd, &r);
                if (r.left == 10000) Log("owner at " + std::to_string(r.left) + " " + std::to_string(r.top));
            }
            break;
        default: break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void MakeMain() {
    g_main = CreateWindowExW(0, L"FakeEncoder", L"Fake encoder", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
                             0, 0, 300, 100, nullptr, nullptr, nullptr, nullptr);
    for (int id : {1042, 1043})
        CreateWindowExW(0, WC_BUTTONW, id == 1042 ? L"Start" : L"Stop", WS_CHILD | WS_VISIBLE | WS_DISABLED,
                        id == 1042 ? 5 : 90, 5, 80, 20, g_main, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                        nullptr, nullptr);
    if (g_mode == "normal" || g_mode == "dialog" || g_mode == "ignorequit" || g_mode == "refused" || g_mode == "drop")
        Enable(1042, true);
    if (g_mode == "late") SetTimer(g_main, 1, 10, nullptr);
    SetActiveWindow(g_main);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "/p") return 4;
    CoInitialize(nullptr);
    CComPtr<IXMLDOMDocument2> document;
    XmlCreateInstance(CLSID_DOMDocument, IID_IXMLDOMDocument2, reinterpret_cast<void**>(&document));
    bool loaded = false;
    if (!document || FAILED(document->load(platform::Utf8ToWide(argv[2]).c_str(), &loaded)) || !loaded) return 5;
    g_log = Read(document, L"flashmediaencoder_profile/fake/log");
    g_mode = Read(document, L"flashmediaencoder_profile/fake/mode");
    Log(std::string("args ") + argv[1] + " " + argv[2]);
    Log("cwd " + std::filesystem::current_path().string());
    Log("url " + Read(document, L"flashmediaencoder_profile/output/rtmp/url"));
    struct stat st {};
    if (stat(argv[2], &st) == 0) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
        Log(std::string("mode ") + mode);
    }
    if (g_mode == "die") return 3;

    platform::RegisterControlClasses();
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"FakeEncoder";
    RegisterClassW(&wc);
    if (g_mode == "dialog") {
        g_owner = CreateWindowExW(0, L"FakeEncoder", L"Fake owner", WS_POPUP | WS_VISIBLE, 50, 50, 100, 100, nullptr,
                                  nullptr, nullptr, nullptr);
        HWND dialog = CreateWindowExW(0, L"FakeEncoder", L"Fake dialog", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
                                      60, 60, 80, 60, g_owner, nullptr, nullptr, nullptr);
        SetActiveWindow(dialog);
    } else {
        MakeMain();
    }
    MSG msg;
    for (;;) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0 && g_mode == "ignorequit") {
            Log("quit ignored");
            continue;
        }
        if (got <= 0) break;
        DispatchMessageW(&msg);
    }
    Log("quit");
    return 0;
}
