/*
 * Implements posting, sending, retrieving and dispatching window messages, and the timers and
 * waits that go with them, on top of one queue per thread. A posted message goes into the queue of
 * the target's thread and comes out there through PeekMessageW or GetMessageW, to be handed to the
 * window procedure by DispatchMessageW. A sent message calls the procedure directly when the
 * window belongs to the calling thread; otherwise it is queued and the sender waits for the reply.
 * Windows of other processes are recognised by their handle and take a separate route. Retrieval,
 * dispatch and timers work on the calling thread's queue, so they must run on the thread that owns
 * the window.
 */
#include "platform/user/Messages.h"

#include "platform/kernel/LastError.h"
#include "platform/kernel/Thread.h"
#include "platform/kernel/Time.h"
#include "platform/user/Controls.h"
#include "platform/user/CrossProcess.h"
#include "platform/user/UserInternal.h"

namespace platform {

// Stamps the message with the current tick count. The point is set to (0,0), not to the cursor's
// position.
MSG MakeMsg(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return MSG{hwnd, message, wParam, lParam, GetTickCount(), {0, 0}};
}

}  // namespace platform

namespace {

const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

// A window filter is null, "thread messages only" or an existing window.
bool ValidFilter(HWND hwnd) {
    return hwnd == nullptr || hwnd == kThreadMessagesOnly || platform::LookupWindow(hwnd) != nullptr;
}

}  // namespace

// A null window posts to the calling thread itself, as a message without a window. Broadcasts are
// refused. Handles of other processes are sorted out before the lookup, which serves the windows
// of this process.
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hwnd == nullptr) return platform::CurrentQueue().Post(platform::MakeMsg(nullptr, message, wParam, lParam));
    if (hwnd == HWND_BROADCAST) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (platform::IsForeignWindowHandle(hwnd))
        return platform::PostToForeignWindow(hwnd, message, wParam, lParam) ? TRUE : FALSE;
    auto window = platform::LookupWindow(hwnd);
    if (!window) return FALSE;
    if (!window->Queue()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return window->Queue()->Post(platform::MakeMsg(hwnd, message, wParam, lParam)) ? TRUE : FALSE;
}

// The message carries no window, so DispatchMessageW will not deliver it to a procedure; the
// receiving loop has to look at it itself.
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    auto queue = platform::QueueOfThread(threadId);
    if (!queue) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return queue->Post(platform::MakeMsg(nullptr, message, wParam, lParam)) ? TRUE : FALSE;
}

namespace {

// Sends to a window of another process; false with the last error set when it was not handled.
bool SendForeign(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeout, LRESULT& result) {
    // Other messages pass their parameters as plain numbers. WM_COPYDATA points to memory of this
    // process, which means nothing in another one, so its bytes are copied and travel along.
    if (message != WM_COPYDATA) return platform::SendToForeignWindow(hwnd, message, wParam, lParam, nullptr, timeout, result);
    const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    platform::CopyData data;
    if (copy != nullptr) {
        data.kind = copy->dwData;
        // Null data is accepted only with a size of 0, which gives an empty copy.
        if (copy->cbData > 0 && copy->lpData == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        const auto* bytes = static_cast<const BYTE*>(copy->lpData);
        data.bytes.assign(bytes, bytes + copy->cbData);
    }
    return platform::SendToForeignWindow(hwnd, message, wParam, lParam, &data, timeout, result);
}

// Sends to a window of this process: directly on its own thread, else through its queue.
bool SendLocal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeout, LRESULT& result) {
    result = 0;
    auto window = platform::LookupWindow(hwnd);
    if (!window || !window->Queue()) return false;
    auto& current = platform::CurrentQueue();
    // On the window's own thread the procedure is called at once, and the timeout does not apply:
    // the call lasts as long as the procedure does.
    if (window->Queue().get() == &current) {
        result = CallWindowProcW(window->proc.load(), hwnd, message, wParam, lParam);
        return true;
    }
    // Shared, because a sender that times out leaves while the receiving thread may still be
    // working on the message.
    auto sent = std::make_shared<platform::SentMessage>();
    sent->hwnd = hwnd;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    sent->sender = platform::CurrentQueuePtr();
    // A refused message would never be answered, so the call fails here instead of waiting.
    if (!window->Queue()->EnqueueSent(sent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // The window may be destroyed while the message is handled; letting go of it here keeps this
    // wait from prolonging the record's life.
    window.reset();
    if (!current.WaitForReply(*sent, timeout)) {
        SetLastError(ERROR_TIMEOUT);
        return false;
    }
    result = sent->result;
    return true;
}

}  // namespace

// The flags argument is ignored. The return value tells whether the message was answered and
// `result` holds the answer, so an answer of 0 can be told from a failure, which also stores 0.
LRESULT SendMessageTimeoutW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT, UINT timeout,
                            PDWORD_PTR result) {
    LRESULT answer = 0;
    const bool done = platform::IsForeignWindowHandle(hwnd) ? SendForeign(hwnd, message, wParam, lParam, timeout, answer)
                                                            : SendLocal(hwnd, message, wParam, lParam, timeout, answer);
    if (result != nullptr) *result = done ? static_cast<DWORD_PTR>(answer) : 0;
    return done ? 1 : 0;
}

// Waits without a time limit. Failure returns 0, which the caller cannot tell from an answer of 0;
// SendMessageTimeoutW can.
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (platform::IsForeignWindowHandle(hwnd)) {
        LRESULT result = 0;
        SendForeign(hwnd, message, wParam, lParam, INFINITE, result);
        return result;
    }
    auto window = platform::LookupWindow(hwnd);
    if (!window || !window->Queue()) return 0;
    auto& current = platform::CurrentQueue();
    if (window->Queue().get() == &current)
        return CallWindowProcW(window->proc.load(), hwnd, message, wParam, lParam);

    auto sent = std::make_shared<platform::SentMessage>();
    sent->hwnd = hwnd;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    sent->sender = platform::CurrentQueuePtr();
    if (!window->Queue()->EnqueueSent(sent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    window.reset();
    current.WaitForReply(*sent);
    return sent->result;
}

void PostQuitMessage(int exitCode) { platform::CurrentQueue().PostQuit(exitCode); }

// Never waits: FALSE means that nothing matched or that an argument was invalid. Without PM_REMOVE
// the message stays queued and the key state is left alone, so a key is not noted twice.
BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (msg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!ValidFilter(hwnd)) return FALSE;
    const bool remove = (removeFlags & PM_REMOVE) != 0;
    if (!platform::CurrentQueue().Peek(*msg, hwnd, filterMin, filterMax, remove)) return FALSE;
    if (remove) platform::NoteKeyState(msg->message, msg->wParam);  // the key state follows the retrieved keys
    return TRUE;
}

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (msg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    auto& queue = platform::CurrentQueue();
    // 0 and 0 mean no filter. When the range leaves out WM_TIMER (0x0113), as 0x0100 to 0x0108
    // does, timers are taken out of the wake mask; a due timer would otherwise end the wait for a
    // message that Peek may not return.
    const bool timers = (filterMin == 0 && filterMax == 0) || (WM_TIMER >= filterMin && WM_TIMER <= filterMax);
    const UINT mask = timers ? QS_ALLINPUT : (QS_ALLINPUT & ~QS_TIMER);
    for (;;) {
        // Checked again on each round, since the filter window may be destroyed during the wait;
        // the call then ends with -1 instead of waiting on.
        if (!ValidFilter(hwnd)) return -1;
        if (queue.Peek(*msg, hwnd, filterMin, filterMax, true)) {
            platform::NoteKeyState(msg->message, msg->wParam);
            // WM_QUIT is stored in `msg` like any other message, but FALSE ends the caller's loop.
            // Errors are -1, which is non-zero, so a loop that tests only for non-zero takes them
            // for messages.
            return msg->message == WM_QUIT ? FALSE : TRUE;
        }
        if (queue.Wait({}, INFINITE, mask, false) == WAIT_FAILED) return -1;
    }
}

// Only tells whether the message is a key message; no character message is posted from here.
BOOL TranslateMessage(const MSG* msg) {
    if (msg == nullptr) return FALSE;
    switch (msg->message) {
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP: return TRUE;
        default: return FALSE;
    }
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (msg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A timer with its own procedure is called directly, with its id from wParam. This comes
    // before the window check, so timers without a window work too.
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    if (msg->hwnd == nullptr) return 0;
    auto window = platform::LookupWindow(msg->hwnd);
    if (!window) return 0;
    // A window procedure runs only on the thread that owns the window, so a message for another
    // thread's window is refused.
    if (window->Queue().get() != &platform::CurrentQueue()) {
        SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
        return 0;
    }
    return CallWindowProcW(window->proc.load(), msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Returns when input arrives and removes nothing; the caller still has to peek or get the message.
BOOL WaitMessage() {
    return platform::CurrentQueue().Wait({}, INFINITE, QS_ALLINPUT, false) == WAIT_FAILED ? FALSE : TRUE;
}

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask,
                                  DWORD flags) {
    // The message queue takes one place in the wait beside the handles, so the count must stay
    // below MAXIMUM_WAIT_OBJECTS: with a limit of 64, at most 63 handles.
    if (count >= MAXIMUM_WAIT_OBJECTS || (count > 0 && handles == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // Waiting for all handles together with input is not supported, so MsgWaitForMultipleObjects
    // with `waitAll` set fails here too.
    if ((flags & MWMO_WAITALL) != 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return WAIT_FAILED;
    }
    // After the thread's queue has gone (a static object's destructor at exit) no message can
    // come: the wait is on the handles alone.
    if (platform::CurrentQueueEnded()) {
        if (count == 0) {
            // With no handles and no queue nothing could end an infinite wait, so it returns at
            // once as a timeout; a finite one sleeps its time out.
            Sleep(milliseconds == INFINITE ? 0 : milliseconds);
            return WAIT_TIMEOUT;
        }
        return WaitForMultipleObjects(count, handles, FALSE, milliseconds);
    }
    return platform::CurrentQueue().Wait(std::span<const HANDLE>(handles, count), milliseconds, wakeMask,
                                         (flags & MWMO_INPUTAVAILABLE) != 0);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask) {
    return MsgWaitForMultipleObjectsEx(count, handles, milliseconds, wakeMask, waitAll ? MWMO_WAITALL : 0);
}

// Timers live in the calling thread's queue, so a window given here must belong to this thread. A
// null window makes a timer of the thread itself.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC timerProc) {
    if (hwnd != nullptr) {
        auto window = platform::LookupWindow(hwnd);
        if (!window) return 0;
        if (window->Queue().get() != &platform::CurrentQueue()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
    }
    return platform::CurrentQueue().SetTimer(hwnd, id, elapse, timerProc);
}

// Looks only in the calling thread's queue, so a timer must be stopped on the thread that set it.
BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    if (platform::CurrentQueue().KillTimer(hwnd, id)) return TRUE;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
