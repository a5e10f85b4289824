#include "platform/user/ServingWait.h"

#include "platform/kernel/LastError.h"
#include "platform/kernel/Time.h"
#include "platform/kernel/Wait.h"

namespace platform {

namespace {

// The first signalled handle, if any, without waiting.
bool AnySignalled(std::span<const HANDLE> handles, DWORD* index) {
    if (handles.empty()) return false;
    const DWORD waited = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, 0);
    if (waited >= WAIT_OBJECT_0 + handles.size()) return false;
    *index = waited - WAIT_OBJECT_0;
    return true;
}

}  // namespace

ServedWait WaitServingMessages(std::span<const HANDLE> handles, DWORD milliseconds,
                               const ServingWaitOptions& options) {
    const DWORD count = static_cast<DWORD>(handles.size());
    const bool limited = milliseconds != INFINITE;
    const ULONGLONG deadline = GetTickCount64() + (limited ? milliseconds : 0);
    const UINT wakeMask = options.answerSentOnly ? QS_SENDMESSAGE : QS_ALLINPUT;
    bool quit = false;
    WPARAM quitCode = 0;
    // Every return passes here: a WM_QUIT taken goes back to the queue.
    auto finish = [&](ServedWaitEnd end, DWORD index = 0) {
        if (quit) {
            const DWORD error = GetLastError();
            PostQuitMessage(static_cast<int>(quitCode));
            SetLastError(error);
        }
        return ServedWait{end, index};
    };
    for (;;) {
        if (options.done && options.done()) return finish(ServedWaitEnd::Done);
        DWORD left = INFINITE;
        if (limited) {
            const ULONGLONG now = GetTickCount64();
            left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        }
        const DWORD waited =
            MsgWaitForMultipleObjectsEx(count, handles.data(), left, wakeMask, MWMO_INPUTAVAILABLE);
        if (waited < WAIT_OBJECT_0 + count) return finish(ServedWaitEnd::Signalled, waited - WAIT_OBJECT_0);
        if (waited == WAIT_TIMEOUT) return finish(ServedWaitEnd::TimedOut);
        if (waited != WAIT_OBJECT_0 + count) return finish(ServedWaitEnd::Failed);
        MSG msg;
        if (options.answerSentOnly) {
            // Answers what was sent and takes nothing; the next turn looks at the handles first.
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        } else {
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) {
                    quit = true;
                    quitCode = msg.wParam;
                    if (!options.keepWaitingAfterQuit) return finish(ServedWaitEnd::Quit);
                    continue;
                }
                if (!options.take || !options.take(msg)) {
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                }
                if (options.done && options.done()) return finish(ServedWaitEnd::Done);
                DWORD index = 0;
                if (AnySignalled(handles, &index)) return finish(ServedWaitEnd::Signalled, index);
            }
        }
        // A queue that never runs dry still lets the time end the wait.
        if (limited && GetTickCount64() >= deadline) {
            DWORD index = 0;
            if (AnySignalled(handles, &index)) return finish(ServedWaitEnd::Signalled, index);
            return finish(ServedWaitEnd::TimedOut);
        }
    }
}

}  // namespace platform
