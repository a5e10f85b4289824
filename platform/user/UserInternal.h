// Internals of the window and message area, for this area and for the display backends
// that build on it. Program code never includes this header.
//
// Window table: every window is a WindowRecord (display backends keep their own state
// per window in `driverData`), reached by handle through LookupWindow. A handle is
// (generation << 24 | slot + 1); a slot's generation grows each time it is reused, so a
// stale handle finds nothing. Windows of a class share a WindowClass (styles, procedure,
// extra class and window byte counts).
//
// Queues: one ThreadQueue per thread, made on first use (CurrentQueue) and closed when
// the thread ends, which also removes the thread's windows and answers (with 0) every
// message still being sent to it. ThreadQueue::Peek serves the messages sent from other
// threads, then returns posted messages in order, then WM_QUIT, then due timers, then
// WM_PAINT for a window of the thread that has an update region (WindowState.h).
// Waits write nothing to a queue's eventfd unless its thread sleeps in poll.
//
// Message sources: a display backend registers the file descriptor of its connection
// with AddMessageSource. Every message wait of every thread polls it too; when it is
// ready, the waiting thread calls the source's callback (one thread at a time), which
// must read every pending event, including events the connection has already buffered,
// and turn them into posted messages (PostMessageW to the window's thread). The wait
// then looks at its queue again. A callback may also send to a window of another thread
// (the X11 backend's hit test): a thread that finds the source being read by another
// passes it over and serves its queue, the message sent to it included.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/user/Window.h"

namespace platform {

class ThreadQueue;
class WindowState;  // the window manager's part, WindowState.h

class WindowClass {
public:
    virtual ~WindowClass() = default;

    // Set when the class is registered, before it is entered in the class table; constant after.
    std::wstring name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int classExtra = 0;
    int windowExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HICON smallIcon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    std::wstring menuName;
    std::vector<BYTE> classBytes;
    std::atomic<int> windowCount{0};  // atomic
};

// What a display backend keeps per window.
class WindowDriverData {
public:
    virtual ~WindowDriverData() = default;
};

class WindowRecord {
public:
    WindowRecord(HWND handle, std::shared_ptr<WindowClass> windowClass, std::shared_ptr<ThreadQueue> queue);
    virtual ~WindowRecord();
    WindowRecord(const WindowRecord&) = delete;
    WindowRecord& operator=(const WindowRecord&) = delete;

    HWND Handle() const { return m_handle; }
    const std::shared_ptr<WindowClass>& Class() const { return m_class; }
    // Null for the desktop window, which belongs to no thread.
    const std::shared_ptr<ThreadQueue>& Queue() const { return m_queue; }
    DWORD ThreadId() const;

    // Atomic: read and set from any thread without a lock.
    std::atomic<WNDPROC> proc{nullptr};
    std::atomic<LONG_PTR> userData{0};
    std::atomic<LONG> style{0};
    std::atomic<LONG> exStyle{0};
    std::atomic<LONG_PTR> id{0};
    std::atomic<HWND> parent{nullptr};
    std::atomic<bool> messageOnly{false};
    std::atomic<bool> destroying{false};
    // A top-level window made with CW_USEDEFAULT as its x: where it shows is the system's (on
    // X11 the window manager's) choice, until the program moves it.
    std::atomic<bool> placedBySystem{false};
    // Of a window that owns others: the one of them (or of theirs) that was active last; a
    // press on this window while a modal one holds it disabled brings that one forward.
    std::atomic<HWND> lastActivePopup{nullptr};
    HINSTANCE instance = nullptr;  // set while the window is made, constant after

    // Guards the fields below.
    std::mutex lock;
    RECT rect{};  // position and size as created, in parent coordinates
    std::wstring text;
    std::vector<BYTE> extraBytes;
    std::unique_ptr<WindowDriverData> driverData;
    // Visibility, update region, z-order of the children, layering, properties; under WindowLock().
    std::unique_ptr<WindowState> managerState;
    // The state objects of the layer's own window classes (the controls'), by their type. The
    // record owns them, so a window dropped without WM_NCDESTROY when its thread ends frees
    // them too (KeepWindowState, DropWindowState).
    std::map<std::type_index, std::shared_ptr<void>> classStates;

private:
    const HWND m_handle;
    const std::shared_ptr<WindowClass> m_class;
    const std::shared_ptr<ThreadQueue> m_queue;
};

// True on a thread while a display backend applies the place the window manager gave a window:
// such a move keeps a window that the system places so (see placedBySystem).
bool& DisplayPlacing();

// Reserves a handle, builds the window's record for it with `make` and enters it in
// the table; null when the table is full.
std::shared_ptr<WindowRecord> InsertWindow(const std::function<std::shared_ptr<WindowRecord>(HWND)>& make);
// Takes the window out of the table; its handle is stale from then on.
void RemoveWindow(HWND hwnd);
// Called with the handle of every window of this process that leaves the table (destroyed,
// or gone with its thread), on that thread and under no lock of this area; for the areas
// built on this one that keep something per window (the notification area's icons).
using WindowRemovedHook = void (*)(HWND hwnd);
void AddWindowRemovedHook(WindowRemovedHook hook);
// The window behind a handle, or null (ERROR_INVALID_WINDOW_HANDLE set).
std::shared_ptr<WindowRecord> LookupWindow(HWND hwnd);
// Window classes by name or atom (an atom as MAKEINTATOM), or null.
std::shared_ptr<WindowClass> FindWindowClass(LPCWSTR nameOrAtom);
// Every window whose parent is `hwnd`.
std::vector<std::shared_ptr<WindowRecord>> ChildWindows(HWND hwnd);
// The window's record keeps `state` under `key`, in place of what it kept there, until
// DropWindowState or its own end; false when `hwnd` is not a window of this process.
bool KeepWindowState(HWND hwnd, std::type_index key, std::shared_ptr<void> state);
// Frees what the window's record keeps under `key`.
void DropWindowState(HWND hwnd, std::type_index key);

// One message sent from another thread, waiting for its reply.
struct SentMessage {
    // Set by the sender before the message is queued, constant after.
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;                   // written by the receiver before `done`, read after it
    std::atomic<bool> done{false};        // set under the sender's queue lock
    std::shared_ptr<ThreadQueue> sender;  // woken when the reply is in
    DWORD senderProcess = 0;              // another process that sent it (its checked peer id), else 0
    std::function<LRESULT()> call;        // when set, run on the window's thread instead of its procedure
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT interval = 0;
    TIMERPROC proc = nullptr;
    ULONGLONG due = 0;  // in milliseconds of the monotonic clock
};

class ThreadQueue : public std::enable_shared_from_this<ThreadQueue> {
public:
    static constexpr size_t kPostLimit = 10000;

    explicit ThreadQueue(DWORD threadId);
    ~ThreadQueue();
    ThreadQueue(const ThreadQueue&) = delete;
    ThreadQueue& operator=(const ThreadQueue&) = delete;

    DWORD ThreadId() const { return m_threadId; }

    // Any thread. False (with the last error set) when the queue is full or closed.
    bool Post(const MSG& msg);
    void PostQuit(int exitCode);
    bool EnqueueSent(const std::shared_ptr<SentMessage>& sent);
    // Stores the reply of a message this queue's thread sent and wakes that thread.
    void Reply(SentMessage& sent, LRESULT result);

    // Owner thread only.
    // Calls the procedures of every message sent to this thread so far.
    void ServeSentMessages();
    // The first message that passes the filter, as PeekMessage finds it.
    bool Peek(MSG& msg, HWND hwnd, UINT filterMin, UINT filterMax, bool remove);
    // Waits for the objects or input (see MsgWaitForMultipleObjectsEx).
    DWORD Wait(std::span<const HANDLE> handles, DWORD milliseconds, UINT wakeMask, bool inputAvailable);
    // Waits until `sent` has its reply, serving messages sent to this thread meanwhile;
    // false when the time-out passed first.
    bool WaitForReply(const SentMessage& sent, DWORD timeoutMs = INFINITE);
    // Waits until `fd` is readable, serving messages sent to this thread meanwhile; false
    // when the time-out passed first.
    bool WaitForFd(int fd, DWORD timeoutMs);

    UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
    bool KillTimer(HWND hwnd, UINT_PTR id);
    // A window of this thread needs painting: wakes a wait for QS_PAINT.
    void NotifyPaint();
    // Drops the window's timers and posted messages (the window is being destroyed).
    void ForgetWindow(HWND hwnd);

    // At the end of the owner thread: answers pending sends, drops everything.
    void Close();

private:
    UINT WakeBitsLocked(ULONGLONG now) const;
    void WakeLocked();
    void DrainLocked();
    std::shared_ptr<SentMessage> TakeSent();

    const DWORD m_threadId;
    const int m_fd;
    // Every field from here on is guarded by m_lock but m_arrivals.
    std::mutex m_lock;
    std::deque<MSG> m_posted;
    std::deque<std::shared_ptr<SentMessage>> m_sent;
    std::vector<Timer> m_timers;
    UINT m_postedBits[4] = {};  // counts of posted keyboard, mouse move, mouse button and other messages
    UINT m_changeBits = 0;      // kinds of input that arrived since the thread last looked
    bool m_quit = false;
    int m_quitCode = 0;
    bool m_closed = false;
    bool m_sleeping = false;  // the owner is blocked in poll on m_fd
    bool m_woken = false;     // m_fd has been written since the last drain
    std::atomic<unsigned> m_arrivals{0};  // atomic: grows with every message that comes in
    UINT_PTR m_nextTimerId = 1;
};

// The calling thread's queue, made on first use.
// A message to post, stamped with the current tick count.
MSG MakeMsg(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

ThreadQueue& CurrentQueue();
// Whether the calling thread's queue has gone with its thread-local objects (as at exit()).
bool CurrentQueueEnded();
std::shared_ptr<ThreadQueue> CurrentQueuePtr();
// Runs `call` on the window's thread as a message sent to it (from process `peer`, or 0 for
// this process) and waits for its answer; false when the window or its thread is gone.
bool RunOnWindowThread(HWND hwnd, DWORD peer, std::function<LRESULT()> call, LRESULT& result);
// The queue of a thread that has one, or null.
std::shared_ptr<ThreadQueue> QueueOfThread(DWORD threadId);

using MessageSourceId = int;
// Returns the new source's id (never 0).
MessageSourceId AddMessageSource(int fd, short events, std::function<void()> onReady);
// Waits for a callback running on another thread; never call it from the callback.
void RemoveMessageSource(MessageSourceId id);
// Stops polling every source on `fd` (a connection that broke): their callbacks are not run
// again until they are removed. Waits for nothing, so a callback may call it.
void RetireMessageSources(int fd);
// For the waits: the registered descriptors, and the callbacks of those that are ready.
std::vector<WaitSource> MessageSourceFds();
void RunReadyMessageSources();

// Takes every window of the queue's thread out of the table, without messages.
void RemoveWindowsOfQueue(const ThreadQueue* queue);

}  // namespace platform
