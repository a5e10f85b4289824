#include "jovixserv/engine/tools/ToolWorker.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/kernel/Kernel.h"
#include "platform/user/tests/TestWindow.h"

// The work waits for a message that only the UI thread's wait can deliver, and a WM_QUIT
// arrives behind it: the wait serves the message, the work ends, and the WM_QUIT is still
// there for the program's own loop.
TEST(ToolWorker, WaitingServesMessagesAndKeepsAWmQuitForTheProgramsLoop) {
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(go, nullptr);
    testing_support::TestWindow window(
        [go](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (message == WM_APP) return SetEvent(go);
            return DefWindowProcW(hwnd, message, wParam, lParam);
        });
    std::atomic<bool> finished{false};
    {
        CToolWorker worker([&] { finished = WaitForSingleObject(go, 30000) == WAIT_OBJECT_0; });
        ASSERT_TRUE(PostMessageW(window, WM_APP, 0, 0));
        PostQuitMessage(6);
        worker.WaitServing();
    }
    EXPECT_TRUE(finished);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 6u);
    CloseHandle(go);
}
