// The owner keeps what it learnt at WM_CAM_OPENED for WM_CAM_CLOSED, when the camera's
// window and its program may be gone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "jovixcam/CamClients.h"
#include "jovixcam/CamMessages.h"
#include "platform/kernel/Process.h"
#include "platform/kernel/Thread.h"

namespace {

// Checks the bookkeeping of camera windows across processes. A forked child makes a window of the
// camera's class, registers itself and sends the window handle through a pipe; the parent reports
// the window as opened, kills the child, and only then reports it as closed. What comes back must
// therefore have been stored at opening. The second test offers a window of another class and a
// null handle, and neither may be counted.
TEST(CamClients, KeepsTheProgramFromOpeningToClosing) {
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    if (child == 0) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.cbWndExtra = 128;
        windowClass.lpszClassName = kCamReaderClass;
        RegisterClassW(&windowClass);
        HWND window = CreateWindowExW(0, kCamReaderClass, kCamReaderTitle, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                      nullptr, nullptr);
        OpenProcess(PROCESS_VM_READ, FALSE, GetCurrentProcessId());  // registers this process
        // Sent last: the parent's read blocks until the window and the registration both exist.
        if (write(channel[1], &window, sizeof window) != sizeof window) _exit(1);
        for (;;) pause();
    }
    HWND window = nullptr;
    ASSERT_EQ(read(channel[0], &window, sizeof window), static_cast<ssize_t>(sizeof window));
    ASSERT_NE(window, nullptr);

    CCamClients clients;
    ASSERT_TRUE(clients.OnOpened(window));
    kill(child, SIGKILL);
    // kill only sends the signal; waiting makes sure the child is gone before its window is looked
    // up.
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(IsWindow(window));
    const auto closed = clients.OnClosed(window);
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->processId, static_cast<DWORD>(child));
    EXPECT_EQ(closed->moduleName, L"dovivcam_tests");
    EXPECT_FALSE(clients.OnClosed(window).has_value());  // said once
    EXPECT_EQ(clients.Count(), 0u);
}

TEST(CamClients, OnlyCameraWindowsAreTaken) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.lpszClassName = L"SomethingElse";
    RegisterClassW(&windowClass);
    // It carries the camera's title, so the title alone must not get a window accepted.
    HWND other = CreateWindowExW(0, L"SomethingElse", kCamReaderTitle, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 nullptr, nullptr);
    CCamClients clients;
    EXPECT_FALSE(clients.OnOpened(other));
    EXPECT_FALSE(clients.OnOpened(nullptr));
    EXPECT_EQ(clients.Count(), 0u);
    DestroyWindow(other);
}

}  // namespace
