/*
 * Keeps a message queue per thread, which the owner reads and waits on while other threads post
 * and send to it. Arrivals change the state under m_lock and wake the owner through an eventfd. A
 * sent message goes into the receiver's queue, is run there by ServeSentMessages and is answered
 * through Reply on the sender's queue, while the sender sits in WaitForReply and still serves what
 * is sent to it. A waiter must check its state and set m_sleeping in one hold of m_lock, or an
 * arrival in between would not wake it.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <limits>
#include <unordered_map>

#include "platform/kernel/LastError.h"
#include "platform/kernel/Process.h"
#include "platform/kernel/Thread.h"
#include "platform/kernel/Time.h"
#include "platform/user/UserInternal.h"
#include "platform/user/WindowState.h"

namespace platform {
namespace {

// Stands for a deadline or timer that does not exist; being the largest value, it drops out of
// every std::min.
constexpr ULONGLONG kNever = std::numeric_limits<ULONGLONG>::max();
constexpr int kReplySpinUs = 50;
constexpr int kWaitSpinUs = 20;

// Taken from the steady clock, so a change of the system time does not move deadlines or timers.
ULONGLONG NowMs() {
    return static_cast<ULONGLONG>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Index into the posted-message counters, and the status bits of each.
int PostedKind(UINT message) {
    if (message >= WM_KEYFIRST && message <= WM_KEYLAST) return 0;
    if (message == WM_MOUSEMOVE) return 1;
    if (message > WM_MOUSEFIRST && message <= WM_MOUSELAST) return 2;
    return 3;
}
constexpr UINT kKindBits[4] = {QS_KEY, QS_MOUSEMOVE, QS_MOUSEBUTTON, QS_POSTMESSAGE | QS_ALLPOSTMESSAGE};

bool InRange(UINT message, UINT filterMin, UINT filterMax) {
    if (filterMin == 0 && filterMax == 0) return true;
    return message >= filterMin && message <= filterMax;
}

// A null filter accepts everything, and -1 accepts only messages that belong to no window.
bool WindowPasses(HWND msgWindow, HWND filter) {
    if (filter == nullptr) return true;
    if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) return msgWindow == nullptr;
    return msgWindow == filter;
}

// Allocated and not freed, like the map below, so both can still be used by thread-local
// destructors that run while the process exits.
std::mutex& QueuesLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>>& Queues() {
    static auto* queues = new std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>>;
    return *queues;
}

// Set once the thread's queue has been closed at its end. A plain flag: unlike the holder it
// can still be read while the thread's other thread-local objects are being destroyed (for the
// main thread, by exit() before static objects go).
thread_local bool t_queueEnded = false;

// Closes the thread's queue when the thread ends.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder() {
        // Set before anything is torn down, so code that runs during Close already sees the queue
        // as ended.
        t_queueEnded = true;
        if (!queue) return;
        {
            // Unlisted first, so QueueOfThread no longer finds the queue; a thread that already
            // holds a pointer to it is turned away by m_closed. The lock is released before Close,
            // which takes other locks.
            std::lock_guard guard(QueuesLock());
            Queues().erase(queue->ThreadId());
        }
        queue->Close();
        queue.reset();
    }
};
thread_local QueueHolder t_queue;

}  // namespace

// Non-blocking, so the reads and writes done under m_lock cannot stall the thread that holds it.
ThreadQueue::ThreadQueue(DWORD threadId) : m_threadId(threadId), m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ThreadQueue::~ThreadQueue() {
    if (m_fd >= 0) close(m_fd);
}

std::shared_ptr<ThreadQueue> CurrentQueuePtr() {
    // The queue is made on the thread's first use. The thread-local holder owns it, while the
    // shared map keeps only a weak pointer and so does not prolong its life.
    if (!t_queue.queue) {
        const DWORD id = GetCurrentThreadId();
        t_queue.queue = std::make_shared<ThreadQueue>(id);
        std::lock_guard guard(QueuesLock());
        Queues()[id] = t_queue.queue;
    }
    return t_queue.queue;
}

ThreadQueue& CurrentQueue() { return *CurrentQueuePtr(); }

bool CurrentQueueEnded() { return t_queueEnded; }

// Null when the thread has made no queue or its queue is gone. The pointer returned keeps the
// object alive even if the thread ends meanwhile.
std::shared_ptr<ThreadQueue> QueueOfThread(DWORD threadId) {
    std::lock_guard guard(QueuesLock());
    auto it = Queues().find(threadId);
    return it == Queues().end() ? nullptr : it->second.lock();
}

// Call with m_lock held. Writes only for a sleeping owner, and once until DrainLocked: ten posts
// during one sleep cost one write. An owner that is awake needs none, since it looks again before
// it sleeps.
void ThreadQueue::WakeLocked() {
    if (!m_sleeping || m_woken) return;
    const uint64_t one = 1;
    [[maybe_unused]] auto n = write(m_fd, &one, sizeof one);
    m_woken = true;
}

// Call with m_lock held. Reading resets the eventfd counter to zero; otherwise the next poll would
// return at once with nothing new.
void ThreadQueue::DrainLocked() {
    if (!m_woken) return;
    uint64_t value = 0;
    [[maybe_unused]] auto n = read(m_fd, &value, sizeof value);
    m_woken = false;
}

bool ThreadQueue::Post(const MSG& msg) {
    std::lock_guard guard(m_lock);
    if (m_closed) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return false;
    }
    if (m_posted.size() >= kPostLimit) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return false;
    }
    m_posted.push_back(msg);
    const int kind = PostedKind(msg.message);
    ++m_postedBits[kind];
    m_changeBits |= kKindBits[kind];
    // Lets a spinning waiter notice the arrival without taking the lock.
    m_arrivals.fetch_add(1, std::memory_order_release);
    WakeLocked();
    return true;
}

// Only sets a flag, which Peek turns into a WM_QUIT once no posted message matches its filter; a
// second call before that just replaces the exit code.
void ThreadQueue::PostQuit(int exitCode) {
    std::lock_guard guard(m_lock);
    m_quit = true;
    m_quitCode = exitCode;
    m_changeBits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    WakeLocked();
}

bool ThreadQueue::EnqueueSent(const std::shared_ptr<SentMessage>& sent) {
    std::lock_guard guard(m_lock);
    if (m_closed) return false;
    m_sent.push_back(sent);
    m_changeBits |= QS_SENDMESSAGE;
    m_arrivals.fetch_add(1, std::memory_order_release);
    WakeLocked();
    return true;
}

// Called on the sender's queue, not the receiver's. Setting done under this lock means
// WaitForReply either sees it in its check or is already marked as sleeping and gets woken.
void ThreadQueue::Reply(SentMessage& sent, LRESULT result) {
    std::lock_guard guard(m_lock);
    sent.result = result;
    sent.done = true;
    WakeLocked();
}

std::shared_ptr<SentMessage> ThreadQueue::TakeSent() {
    std::lock_guard guard(m_lock);
    if (m_sent.empty()) return nullptr;
    auto sent = std::move(m_sent.front());
    m_sent.pop_front();
    return sent;
}

namespace {
thread_local DWORD t_senderProcess = 0;
}

DWORD SenderProcessId() { return t_senderProcess; }

// Takes one message at a time and runs it without holding m_lock, so the procedure is free to
// post, send or wait itself. If the window is gone or belongs to another queue, the result stays
// 0, but the reply still goes out, or the sender would keep waiting.
void ThreadQueue::ServeSentMessages() {
    while (auto sent = TakeSent()) {
        LRESULT result = 0;
        auto window = LookupWindow(sent->hwnd);
        if (window && window->Queue().get() == this && sent->call) {
            result = sent->call();
        } else if (window && window->Queue().get() == this) {
            // If a message from process 7 is being handled and its procedure waits while one from
            // process 9 is served, the value becomes 9 and then 7 again.
            const DWORD outer = t_senderProcess;  // sends nest while a procedure sends in turn
            t_senderProcess = sent->senderProcess;
            result = CallWindowProcW(window->proc.load(), sent->hwnd, sent->message, sent->wParam, sent->lParam);
            t_senderProcess = outer;
        }
        sent->sender->Reply(*sent, result);
    }
}

// Serves sent messages first, then looks for a posted message, the quit flag, the timer due
// longest and last a window to paint. The first match that passes the filters is returned.
bool ThreadQueue::Peek(MSG& msg, HWND hwnd, UINT filterMin, UINT filterMax, bool remove) {
    ServeSentMessages();
    std::lock_guard guard(m_lock);
    // Marks all that is queued as seen, even what the filter skips, so a Wait without
    // inputAvailable does not end again for the same posted messages.
    m_changeBits = 0;
    for (auto it = m_posted.begin(); it != m_posted.end(); ++it) {
        if (!WindowPasses(it->hwnd, hwnd) || !InRange(it->message, filterMin, filterMax)) continue;
        msg = *it;
        if (remove) {
            --m_postedBits[PostedKind(it->message)];
            m_posted.erase(it);
        }
        return true;
    }
    const HWND threadOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
    if (m_quit && (hwnd == nullptr || hwnd == threadOnly) && InRange(WM_QUIT, filterMin, filterMax)) {
        msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(m_quitCode), 0, GetTickCount(), {0, 0}};
        if (remove) m_quit = false;
        return true;
    }
    if (hwnd == threadOnly) return false;
    if (InRange(WM_TIMER, filterMin, filterMax)) {
        const ULONGLONG now = NowMs();
        Timer* first = nullptr;
        for (auto& timer : m_timers) {
            if (timer.due > now || (hwnd != nullptr && timer.hwnd != hwnd)) continue;
            if (first == nullptr || timer.due < first->due) first = &timer;
        }
        if (first != nullptr) {
            msg = MSG{first->hwnd, WM_TIMER, first->id, reinterpret_cast<LPARAM>(first->proc), GetTickCount(), {0, 0}};
            // Counted from now rather than from the missed time, so late ticks do not pile up: a
            // 50 ms timer due at 1000 and taken at 1170 is next due at 1220.
            if (remove) first->due = now + first->interval;
            return true;
        }
    }
    // WM_PAINT comes last and stays until the window is validated.
    if (!InRange(WM_PAINT, filterMin, filterMax)) return false;
    const HWND paint = FindPaintWindow(this, hwnd);
    if (paint == nullptr) return false;
    msg = MSG{paint, WM_PAINT, 0, 0, GetTickCount(), {0, 0}};
    return true;
}

void ThreadQueue::NotifyPaint() {
    std::lock_guard guard(m_lock);
    m_changeBits |= QS_PAINT;
    m_arrivals.fetch_add(1, std::memory_order_release);
    WakeLocked();
}

// Call with m_lock held. Reports what is there now, whether or not a Peek has seen it, unlike
// m_changeBits.
UINT ThreadQueue::WakeBitsLocked(ULONGLONG now) const {
    UINT bits = 0;
    for (int kind = 0; kind < 4; ++kind)
        if (m_postedBits[kind] > 0) bits |= kKindBits[kind];
    if (m_quit) bits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    if (!m_sent.empty()) bits |= QS_SENDMESSAGE;
    for (const auto& timer : m_timers)
        if (timer.due <= now) bits |= QS_TIMER;
    if (FindPaintWindow(this, nullptr) != nullptr) bits |= QS_PAINT;
    return bits;
}

// Returns a handle's index, or handles.size() for input: with two handles, 0 and 1 are the handles
// and 2 means messages. Each turn looks at the queue, spins briefly on the first turn only, and
// then sleeps on the handles, the eventfd and the other message sources together.
DWORD ThreadQueue::Wait(std::span<const HANDLE> handles, DWORD milliseconds, UINT wakeMask, bool inputAvailable) {
    const ULONGLONG start = NowMs();
    const ULONGLONG deadline = milliseconds == INFINITE ? kNever : start + milliseconds;
    const DWORD inputIndex = WAIT_OBJECT_0 + static_cast<DWORD>(handles.size());
    for (bool first = true;; first = false) {
        const ULONGLONG now = NowMs();
        bool ready = false;
        ULONGLONG nextTimer = kNever;
        unsigned arrivals = 0;
        {
            std::lock_guard guard(m_lock);
            DrainLocked();
            const UINT present = WakeBitsLocked(now);
            // Sent messages, due timers and pending paints are always new: a look at the queue consumes them.
            const UINT bits =
                inputAvailable ? present : (m_changeBits | (present & (QS_SENDMESSAGE | QS_TIMER | QS_PAINT)));
            ready = (bits & wakeMask) != 0;
            if (!ready) {
                // Timers shorten the sleep only if the caller waits for them; otherwise a due
                // timer would make every sleep end at once without making the wait ready.
                if (wakeMask & QS_TIMER)
                    for (const auto& timer : m_timers) nextTimer = std::min(nextTimer, timer.due);
                // Read in the same hold of the lock as the check above, so any later difference
                // means something came after that check.
                arrivals = m_arrivals.load(std::memory_order_relaxed);
            }
        }
        if (!ready && first && milliseconds != 0) {
            // A busy queue gets its next message within microseconds: look for a while first.
            const auto spinUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(kWaitSpinUs);
            bool arrived = false;
            while (!arrived && std::chrono::steady_clock::now() < spinUntil)
                arrived = m_arrivals.load(std::memory_order_acquire) != arrivals;
            if (arrived) continue;
        }
        if (!ready) {
            std::lock_guard guard(m_lock);
            // A message posted since the check found m_sleeping false and wrote nothing to the
            // eventfd, so sleeping now would miss it.
            if (m_arrivals.load(std::memory_order_relaxed) != arrivals) continue;  // look again
            m_sleeping = true;
        }
        // The first time a thread of the process waits for input, a parent waiting for that hears of it.
        if (!ready && (wakeMask & QS_ALLINPUT) != 0) SignalInputIdle();
        if (ready) {
            // A signalled handle wins over waiting messages, so a queue that is never empty cannot
            // hide it.
            if (!handles.empty()) {
                const DWORD object = WaitForObjectsEx(handles, false, 0, {});
                if (object != WAIT_TIMEOUT) return object;
            }
            return inputIndex;
        }
        // Not on the first turn, so the handles are tried at least once even with 0 milliseconds:
        // that turn polls with timeout 0 and the next one returns WAIT_TIMEOUT.
        if (!first && now >= deadline) {
            std::lock_guard guard(m_lock);
            m_sleeping = false;
            return WAIT_TIMEOUT;
        }
        // Sleeps to the nearer of the two: at 1000, with the deadline at 1100 and a timer at 1040,
        // the timeout is 40 ms, and the next turn finds the timer due.
        const ULONGLONG until = std::min(deadline, nextTimer);
        const DWORD timeout = until == kNever ? INFINITE : static_cast<DWORD>(until > now ? until - now : 0);

        std::vector<WaitSource> sources = MessageSourceFds();
        // The queue's own eventfd is always in the list, so a size above 1 below means there are
        // other sources to run.
        sources.insert(sources.begin(), WaitSource{m_fd, POLLIN});
        const DWORD result = WaitForObjectsEx(handles, false, timeout, sources);
        {
            std::lock_guard guard(m_lock);
            m_sleeping = false;
        }
        const bool abandoned = result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + handles.size();
        // A timeout or an input wake-up falls through to another turn, which decides from the
        // queue's state what to return.
        if (result == WAIT_FAILED || result < inputIndex || abandoned) return result;
        if (result == inputIndex && sources.size() > 1) RunReadyMessageSources();
    }
}

// True once the reply is in, false when the time runs out first. The wait must go on serving sent
// messages, because two threads sending to each other would otherwise block each other.
bool ThreadQueue::WaitForReply(const SentMessage& sent, DWORD timeoutMs) {
    // Most replies come within microseconds: look for a while before going to sleep.
    const auto spinUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(kReplySpinUs);
    const unsigned arrivals = m_arrivals.load(std::memory_order_acquire);
    // An arrival also ends the spin, since it may be a sent message that has to be served before
    // the reply can come.
    while (!sent.done.load(std::memory_order_acquire) && m_arrivals.load(std::memory_order_acquire) == arrivals &&
           std::chrono::steady_clock::now() < spinUntil) {
    }
    const ULONGLONG deadline = timeoutMs == INFINITE ? kNever : NowMs() + timeoutMs;
    for (;;) {
        bool serve = false;
        {
            std::lock_guard guard(m_lock);
            DrainLocked();
            if (sent.done) return true;
            serve = !m_sent.empty();
            if (!serve) m_sleeping = true;
        }
        if (serve) {
            ServeSentMessages();
            continue;
        }
        const ULONGLONG now = NowMs();
        if (now >= deadline) {
            std::lock_guard guard(m_lock);
            m_sleeping = false;
            // One last look under the lock, so a reply that came just before the deadline still
            // counts.
            return sent.done.load();
        }
        // The cap keeps the value within poll's int; a longer wait simply goes round the loop
        // again.
        const int timeout = deadline == kNever ? -1 : static_cast<int>(std::min<ULONGLONG>(deadline - now, 1u << 30));
        pollfd fd{m_fd, POLLIN, 0};
        while (poll(&fd, 1, timeout) < 0 && errno == EINTR) {
        }
        std::lock_guard guard(m_lock);
        m_sleeping = false;
    }
}

// Waits for fd while still answering sent messages. True on any event poll reports for it, errors
// and hang-ups included; a wake-up of the queue's own eventfd only starts another turn.
bool ThreadQueue::WaitForFd(int fd, DWORD timeoutMs) {
    const ULONGLONG deadline = timeoutMs == INFINITE ? kNever : NowMs() + timeoutMs;
    for (;;) {
        bool serve = false;
        {
            std::lock_guard guard(m_lock);
            DrainLocked();
            serve = !m_sent.empty();
            if (!serve) m_sleeping = true;
        }
        if (serve) {
            ServeSentMessages();
            continue;
        }
        const ULONGLONG now = NowMs();
        const int timeout = deadline == kNever ? -1
                                               : static_cast<int>(std::min<ULONGLONG>(deadline > now ? deadline - now : 0,
                                                                                       1u << 30));
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {fd, POLLIN, 0}};
        int ready;
        while ((ready = poll(fds, 2, timeout)) < 0 && errno == EINTR) {
        }
        {
            std::lock_guard guard(m_lock);
            m_sleeping = false;
        }
        if (ready > 0 && fds[1].revents != 0) return true;
        if (ready == 0 && NowMs() >= deadline) return false;
    }
}

// An existing timer with the same window and id is rearmed in place rather than doubled. Without a
// window, an id that matches no timer is ignored and a fresh one is returned, which the caller
// needs for KillTimer.
UINT_PTR ThreadQueue::SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    elapse = std::clamp(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    std::lock_guard guard(m_lock);
    const ULONGLONG due = NowMs() + elapse;
    if (hwnd != nullptr || id != 0) {
        for (auto& timer : m_timers) {
            if (timer.hwnd == hwnd && timer.id == id) {
                timer.interval = elapse;
                timer.proc = proc;
                timer.due = due;
                return hwnd != nullptr && id == 0 ? 1 : id;
            }
        }
    }
    if (hwnd == nullptr) {
        auto inUse = [this](UINT_PTR candidate) {
            return std::any_of(m_timers.begin(), m_timers.end(),
                               [candidate](const Timer& t) { return t.hwnd == nullptr && t.id == candidate; });
        };
        do {
            id = m_nextTimerId++;
            // 0 is skipped when the counter wraps, as it would read as a failure, and inUse passes
            // over ids still held by older timers.
            if (id == 0) id = m_nextTimerId++;
        } while (inUse(id));
    }
    m_timers.push_back(Timer{hwnd, id, elapse, proc, due});
    return hwnd != nullptr && id == 0 ? 1 : id;
}

bool ThreadQueue::KillTimer(HWND hwnd, UINT_PTR id) {
    std::lock_guard guard(m_lock);
    auto it = std::find_if(m_timers.begin(), m_timers.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == m_timers.end()) return false;
    m_timers.erase(it);
    return true;
}

// Drops the window's timers and posted messages, lowering the counters along with them. Sent
// messages stay queued; ServeSentMessages answers them with 0 once the window cannot be found.
void ThreadQueue::ForgetWindow(HWND hwnd) {
    std::lock_guard guard(m_lock);
    std::erase_if(m_timers, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
    std::erase_if(m_posted, [this, hwnd](const MSG& m) {
        if (m.hwnd != hwnd) return false;
        --m_postedBits[PostedKind(m.message)];
        return true;
    });
}

void ThreadQueue::Close() {
    std::deque<std::shared_ptr<SentMessage>> pending;
    {
        std::lock_guard guard(m_lock);
        m_closed = true;
        // Moved out so that the replies run after m_lock is released: Reply takes the sender's
        // lock, and two threads closing with messages from each other could otherwise deadlock.
        pending.swap(m_sent);
        m_posted.clear();
        m_timers.clear();
        for (auto& count : m_postedBits) count = 0;
    }
    // Senders still waiting get 0 instead of hanging; later sends are refused by EnqueueSent,
    // since m_closed is already set.
    for (auto& sent : pending) sent->sender->Reply(*sent, 0);
    RemoveWindowsOfQueue(this);
}

}  // namespace platform
