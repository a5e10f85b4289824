/*
 * Runs each editor window on its own thread and keeps the main thread alive until the last one
 * ends. Run sleeps on the thread handles and its message queue together: a signalled handle leaves
 * the list, a WM_USER message adds a thread through AddThread. Each new thread receives a
 * heap-allocated ThreadStart, which it frees itself. RunEditorFrame supplies a frame thread's
 * body, a window with its message loop, and shares only the end flag with RequestEnd.
 */
#include "didi2mp3/dexoeditor/FrameThreadManager.h"

#include <atomic>
#include <memory>

#include "didi2mp3/dexoeditor/MainFrame.h"
#include "platform/kernel/Handle.h"
#include "platform/kernel/Thread.h"

namespace {

std::atomic<bool> g_endRequested{false};

struct ThreadStart {
    CFrameThreadManager::FrameThread run;
    int showCommand;
};

DWORD WINAPI FrameThreadProc(LPVOID parameter) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(parameter));
    start->run(start->showCommand);
    return 0;
}

}  // namespace

CFrameThreadManager::CFrameThreadManager(FrameThread frameThread, int startupShow, Alert alert)
    : m_frameThread(std::move(frameThread)), m_startupShow(startupShow), m_alert(std::move(alert)) {
    if (!m_alert)
        m_alert = [](const wchar_t* text) { ::MessageBoxW(nullptr, text, kCaption, MB_OK); };
}

// Handles remain here when Run stopped on a failed wait or never ran; the destructor then blocks
// until those threads end.
CFrameThreadManager::~CFrameThreadManager() {
    for (HANDLE thread : m_threads) {
        ::WaitForSingleObject(thread, INFINITE);
        ::CloseHandle(thread);
    }
}

bool CFrameThreadManager::AddThread(int showCommand) {
    if (m_threads.size() >= kMaxThreads) {
        m_alert(L"ERROR: Cannot create ANY MORE threads!!!");
        return false;
    }
    // Until the thread exists this pointer owns the block, so a failed CreateThread frees it on
    // return.
    auto start = std::make_unique<ThreadStart>(ThreadStart{m_frameThread, showCommand});
    HANDLE thread = ::CreateThread(nullptr, 0, &FrameThreadProc, start.get(), 0, nullptr);
    if (thread == nullptr) {
        m_alert(L"ERROR: Cannot create thread!!!");
        return false;
    }
    start.release();  // the thread owns it now
    m_threads.push_back(thread);
    return true;
}

int CFrameThreadManager::Run() {
    MSG msg;
    ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the main thread's queue exists from here on
    AddThread(m_startupShow);
    const int opened = static_cast<int>(m_threads.size());
    while (!m_threads.empty()) {
        const auto count = static_cast<DWORD>(m_threads.size());
        const DWORD result = ::MsgWaitForMultipleObjects(count, m_threads.data(), FALSE, INFINITE, QS_ALLINPUT);
        if (result == WAIT_FAILED) {
            m_alert(L"ERROR: Wait for multiple objects failed!!!");
            break;
        }
        // With three threads, results 0 to 2 name a handle and 3 means messages are waiting.
        if (result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + count) {
            const std::size_t index = result - WAIT_OBJECT_0;
            ::CloseHandle(m_threads[index]);
            m_threads.erase(m_threads.begin() + static_cast<std::ptrdiff_t>(index));
        } else if (result == WAIT_OBJECT_0 + count) {
            // Emptied completely, because the wait wakes only for input that arrived after the
            // queue was last checked.
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                if (msg.message == WM_USER) AddThread(SW_SHOWNORMAL);
        } else {
            ::MessageBeep(0xFFFFFFFF);
        }
    }
    return opened;
}

void CFrameThreadManager::RequestEnd() { g_endRequested = true; }

void CFrameThreadManager::RunEditorFrame(int showCommand) {
    MSG msg;
    ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    auto* frame = new CMainFrame;
    frame->SetDeleteOnFinalMessage(true);
    // Posted from the frame's own thread, this ends the loop below.
    frame->SetDestroyedHandler([](CMainFrame&) { ::PostQuitMessage(1); });
    if (!frame->CreateFrame()) {
        delete frame;
        return;
    }
    HWND window = frame->GetSafeHwnd();
    ::ShowWindow(window, showCommand);
    // Shown first, asked second: an end asked meanwhile either finds the frame shown or is
    // seen here.
    if (g_endRequested.load()) ::PostMessageW(window, WM_CLOSE, 0, 0);
    ::SetForegroundWindow(window);
    // Stops on WM_QUIT (0) and also on an error (-1).
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (CWnd::WalkPreTranslateTree(nullptr, &msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}
