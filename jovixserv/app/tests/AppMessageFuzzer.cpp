// What other processes of the user hand the main program, as arbitrary bytes on its message
// socket: posted and sent window messages, window calls and byte requests, as the listener
// reads them. No WM_COPYDATA is taken by any window of the program; the window that other
// processes address is "Doviv" (CCamOwnerWnd), to which the virtual camera posts
// WM_CAM_OPENED and WM_CAM_CLOSED with its hidden window in wParam and sends
// WM_CAM_SHOW_DIALOG and WM_CAM_QUERY_DIALOGS. Here it is wired as the main window wires it:
// the camera's programs are resolved again by the main window, and the dialog messages go to
// the properties dialog's handler. The process also has a stand-in for the main window (the
// owner of "Doviv") with a button inside, and a camera window of its own.
//
// Input: the byte stream one connection writes, requests as the listener reads them:
//   u32 magic "DREQ", u32 kind, u64 hwnd, u32 message, u32 reserved, u64 wParam, i64 lParam,
//   u64 data kind, u64 data size, then the data.
// Handles change with every run (they carry the process id), so a small hwnd, and the wParam
// of a camera message, name the windows of this process instead: 0 "Doviv", 1 the main
// window, 2 the camera window, 3 the button, 4 a destroyed window, 5 a window of a process
// that is gone, 6 null; other values go as they are.
// Seeds: jovixserv/app/tests/app_message_fuzzer_corpus/.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "jovixcam/CamClients.h"
#include "jovixcam/CamMessages.h"
#include "jovixserv/app/CamOwnerWnd.h"
#include "jovixserv/app/DovivServDlg.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/user/Controls.h"
#include "platform/user/CrossProcess.h"
#include "platform/user/DisplayDriver.h"
#include "platform/user/User.h"

namespace {

constexpr size_t kHeader = 56;
constexpr size_t kHwndAt = 8;
constexpr size_t kMessageAt = 16;
constexpr size_t kWParamAt = 24;
constexpr size_t kDataSizeAt = 48;

template <class T>
T Load(const std::uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <class T>
void Store(std::uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

HWND Plain(const wchar_t* className, const wchar_t* title, DWORD style, HWND parent) {
    static const bool registered = [] {
        for (const wchar_t* name : {L"FuzzMainWindow", kCamReaderClass}) {
            WNDCLASSW windowClass{};
            windowClass.lpfnWndProc = DefWindowProcW;
            windowClass.cbWndExtra = 128;
            windowClass.lpszClassName = name;
            RegisterClassW(&windowClass);
        }
        return true;
    }();
    (void)registered;
    return CreateWindowExW(0, className, title, style, 0, 0, 100, 100, parent, nullptr, nullptr, nullptr);
}

struct Program {
    Program() {
        platform::SelectDisplay(platform::MakeHeadlessDisplay(800, 600));
        platform::RegisterControlClasses();
        HWND gone = Plain(L"FuzzMainWindow", L"Gone", WS_POPUP, nullptr);
        destroyed = gone;
        DestroyWindow(gone);
        // A handle as another process's window would have, of a process id no process has.
        deadProcess = reinterpret_cast<HWND>((ULONG_PTR{0x3FFFFF} << 40) | (ULONG_PTR{1} << 24) | 1);
        platform::StartMessageServer();
        socketPath = platform::OwnProcessDir() / "sock";
    }

    // Makes again what a message may have destroyed (WM_CLOSE reaches every window).
    void Restore() {
        if (!IsWindow(mainWindow)) mainWindow = Plain(L"FuzzMainWindow", L"Dezodu", WS_POPUP, nullptr);
        if (!IsWindow(button))
            button = CreateWindowExW(0, WC_BUTTONW, L"Play", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 60, 20,
                                     mainWindow, reinterpret_cast<HMENU>(1012), nullptr, nullptr);
        if (!IsWindow(camera)) camera = Plain(kCamReaderClass, kCamReaderTitle, WS_POPUP, nullptr);
        if (owner == nullptr || owner->Handle() == nullptr) {
            owner.reset();
            CCamOwnerWnd::Events events;
            // As the main window: it resolves the camera's program again and reports it.
            events.opened = [this](HWND window, const std::string&) {
                if (mainClients.OnOpened(window)) mainClients.Find(window);
            };
            events.closed = [this](HWND window, const std::string&) { mainClients.OnClosed(window); };
            events.anyOpened = [] {};
            events.deviceDialogs = [this](UINT message, WPARAM, LPARAM lParam) {
                return CDovivServDlg::OnDeviceDialogMessage(message, lParam, mainWindow);
            };
            owner = std::make_unique<CCamOwnerWnd>(std::move(events));
            owner->Create(mainWindow);
        }
    }

    std::uint64_t Window(std::uint64_t value) const {
        const HWND named[] = {owner ? owner->Handle() : nullptr, mainWindow, camera, button, destroyed, deadProcess,
                              nullptr};
        if (value >= std::size(named)) return value;
        return reinterpret_cast<std::uintptr_t>(named[value]);
    }

    std::unique_ptr<CCamOwnerWnd> owner;
    CCamClients mainClients;
    HWND mainWindow = nullptr;
    HWND button = nullptr;
    HWND camera = nullptr;
    HWND destroyed = nullptr;
    HWND deadProcess = nullptr;
    std::filesystem::path socketPath;
};

Program& TheProgram() {
    static auto* program = new Program;  // lives for the whole run
    return *program;
}

void Pump() {
    MSG msg;
    for (int i = 0; i < 1000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i)
        if (msg.message != WM_QUIT) DispatchMessageW(&msg);
}

// The input with the window selectors replaced by this run's handles.
std::vector<std::uint8_t> Stream(const Program& program, const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    std::size_t at = 0;
    while (bytes.size() - at >= kHeader) {
        std::uint8_t* request = bytes.data() + at;
        Store(request + kHwndAt, program.Window(Load<std::uint64_t>(request + kHwndAt)));
        const auto message = Load<std::uint32_t>(request + kMessageAt);
        if (message >= WM_CAM_OPENED && message <= WM_CAM_QUERY_DIALOGS)
            Store(request + kWParamAt, program.Window(Load<std::uint64_t>(request + kWParamAt)));
        const auto dataSize = Load<std::uint64_t>(request + kDataSizeAt);
        const std::size_t left = bytes.size() - at - kHeader;
        at += kHeader + static_cast<std::size_t>(dataSize < left ? dataSize : left);
    }
    return bytes;
}

int Connect(const std::filesystem::path& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Program& program = TheProgram();
    program.Restore();
    const std::vector<std::uint8_t> stream = Stream(program, data, size);
    const int fd = Connect(program.socketPath);
    if (fd < 0) return 0;
    // Writes the stream and reads the answers until the listener closes, serving the
    // messages it hands to this thread meanwhile.
    std::size_t written = 0;
    bool shut = false;
    char answers[4096];
    for (;;) {
        Pump();
        if (written < stream.size()) {
            const ssize_t n = send(fd, stream.data() + written, stream.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) written += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR) written = stream.size();  // closed on us
        }
        if (written == stream.size() && !shut) {
            shutdown(fd, SHUT_WR);
            shut = true;
        }
        const ssize_t n = recv(fd, answers, sizeof answers, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
        if (n > 0) continue;
        pollfd p{fd, static_cast<short>(POLLIN | (shut ? 0 : POLLOUT)), 0};
        poll(&p, 1, 1);
    }
    close(fd);
    Pump();  // what was posted
    return 0;
}
