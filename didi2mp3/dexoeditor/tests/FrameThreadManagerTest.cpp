// The stand-alone editor's thread manager with scripted frame threads: the first thread
// with the start-up show command, one more per WM_USER, other messages dropped, the limit
// of 63 threads, and the result once the last has ended.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "didi2mp3/dexoeditor/FrameThreadManager.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Handle.h"
#include "platform/kernel/Thread.h"

namespace {

// Frame threads that wait until the test lets them end, and record how they were shown.
class Frames {
public:
    Frames() : m_release(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Frames() { CloseHandle(m_release); }

    CFrameThreadManager::FrameThread Thread() {
        return [this](int show) {
            {
                std::lock_guard guard(m_lock);
                m_shows.push_back(show);
            }
            ++m_running;
            WaitForSingleObject(m_release, INFINITE);
            --m_running;
        };
    }
    void Release() { SetEvent(m_release); }
    int Running() const { return m_running; }
    std::vector<int> Shows() {
        std::lock_guard guard(m_lock);
        return m_shows;
    }
    // Waits until `count` threads run.
    bool AwaitRunning(int count) {
        for (int i = 0; i < 5000 && m_running < count; ++i) Sleep(1);
        return m_running >= count;
    }

private:
    HANDLE m_release;
    std::atomic<int> m_running{0};
    std::mutex m_lock;
    std::vector<int> m_shows;
};

TEST(FrameThreadManager, NewWindowRequestsOpenMoreThreadsAndRunEndsWithTheLast) {
    Frames frames;
    std::vector<std::wstring> alerts;
    CFrameThreadManager manager(frames.Thread(), SW_SHOWDEFAULT, [&](const wchar_t* t) { alerts.push_back(t); });
    const DWORD mainThread = GetCurrentThreadId();
    std::thread driver([&] {
        ASSERT_TRUE(frames.AwaitRunning(1));
        PostThreadMessageW(mainThread, WM_APP + 5, 0, 0);  // dropped
        PostThreadMessageW(mainThread, WM_USER, 0, 0);
        PostThreadMessageW(mainThread, WM_USER, 0, 0);
        ASSERT_TRUE(frames.AwaitRunning(3));
        frames.Release();
    });
    EXPECT_EQ(manager.Run(), 1);
    driver.join();
    EXPECT_EQ(manager.ThreadCount(), 0u);
    EXPECT_EQ(frames.Shows(), (std::vector<int>{SW_SHOWDEFAULT, SW_SHOWNORMAL, SW_SHOWNORMAL}));
    EXPECT_TRUE(alerts.empty());
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));  // the other message was taken off too
}

TEST(FrameThreadManager, NoMoreThan63FrameThreads) {
    Frames frames;
    std::vector<std::wstring> alerts;
    {
        CFrameThreadManager manager(frames.Thread(), SW_SHOWNORMAL, [&](const wchar_t* t) { alerts.push_back(t); });
        for (std::size_t i = 0; i < CFrameThreadManager::kMaxThreads; ++i) ASSERT_TRUE(manager.AddThread(SW_SHOWNORMAL));
        EXPECT_FALSE(manager.AddThread(SW_SHOWNORMAL));
        EXPECT_EQ(manager.ThreadCount(), 63u);
        EXPECT_EQ(alerts, (std::vector<std::wstring>{L"ERROR: Cannot create ANY MORE threads!!!"}));
        ASSERT_TRUE(frames.AwaitRunning(63));
        frames.Release();
    }  // the manager waits for its threads
    EXPECT_EQ(frames.Running(), 0);
}

}  // namespace

// An end asked before the editor's frame has shown (a signal early in the start): the frame
// closes as it shows, and the program ends instead of waiting on a window no one asked to
// close.
TEST(FrameThreadManager, AnEndAskedBeforeTheFrameShowsClosesItAsItShows) {
    CFrameThreadManager::RequestEnd();
    auto run = std::async(std::launch::async, [] {
        CFrameThreadManager manager(&CFrameThreadManager::RunEditorFrame, SW_SHOWDEFAULT);
        return manager.Run();
    });
    // A generous bound: without the request kept, the frame stays open for good.
    if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the editor's frame did not close";
        std::_Exit(1);
    }
    EXPECT_EQ(run.get(), 1);
}
