#include "platform/user/ServingWait.h"

#include <optional>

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

// The end of a wait's time, from its start; none for INFINITE.
class WaitDeadline {
public:
    explicit WaitDeadline(DWORD milliseconds)
        : m_limited(milliseconds != INFINITE),
          m_deadline(GetTickCount64() + (m_limited ? milliseconds : 0)) {}

    // What is left of the time (INFINITE: no limit).
    DWORD Left() const {
        if (!m_limited) return INFINITE;
        const ULONGLONG now = GetTickCount64();
        return now >= m_deadline ? 0 : static_cast<DWORD>(m_deadline - now);
    }
    bool Passed() const { return m_limited && GetTickCount64() >= m_deadline; }

private:
    bool m_limited;
    ULONGLONG m_deadline;
};

// Sleeps until one of `handles` is signalled, the time is up or a message of `wakeMask` is
// there: how the wait ends, or nothing when messages are to be served.
std::optional<ServedWait> SleepUntilHandleOrMessage(std::span<const HANDLE> handles,
                                                    const WaitDeadline& deadline, UINT wakeMask) {
    const DWORD count = static_cast<DWORD>(handles.size());
    const DWORD waited =
        MsgWaitForMultipleObjectsEx(count, handles.data(), deadline.Left(), wakeMask, MWMO_INPUTAVAILABLE);
    if (waited < WAIT_OBJECT_0 + count) return ServedWait{ServedWaitEnd::Signalled, waited - WAIT_OBJECT_0};
    if (waited == WAIT_TIMEOUT) return ServedWait{ServedWaitEnd::TimedOut};
    if (waited != WAIT_OBJECT_0 + count) return ServedWait{ServedWaitEnd::Failed};
    return std::nullopt;
}

// After messages were served: how the wait ends when its time is up (a queue that never runs
// dry still lets the time end it), a handle signalled meanwhile first; nothing while time is left.
std::optional<ServedWait> EndWhenTimeIsUp(std::span<const HANDLE> handles, const WaitDeadline& deadline) {
    if (!deadline.Passed()) return std::nullopt;
    DWORD index = 0;
    if (AnySignalled(handles, &index)) return ServedWait{ServedWaitEnd::Signalled, index};
    return ServedWait{ServedWaitEnd::TimedOut};
}

}  // namespace

ServedWait WaitServingMessages(std::span<const HANDLE> handles, DWORD milliseconds,
                               const ServingWaitOptions& options) {
    const WaitDeadline deadline(milliseconds);
    bool quit = false;
    WPARAM quitCode = 0;
    // Every return passes here: a WM_QUIT taken goes back to the queue.
    auto finish = [&](ServedWait served) {
        if (quit) {
            const DWORD error = GetLastError();
            PostQuitMessage(static_cast<int>(quitCode));
            SetLastError(error);
        }
        return served;
    };
    for (;;) {
        if (options.done && options.done()) return finish({ServedWaitEnd::Done});
        if (const auto ended = SleepUntilHandleOrMessage(handles, deadline, QS_ALLINPUT))
            return finish(*ended);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                quitCode = msg.wParam;
                if (!options.keepWaitingAfterQuit) return finish({ServedWaitEnd::Quit});
                continue;
            }
            if (!options.take || !options.take(msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            if (options.done && options.done()) return finish({ServedWaitEnd::Done});
            DWORD index = 0;
            if (AnySignalled(handles, &index)) return finish({ServedWaitEnd::Signalled, index});
        }
        if (const auto ended = EndWhenTimeIsUp(handles, deadline)) return finish(*ended);
    }
}

ServedWait WaitAnsweringSentMessages(std::span<const HANDLE> handles, DWORD milliseconds) {
    const WaitDeadline deadline(milliseconds);
    for (;;) {
        if (const auto ended = SleepUntilHandleOrMessage(handles, deadline, QS_SENDMESSAGE)) return *ended;
        // Answers what was sent and takes nothing; the next turn looks at the handles first.
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        if (const auto ended = EndWhenTimeIsUp(handles, deadline)) return *ended;
    }
}

}  // namespace platform
