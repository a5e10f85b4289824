// The window "Doviv" against a camera window in another process, as the virtual camera
// inside a consuming program finds it and posts to it: the program is learnt when the camera
// opens and still known when it closes after its window is gone; other windows are refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "jovixcam/CamMessages.h"
#include "jovixserv/app/CamOwnerWnd.h"
#include "platform/kernel/Process.h"
#include "platform/kernel/Text.h"
#include "platform/kernel/Thread.h"
#include "platform/user/tests/TestWindow.h"

using testing_support::PumpUntil;

namespace {

struct Seen {
    std::vector<std::string> opened;
    std::vector<std::string> closed;
    int anyOpened = 0;
};

CCamOwnerWnd::Events Recording(Seen& seen) {
    CCamOwnerWnd::Events events;
    events.opened = [&seen](HWND, const std::string& program) { seen.opened.push_back(program); };
    events.closed = [&seen](HWND, const std::string& program) { seen.closed.push_back(program); };
    events.anyOpened = [&seen] { ++seen.anyOpened; };
    events.deviceDialogs = [](UINT message, WPARAM, LPARAM) -> LRESULT {
        return message == WM_CAM_QUERY_DIALOGS ? 0x18 : 0;
    };
    return events;
}

// A consuming program's camera window in a child process: it finds "Doviv", posts
// WM_CAM_OPENED, and when told, destroys its window and posts WM_CAM_CLOSED.
pid_t StartCameraProgram(int toChild, int fromChild) {
    const pid_t child = fork();
    if (child != 0) return child;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.cbWndExtra = 128;
    windowClass.lpszClassName = kCamReaderClass;
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, kCamReaderClass, kCamReaderTitle, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  nullptr, nullptr);
    OpenProcess(PROCESS_VM_READ, FALSE, GetCurrentProcessId());  // registers this process
    HWND owner = FindWindowW(nullptr, kCamOwnerTitle);
    if (window == nullptr || owner == nullptr) _exit(2);
    // A sent query is answered too.
    if (SendMessageW(owner, WM_CAM_QUERY_DIALOGS, reinterpret_cast<WPARAM>(window), 0) != 0x18) _exit(3);
    PostMessageW(owner, WM_CAM_OPENED, reinterpret_cast<WPARAM>(window), 0);
    if (write(fromChild, &window, sizeof window) != sizeof window) _exit(1);
    char go = 0;
    if (read(toChild, &go, 1) != 1) _exit(1);
    DestroyWindow(window);
    PostMessageW(owner, WM_CAM_CLOSED, reinterpret_cast<WPARAM>(window), 0);
    _exit(0);
}

TEST(CamOwnerWnd, LearnsTheProgramAtOpeningAndReportsItAtClosingAfterItsWindowIsGone) {
    Seen seen;
    // The owner stands in for a program named "dezodu"; the camera's program is this test
    // program, another one.
    CCamOwnerWnd owner(Recording(seen), L"Dezodu");
    ASSERT_TRUE(owner.Create());
    EXPECT_EQ(FindWindowW(nullptr, L"Doviv"), owner.Handle());
    EXPECT_FALSE(IsWindowVisible(owner.Handle()));

    int toChild[2];
    int fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    const pid_t child = StartCameraProgram(toChild[0], fromChild[1]);
    HWND camera = nullptr;
    // The child's sent query is served while this thread waits for its window.
    ASSERT_TRUE(PumpUntil([&] { return !seen.opened.empty(); }, 30000)) << "no WM_CAM_OPENED";
    ASSERT_EQ(read(fromChild[0], &camera, sizeof camera), static_cast<ssize_t>(sizeof camera));
    wchar_t module[260] = {};
    HANDLE self = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, GetCurrentProcessId());
    GetModuleBaseNameW(self, nullptr, module, 260);
    CloseHandle(self);
    std::string name = platform::WideToUtf8(module);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string program = std::to_string(child) + ":" + name;  // the fork runs this test program
    EXPECT_EQ(seen.opened, std::vector<std::string>{program});
    EXPECT_EQ(seen.anyOpened, 1);

    const char go = 1;
    ASSERT_EQ(write(toChild[1], &go, 1), 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(PumpUntil([&] { return !seen.closed.empty(); }, 30000)) << "no WM_CAM_CLOSED";
    EXPECT_EQ(seen.closed, std::vector<std::string>{program}) << "the program is reported as it was learnt";
    EXPECT_EQ(owner.Clients().Count(), 0u);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(fd);
}

// Our own program's preview opening the camera: a process with this process's file name
// (a fork of it) is our own program, which is never reported, but still counts as opening.
TEST(CamOwnerWnd, OurOwnProgramIsKnownByThisProcesssFileName) {
    Seen seen;
    CCamOwnerWnd owner(Recording(seen));
    ASSERT_TRUE(owner.Create());
    int toChild[2];
    int fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    const pid_t child = StartCameraProgram(toChild[0], fromChild[1]);
    ASSERT_TRUE(PumpUntil([&] { return seen.anyOpened > 0; }, 30000)) << "no WM_CAM_OPENED";
    HWND camera = nullptr;
    ASSERT_EQ(read(fromChild[0], &camera, sizeof camera), static_cast<ssize_t>(sizeof camera));
    EXPECT_TRUE(seen.opened.empty()) << "our own preview is not reported";
    EXPECT_EQ(owner.Clients().Count(), 1u) << "but it is known until it closes";
    const char go = 1;
    ASSERT_EQ(write(toChild[1], &go, 1), 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(PumpUntil([&] { return owner.Clients().Count() == 0; }, 30000)) << "no WM_CAM_CLOSED";
    EXPECT_TRUE(seen.closed.empty());
    EXPECT_EQ(seen.anyOpened, 1);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(fd);
}

TEST(CamOwnerWnd, RefusesWindowsThatAreNoCameraAndClosingsNeverOpened) {
    Seen seen;
    CCamOwnerWnd owner(Recording(seen));
    ASSERT_TRUE(owner.Create());
    testing_support::TestWindow stranger;  // not of the camera's class
    SendMessageW(owner.Handle(), WM_CAM_OPENED, reinterpret_cast<WPARAM>(static_cast<HWND>(stranger)), 0);
    PostMessageW(owner.Handle(), WM_CAM_OPENED, 0, 0);
    PostMessageW(owner.Handle(), WM_CAM_CLOSED, reinterpret_cast<WPARAM>(static_cast<HWND>(stranger)), 0);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);  // what was posted
    EXPECT_TRUE(seen.opened.empty());
    EXPECT_TRUE(seen.closed.empty());
    EXPECT_EQ(seen.anyOpened, 0);
    EXPECT_EQ(owner.Clients().Count(), 0u);
    EXPECT_EQ(SendMessageW(owner.Handle(), WM_CAM_QUERY_DIALOGS, 0, 0), 0x18);
}

}  // namespace
