/*
 * Carries window messages, window calls and byte requests between processes as a fixed header with
 * optional data behind it, each answered by a fixed reply. The sending side takes a connection
 * from a pool or opens one, writes the request, waits on the calling thread's queue and returns
 * the connection once the answer is read whole. The receiving side has one accepting thread and
 * one thread per connection, which checks the peer, reads a request, carries it out and answers
 * before it reads the next. Pool, listener counts, byte handler and credentials source are
 * process-wide, each behind its own mutex.
 */
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "platform/kernel/LastError.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/kernel/Time.h"
#include "platform/user/CrossProcess.h"
#include "platform/user/Dialog.h"
#include "platform/user/WindowManager.h"
#include "platform/user/UserInternal.h"

namespace platform {

namespace {

constexpr uint32_t kRequestMagic = 0x44524551;  // "DREQ"
constexpr uint32_t kReplyMagic = 0x44524550;    // "DREP"
// Bounds the data in both directions: the listener drops a connection whose header announces more,
// and byte answers above it are refused on either side.
constexpr uint64_t kMaxCopyData = uint64_t{64} << 20;

// These numbers go over the socket, so both ends must agree on them. Only kCopyData, kBytes and
// kWindowCall may have data after the header.
enum RequestKind : uint32_t { kPost = 1, kSend = 2, kCopyData = 3, kBytes = 4, kWindowCall = 5 };

// A window call's arguments beyond the two in wParam and lParam.
constexpr uint64_t kWindowCallData = (kWindowCallArgs - 2) * sizeof(int64_t);

// Written to the socket as it lies in memory, so its layout is the protocol. The fields fill 56
// bytes without padding; a change here must reach both ends at once.
struct Request {
    uint32_t magic;
    uint32_t kind;
    uint64_t hwnd;
    // For kWindowCall this holds the WindowCall number instead of a message.
    uint32_t message;
    uint32_t reserved;
    uint64_t wParam;
    int64_t lParam;
    // For kCopyData, the first member of the COPYDATASTRUCT that the receiver builds.
    uint64_t dataKind;
    uint64_t dataSize;
};

// Goes out as 16 raw bytes. For a sent message `result` is what the window procedure returned; for
// a post it stays 0.
struct Reply {
    uint32_t magic;
    uint32_t error;  // ERROR_SUCCESS or why the message was not delivered
    int64_t result;  // for byte requests: the length of the answer that follows
};

// Allocated once and never destroyed, like the other shared state here: detached connection
// threads may still use it while the process runs its static destructors.
std::mutex& HandlerLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

ByteRequestHandler& BytesHandler() {
    static auto* handler = new ByteRequestHandler;
    return *handler;
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL makes a closed peer a plain
// failure here instead of a SIGPIPE, which would end the process by default.
bool SendAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Blocks until all bytes are there. False also when the stream ends early, and then the buffer may
// be partly filled.
bool ReceiveAll(int fd, void* data, size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = recv(fd, p, size, MSG_WAITALL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The kernel fills in these credentials, so the peer cannot choose them by what it writes on the
// connection.
bool DefaultPeerCredentials(int fd, ucred& peer) {
    socklen_t length = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer;
}

std::mutex& SourceLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

PeerCredentialsSource& Source() {
    static auto* source = new PeerCredentialsSource(DefaultPeerCredentials);
    return *source;
}

// Used by both ends: the listener on an accepted connection, the sender on a new one. The source
// is copied under the lock and called outside it, so a slow source holds nobody up and may itself
// be replaced meanwhile.
bool CheckPeer(int fd, ucred& peer) {
    PeerCredentialsSource source;
    {
        std::lock_guard guard(SourceLock());
        source = Source();
    }
    peer = ucred{};
    return source(fd, peer) && PeerAllowed(peer);
}

// Messages whose parameters point into the sender's memory cannot cross: the receiver would
// follow a pointer of another address space. WM_COPYDATA is carried with its bytes instead.
bool CarriesPointer(UINT message) {
    switch (message) {
        case WM_CREATE:
        case WM_NCCREATE:
        case WM_SETTEXT:
        case WM_GETTEXT:
        case WM_GETMINMAXINFO:
        case WM_DRAWITEM:
        case WM_MEASUREITEM:
        case WM_WINDOWPOSCHANGING:
        case WM_WINDOWPOSCHANGED:
        case WM_NOTIFY:
        case WM_NCCALCSIZE: return true;
        default: return false;
    }
}

// Messages that another process must not make up, though they carry no pointer. A WM_TIMER's
// lParam is the procedure that DispatchMessage calls: from another process it would be an
// address of the sender's choosing run in ours. WM_DESTROY and WM_NCDESTROY come only from the
// window's own destruction: a window object that believed one would let go of itself (or free
// itself) while its window lives on.
bool OnlyFromWithin(UINT message, int64_t lParam) {
    return (message == WM_TIMER && lParam != 0) || message == WM_DESTROY || message == WM_NCDESTROY;
}

// Delivers a posted or sent message for a peer. A post is answered as soon as it is queued; a send
// keeps the connection's thread waiting for the window's thread. `data` is not const because the
// receiver gets a pointer into it.
Reply Handle(const Request& request, std::vector<BYTE>& data, pid_t peer) {
    Reply reply{kReplyMagic, ERROR_SUCCESS, 0};
    const HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(request.hwnd));
    auto window = LookupWindow(hwnd);
    if (!window || !window->Queue()) {
        reply.error = ERROR_INVALID_WINDOW_HANDLE;
        return reply;
    }
    const bool copyData = request.kind == kCopyData;
    // Kind and message must agree in both directions. WM_COPYDATA sent as a plain kSend would
    // bring an lParam that points into the sender's memory.
    if ((copyData && request.message != WM_COPYDATA) || (!copyData && request.message == WM_COPYDATA) ||
        CarriesPointer(request.message) || OnlyFromWithin(request.message, request.lParam)) {
        reply.error = ERROR_INVALID_PARAMETER;
        return reply;
    }
    if (request.kind == kPost) {
        if (!window->Queue()->Post(MakeMsg(hwnd, request.message, static_cast<WPARAM>(request.wParam),
                                           static_cast<LPARAM>(request.lParam))))
            reply.error = GetLastError();
        return reply;
    }
    // Both this structure and `data` belong to the connection's thread, and the window's thread
    // reads them through lParam. They must stay in place until the wait below is over.
    COPYDATASTRUCT copy{static_cast<ULONG_PTR>(request.dataKind), static_cast<DWORD>(data.size()),
                        data.empty() ? nullptr : data.data()};
    auto sent = std::make_shared<SentMessage>();
    sent->hwnd = hwnd;
    sent->message = request.message;
    sent->wParam = static_cast<WPARAM>(request.wParam);
    sent->lParam = copyData ? reinterpret_cast<LPARAM>(&copy) : static_cast<LPARAM>(request.lParam);
    sent->sender = CurrentQueuePtr();
    // Taken from the socket's credentials, not from the request.
    sent->senderProcess = static_cast<DWORD>(peer);
    auto queue = window->Queue();
    // The queue is taken out first and the window let go, so this thread does not hold on to the
    // window while its procedure runs and perhaps destroys it.
    window.reset();
    if (!queue->EnqueueSent(sent)) {
        reply.error = ERROR_INVALID_WINDOW_HANDLE;
        return reply;
    }
    CurrentQueue().WaitForReply(*sent);
    reply.result = sent->result;
    return reply;
}

// Answers the reads right on the connection's thread and takes the changes to the window's thread
// through RunOnWindowThread. What a call returns goes into reply.result; reply.error says why
// there is none.
Reply HandleWindowCall(const Request& request, const std::vector<BYTE>& data, pid_t peer) {
    Reply reply{kReplyMagic, ERROR_SUCCESS, 0};
    // The first two arguments travel in the header and the other four as data. Without data, as
    // CallForeignProcess sends it, those four stay zero.
    int64_t args[kWindowCallArgs] = {static_cast<int64_t>(request.wParam), request.lParam};
    if (data.size() == kWindowCallData) std::memcpy(args + 2, data.data(), data.size());
    const auto call = static_cast<WindowCall>(request.message);
    // These two calls name no window, so they must be answered before the handle is looked up.
    if (call == WindowCall::ActiveWindow || call == WindowCall::FocusWindow) {
        const HWND found = call == WindowCall::ActiveWindow ? GetActiveWindow() : GetFocus();
        reply.result = static_cast<int64_t>(reinterpret_cast<uintptr_t>(found));
        return reply;
    }
    const HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(request.hwnd));
    auto window = LookupWindow(hwnd);
    if (!window || !window->Queue() || window->destroying.load()) {
        reply.error = ERROR_INVALID_WINDOW_HANDLE;
        return reply;
    }
    window.reset();
    // Zero is a valid value of a window long, so only the last error tells it from a failure. An
    // error left over from earlier work on this thread would be taken for one.
    SetLastError(ERROR_SUCCESS);
    LRESULT result = 0;
    switch (call) {
        case WindowCall::IsWindow: result = TRUE; break;
        case WindowCall::GetParent: result = reinterpret_cast<LRESULT>(GetParent(hwnd)); break;
        case WindowCall::IsVisible: result = IsWindowVisible(hwnd); break;
        case WindowCall::IsEnabled: result = IsWindowEnabled(hwnd); break;
        case WindowCall::GetDlgItem:
            result = reinterpret_cast<LRESULT>(GetDlgItem(hwnd, static_cast<int>(args[0])));
            // A null handle would otherwise look like a successful answer.
            if (result == 0) reply.error = ERROR_CONTROL_ID_NOT_FOUND;
            break;
        case WindowCall::GetLong: {
            const auto index = static_cast<int>(args[0]);
            // Pointers into our memory (procedure, instance, user data) mean nothing elsewhere.
            if (index == GWLP_WNDPROC || index == GWLP_HINSTANCE || index == GWLP_USERDATA ||
                (index < 0 && index != GWL_STYLE && index != GWL_EXSTYLE && index != GWLP_ID &&
                 index != GWLP_HWNDPARENT)) {
                reply.error = ERROR_ACCESS_DENIED;
                break;
            }
            // The four-byte read is used only for extra bytes, which have indexes from 0 up: an
            // eight-byte read there would take in the next four bytes as well. The named negative
            // indexes use the pointer-sized read.
            result = args[1] == 4 && index >= 0 ? static_cast<LRESULT>(GetWindowLongW(hwnd, index))
                                                : static_cast<LRESULT>(GetWindowLongPtrW(hwnd, index));
            if (result == 0 && GetLastError() != ERROR_SUCCESS) reply.error = GetLastError();
            break;
        }
        case WindowCall::ShowWindow: {
            const auto command = static_cast<int>(args[0]);
            if (!RunOnWindowThread(hwnd, peer, [hwnd, command] { return static_cast<LRESULT>(ShowWindow(hwnd, command)); },
                                   result))
                reply.error = ERROR_INVALID_WINDOW_HANDLE;
            break;
        }
        case WindowCall::SetWindowPos: {
            const HWND after = reinterpret_cast<HWND>(static_cast<intptr_t>(args[0]));
            // Only the z-order places, or a window of ours: never a handle that names another process.
            if (after != HWND_TOP && after != HWND_BOTTOM && after != HWND_TOPMOST && after != HWND_NOTOPMOST &&
                !LookupWindow(after)) {
                reply.error = ERROR_INVALID_WINDOW_HANDLE;
                break;
            }
            const int x = static_cast<int>(args[1]), y = static_cast<int>(args[2]);
            const int cx = static_cast<int>(args[3]), cy = static_cast<int>(args[4]);
            const auto flags = static_cast<UINT>(args[5]);
            LRESULT done = 0;
            if (!RunOnWindowThread(hwnd, peer,
                                   [=] {
                                       const BOOL ok = SetWindowPos(hwnd, after, x, y, cx, cy, flags);
                                       // The last error belongs to the thread that ran the call,
                                       // so it is carried back in the result: 1 for success, minus
                                       // the error for a failure. Error 5 comes back as -5 and is
                                       // answered as 5; a failure without an error comes back as 0
                                       // and is answered as an invalid window.
                                       return ok ? LRESULT{1} : -static_cast<LRESULT>(GetLastError());
                                   },
                                   done)) {
                reply.error = ERROR_INVALID_WINDOW_HANDLE;
            } else if (done <= 0) {
                reply.error = done < 0 ? static_cast<uint32_t>(-done) : ERROR_INVALID_WINDOW_HANDLE;
            } else {
                result = TRUE;
            }
            break;
        }
        default: reply.error = ERROR_INVALID_FUNCTION; break;
    }
    reply.result = static_cast<int64_t>(result);
    return reply;
}

struct ListenerState {
    std::mutex lock;
    // Guarded by `lock`.
    MessageServerLimits limits;
    // Raised by the accepting thread before a connection's thread starts and lowered by that
    // thread when it has finished.
    size_t connections = 0;
    uint64_t buffered = 0;
};

ListenerState& Listener() {
    static auto* state = new ListenerState;
    return *state;
}

// Gives a copy, so one request is handled under one set of limits and a change takes effect from
// the next request on.
MessageServerLimits CurrentLimits() {
    auto& state = Listener();
    std::lock_guard guard(state.lock);
    return state.limits;
}

// Counts bytes against the listener's memory budget; gives them back when it goes.
class BufferBudget {
public:
    ~BufferBudget() { Release(m_held); }
    bool Take(uint64_t bytes) {
        auto& state = Listener();
        std::lock_guard guard(state.lock);
        // Test and addition happen under one lock, so two connections cannot both take the last of
        // the budget: with 100 of 150 in use, the first of two requests for 40 gets it and the
        // second is refused.
        if (state.buffered + bytes > state.limits.maxBufferedBytes) return false;
        state.buffered += bytes;
        m_held += bytes;
        return true;
    }
    // The caller must not give back more than this object holds, as both counts are unsigned.
    void Release(uint64_t bytes) {
        if (bytes == 0) return;
        auto& state = Listener();
        std::lock_guard guard(state.lock);
        state.buffered -= bytes;
        m_held -= bytes;
    }
    uint64_t Held() const { return m_held; }

private:
    uint64_t m_held = 0;
};

using SteadyClock = std::chrono::steady_clock;

// Waits until the socket has bytes to read or the deadline passes.
bool Readable(int fd, SteadyClock::time_point deadline) {
    for (;;) {
        // Rounded up, so that a rest of 0.4 ms is waited for as 1 ms and not taken for a passed
        // deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        // The cap keeps the value within an int. A longer wait goes round the loop: 120 seconds
        // become two polls of 60.
        const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
        // Also true when the peer has closed the connection; the recv that follows then reports
        // the end.
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

// Reads exactly `size` bytes, each part as it arrives, until the deadline.
bool ReceiveWithin(int fd, void* data, size_t size, SteadyClock::time_point deadline) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        if (!Readable(fd, deadline)) return false;
        // Does not block even if poll reported bytes that are not there, so the deadline holds.
        const ssize_t n = recv(fd, p, size, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The copy data of a request, taken in pieces as they arrive and counted against the budget.
bool ReceiveCopyData(int fd, std::vector<BYTE>& data, uint64_t size, BufferBudget& budget,
                     SteadyClock::time_point deadline) {
    constexpr size_t kPiece = 64u << 10;
    data.clear();
    while (data.size() < size) {
        if (!Readable(fd, deadline)) return false;
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(kPiece, size - data.size()));
        // The budget is charged before the memory is set aside. With 100,000 bytes announced, the
        // first piece is 65,536 and the next, if that one came whole, 34,464. If only 1,000 bytes
        // of the first arrive, 64,536 are given back.
        if (!budget.Take(piece)) return false;
        const size_t at = data.size();
        data.resize(at + piece);
        const ssize_t n = recv(fd, data.data() + at, piece, MSG_DONTWAIT);
        const size_t got = n > 0 ? static_cast<size_t>(n) : 0;
        // Cut to what really came, so data.size() is the number of bytes received and the next
        // piece joins on without a gap.
        data.resize(at + got);
        budget.Release(piece - got);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
    }
    return true;
}

// Owns the socket and closes it on every way out. Requests on one connection are handled strictly
// one after the other.
void ServeConnection(int fd) {
    ucred peer{};
    if (!CheckPeer(fd, peer)) {
        // Sent without reading any request, so a sender may find this answer even though its own
        // write failed.
        const Reply refused{kReplyMagic, ERROR_ACCESS_DENIED, 0};
        SendAll(fd, &refused, sizeof refused);
        close(fd);
        return;
    }
    Request request{};
    std::vector<BYTE> data;
    for (;;) {
        const MessageServerLimits limits = CurrentLimits();
        if (!Readable(fd, SteadyClock::now() + limits.idle)) break;  // idle too long, or closed
        // Starts with the first byte and covers header and data together, so sending slowly does
        // not win more time.
        const auto deadline = SteadyClock::now() + limits.stall;
        if (!ReceiveWithin(fd, &request, sizeof request, deadline)) break;
        // After a header that breaks these rules the start of the next request is unknown, so the
        // connection cannot go on. A window call has either no data or exactly the 32 bytes of its
        // four further arguments.
        if (request.magic != kRequestMagic || request.dataSize > kMaxCopyData ||
            (request.kind != kCopyData && request.kind != kBytes && request.kind != kWindowCall &&
             request.dataSize != 0) ||
            (request.kind == kWindowCall && request.dataSize != 0 && request.dataSize != kWindowCallData) ||
            (request.kind != kPost && request.kind != kSend && request.kind != kCopyData && request.kind != kBytes &&
             request.kind != kWindowCall))
            break;  // not our protocol: drop the connection
        // Lives for one turn of the loop, so the bytes count against the listener until the
        // request has been answered.
        BufferBudget budget;
        if (!ReceiveCopyData(fd, data, request.dataSize, budget, deadline)) break;
        if (request.kind == kBytes) {
            ByteRequestHandler handler;
            {
                std::lock_guard guard(HandlerLock());
                // Copied, so the handler runs without the lock: it may take long, and a new one
                // can be set meanwhile.
                handler = BytesHandler();
            }
            std::vector<BYTE> answer;
            Reply reply{kReplyMagic, ERROR_SUCCESS, 0};
            if (!handler) {
                reply.error = ERROR_NOT_SUPPORTED;
            } else {
                handler(static_cast<DWORD>(peer.pid), data, answer);
                // The peer gets the error with a length of 0 and the connection stays usable.
                if (answer.size() > kMaxCopyData) {
                    answer.clear();
                    reply.error = ERROR_INVALID_PARAMETER;
                }
            }
            // The length goes ahead in the header, as the peer has no other way to know how much
            // to read.
            reply.result = static_cast<int64_t>(answer.size());
            if (!SendAll(fd, &reply, sizeof reply)) break;
            if (!answer.empty() && !SendAll(fd, answer.data(), answer.size())) break;
            continue;
        }
        const Reply reply =
            request.kind == kWindowCall ? HandleWindowCall(request, data, peer.pid) : Handle(request, data, peer.pid);
        data.clear();
        // Clearing alone keeps the memory, and the connection would hold up to 64 MiB while idle
        // that the budget no longer counts.
        data.shrink_to_fit();
        if (!SendAll(fd, &reply, sizeof reply)) break;
    }
    close(fd);
}

bool SocketAddress(const std::filesystem::path& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // A path that does not fit with its terminating zero is refused, since a shortened one would
    // name a different socket.
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

struct Server {
    std::mutex lock;
    // The process whose listener runs. A forked child inherits the value but not the thread; its
    // own id differs, so it can start a listener of its own.
    pid_t pid = 0;  // guarded by `lock`
};

// Idle connections to other processes, by process id.
struct Pool {
    std::mutex lock;
    pid_t owner = 0;                         // guarded by `lock`
    // Several per process, because a connection carries one request at a time and threads may send
    // side by side.
    std::map<pid_t, std::vector<int>> idle;  // guarded by `lock`
};

Pool& Connections() {
    static auto* pool = new Pool;
    return *pool;
}

// The caller owns the returned socket and must either close it or hand it to ReturnConnection.
// `reused` tells whether it came from the pool, where the peer may have closed it in the meantime.
// -1 with the last error set on failure.
int TakeConnection(pid_t pid, bool& reused) {
    {
        auto& pool = Connections();
        std::lock_guard guard(pool.lock);
        if (pool.owner != getpid()) {  // a forked child must not share its parent's connections
            pool.idle.clear();
            pool.owner = getpid();
        }
        auto& idle = pool.idle[pid];
        if (!idle.empty()) {
            // The one returned last is taken first: it has been idle for the shortest time and is
            // the least likely to have been closed by the peer.
            const int fd = idle.back();
            idle.pop_back();
            reused = true;
            return fd;
        }
    }
    // The pool's lock is free by now, so a slow connect does not hold up other senders.
    reused = false;
    const auto dir = LiveProcessDir(pid);
    sockaddr_un address{};
    if (dir.empty() || !SocketAddress(dir / "sock", address)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return -1;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    ucred peer{};
    // The sender checks the listener as well, before any byte of a request goes out.
    if (!CheckPeer(fd, peer)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    return fd;
}

// A peer whose connection broke is ending: its idle connections are of no more use.
void ForgetConnections(pid_t pid) {
    auto& pool = Connections();
    std::lock_guard guard(pool.lock);
    auto it = pool.idle.find(pid);
    if (it == pool.idle.end()) return;
    if (pool.owner == getpid())
        for (const int fd : it->second) close(fd);
    pool.idle.erase(it);
}

// Only for a connection whose answer was read completely; leftover bytes would be taken for the
// answer to the next request.
void ReturnConnection(pid_t pid, int fd) {
    auto& pool = Connections();
    std::lock_guard guard(pool.lock);
    if (pool.owner == getpid()) {
        pool.idle[pid].push_back(fd);
    } else {
        close(fd);
    }
}

// Sends one request and reads its answer. A second attempt is made only after a connection from
// the pool failed, as a fresh one that fails means the peer is gone. False with the last error
// set; `result` is written only on success.
bool DeliverTo(pid_t pid, const Request& request, const CopyData* data, DWORD timeoutMs, LRESULT& result) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool reused = false;
        const int fd = TakeConnection(pid, reused);
        if (fd < 0) return false;
        bool sent = SendAll(fd, &request, sizeof request);
        if (sent && data != nullptr && !data->bytes.empty()) sent = SendAll(fd, data->bytes.data(), data->bytes.size());
        if (!sent) {
            // A peer that refused us has written why before it closed.
            Reply refusal{};
            const bool refused = recv(fd, &refusal, sizeof refusal, MSG_DONTWAIT) == sizeof refusal &&
                                 refusal.magic == kReplyMagic &&
                                 (refusal.error == ERROR_ACCESS_DENIED || refusal.error == ERROR_BUSY);
            close(fd);
            if (refused) {
                SetLastError(refusal.error);
                return false;
            }
            if (reused) continue;  // the peer closed an idle connection: try a fresh one
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        if (!CurrentQueue().WaitForFd(fd, timeoutMs)) {
            close(fd);  // the answer may still come: this connection is spoiled
            SetLastError(ERROR_TIMEOUT);
            return false;
        }
        Reply reply{};
        if (!ReceiveAll(fd, &reply, sizeof reply) || reply.magic != kReplyMagic) {
            close(fd);
            if (reused && attempt == 0) continue;
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        // A window call that the owner refuses with ERROR_ACCESS_DENIED ends here too; closing the
        // connection then costs no more than a new connect next time.
        if (reply.error == ERROR_ACCESS_DENIED || reply.error == ERROR_BUSY) {
            // A refusal before our request was read: the peer has closed this connection.
            close(fd);
            SetLastError(reply.error);
            return false;
        }
        // Returned before the error is looked at: a request that failed over there still got a
        // whole answer, so the stream is in step.
        ReturnConnection(pid, fd);
        if (reply.error != ERROR_SUCCESS) {
            SetLastError(reply.error);
            return false;
        }
        result = static_cast<LRESULT>(reply.result);
        return true;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
}

bool Deliver(HWND hwnd, const Request& request, const CopyData* data, DWORD timeoutMs, LRESULT& result) {
    return DeliverTo(static_cast<pid_t>(WindowHandleProcess(hwnd)), request, data, timeoutMs, result);
}

// Window calls wait this long at most: the owner answers reads at once and changes as soon
// as the window's thread looks at its queue.
constexpr DWORD kWindowCallTimeoutMs = 30000;

}  // namespace

// Packs the call as a sent message (WM_NULL) for the window's thread and waits until it has been
// answered. False when the window is gone or its queue takes no more; `result` is then left alone.
// The call runs on another thread, so it should own what it uses.
bool RunOnWindowThread(HWND hwnd, DWORD peer, std::function<LRESULT()> call, LRESULT& result) {
    auto window = LookupWindow(hwnd);
    if (!window || !window->Queue()) return false;
    auto sent = std::make_shared<SentMessage>();
    sent->hwnd = hwnd;
    sent->message = WM_NULL;
    sent->sender = CurrentQueuePtr();
    sent->senderProcess = peer;
    sent->call = std::move(call);
    auto queue = window->Queue();
    window.reset();
    if (!queue->EnqueueSent(sent)) return false;
    CurrentQueue().WaitForReply(*sent);
    result = sent->result;
    return true;
}

bool CallForeignWindow(HWND hwnd, WindowCall call, const int64_t (&args)[kWindowCallArgs], int64_t& result) {
    result = 0;
    if (!IsForeignWindowHandle(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // For SetWindowPos, say, the insert-after handle goes in wParam and x in lParam, while y,
    // width, height and flags follow as 32 bytes. Those bytes are sent for every call, used or
    // not.
    const Request request{kRequestMagic, kWindowCall, reinterpret_cast<uintptr_t>(hwnd), static_cast<uint32_t>(call), 0,
                          static_cast<uint64_t>(args[0]), args[1], 0, kWindowCallData};
    CopyData rest;
    rest.bytes.resize(kWindowCallData);
    std::memcpy(rest.bytes.data(), args + 2, kWindowCallData);
    LRESULT answer = 0;
    if (!Deliver(hwnd, request, &rest, kWindowCallTimeoutMs, answer)) return false;
    result = static_cast<int64_t>(answer);
    return true;
}

BOOL ForeignWindowBool(HWND hwnd, WindowCall call, std::initializer_list<int64_t> args) {
    int64_t values[kWindowCallArgs] = {};
    // Arguments not given are zero and any beyond the sixth are dropped.
    std::copy_n(args.begin(), std::min(args.size(), kWindowCallArgs), values);
    int64_t result = 0;
    return CallForeignWindow(hwnd, call, values, result) && result != 0 ? TRUE : FALSE;
}

bool CallForeignProcess(DWORD pid, WindowCall call, int64_t& result) {
    result = 0;
    // No window and no data: the listener accepts a window call without its further arguments.
    const Request request{kRequestMagic, kWindowCall, 0, static_cast<uint32_t>(call), 0, 0, 0, 0, 0};
    LRESULT answer = 0;
    if (!DeliverTo(static_cast<pid_t>(pid), request, nullptr, kWindowCallTimeoutMs, answer)) return false;
    result = static_cast<int64_t>(answer);
    return true;
}

// Requests already being handled keep the handler they copied. An empty handler makes later
// requests fail with ERROR_NOT_SUPPORTED.
void SetByteRequestHandler(ByteRequestHandler handler) {
    std::lock_guard guard(HandlerLock());
    BytesHandler() = std::move(handler);
}

// Returns its error instead of leaving it as the last error. It differs from DeliverTo in the
// repeat: once the request is written whole it is not sent again, since the handler may already
// have run.
DWORD ExchangeBytes(DWORD pid, const std::vector<BYTE>& request, std::vector<BYTE>& reply, DWORD timeoutMs) {
    reply.clear();
    if (request.size() > kMaxCopyData) return ERROR_INVALID_PARAMETER;
    const Request header{kRequestMagic, kBytes, 0, 0, 0, 0, 0, 0, static_cast<uint64_t>(request.size())};
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool reused = false;
        const int fd = TakeConnection(static_cast<pid_t>(pid), reused);
        // Apart from a refused peer, each failure to get a connection means that nothing was
        // delivered.
        if (fd < 0) return GetLastError() == ERROR_ACCESS_DENIED ? ERROR_ACCESS_DENIED : ERROR_CONNECTION_REFUSED;
        bool sent = SendAll(fd, &header, sizeof header);
        if (sent && !request.empty()) sent = SendAll(fd, request.data(), request.size());
        if (!sent) {
            Reply refusal{};
            const bool refused = recv(fd, &refusal, sizeof refusal, MSG_DONTWAIT) == sizeof refusal &&
                                 refusal.magic == kReplyMagic && refusal.error == ERROR_ACCESS_DENIED;
            close(fd);
            if (refused) return ERROR_ACCESS_DENIED;
            // A closed idle connection refuses the write before anything is delivered.
            if (reused) continue;
            return ERROR_CONNECTION_REFUSED;
        }
        if (!CurrentQueue().WaitForFd(fd, timeoutMs)) {
            close(fd);
            return ERROR_TIMEOUT;
        }
        Reply answer{};
        if (!ReceiveAll(fd, &answer, sizeof answer) || answer.magic != kReplyMagic) {
            close(fd);
            // The other idle connections to that process are most likely broken too, so the next
            // request starts with a fresh one.
            ForgetConnections(static_cast<pid_t>(pid));
            return ERROR_BROKEN_PIPE;
        }
        if (answer.error == ERROR_ACCESS_DENIED) {
            close(fd);
            return ERROR_ACCESS_DENIED;
        }
        // The length comes from the peer and is checked before memory is set aside for it.
        if (answer.result < 0 || static_cast<uint64_t>(answer.result) > kMaxCopyData) {
            close(fd);
            return ERROR_BROKEN_PIPE;
        }
        reply.resize(static_cast<size_t>(answer.result));
        if (!reply.empty() && !ReceiveAll(fd, reply.data(), reply.size())) {
            close(fd);
            ForgetConnections(static_cast<pid_t>(pid));
            reply.clear();
            return ERROR_BROKEN_PIPE;
        }
        ReturnConnection(static_cast<pid_t>(pid), fd);
        // ERROR_SUCCESS, or the listener's own error, in which case `reply` is empty.
        return answer.error;
    }
    // Reached when both attempts met a pooled connection that the peer had closed.
    return ERROR_CONNECTION_REFUSED;
}

// The effective user ids must be equal. There is no exception for root: its processes are refused
// unless this one runs as root too.
bool PeerAllowed(const ucred& peer) { return peer.uid == geteuid(); }

// Lower limits close nothing that is already served; they count when the next connection, request
// or piece of data comes in.
void SetMessageServerLimits(const MessageServerLimits& limits) {
    auto& state = Listener();
    std::lock_guard guard(state.lock);
    state.limits = limits;
}

size_t MessageServerConnections() {
    auto& state = Listener();
    std::lock_guard guard(state.lock);
    return state.connections;
}

uint64_t MessageServerBufferedBytes() {
    auto& state = Listener();
    std::lock_guard guard(state.lock);
    return state.buffered;
}

void SetPeerCredentialsSource(PeerCredentialsSource source) {
    std::lock_guard guard(SourceLock());
    // An empty function brings back the kernel's credentials.
    Source() = source ? std::move(source) : PeerCredentialsSource(DefaultPeerCredentials);
}

bool StartMessageServer() {
    static auto* server = new Server;
    // Held through the whole start, so two threads creating their first windows cannot both bind
    // the socket.
    std::lock_guard guard(server->lock);
    if (server->pid == getpid()) return true;
    const auto dir = OwnProcessDir();
    sockaddr_un address{};
    if (dir.empty() || !SocketAddress(dir / "sock", address)) return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A socket file left by an earlier process with the same id would make bind fail.
    unlink(address.sun_path);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0) {
        close(fd);
        return false;
    }
    // Noted only once the socket listens, so a failed start can be tried again.
    server->pid = getpid();
    std::thread([fd] {
        for (;;) {
            const int connection = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
                    // Without free descriptors the waiting connection stays queued and accept4
                    // fails again at once; the pause keeps the loop from spinning until one is
                    // released.
                    if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    continue;
                }
                return;
            }
            {
                auto& state = Listener();
                std::lock_guard counted(state.lock);
                if (state.connections >= state.limits.maxConnections) {
                    const Reply busy{kReplyMagic, ERROR_BUSY, 0};
                    SendAll(connection, &busy, sizeof busy);
                    close(connection);
                    continue;
                }
                // Counted here and not in the new thread, so a burst of connections cannot pass
                // the cap before their threads have started.
                ++state.connections;
            }
            std::thread([connection] {
                ServeConnection(connection);
                auto& state = Listener();
                std::lock_guard counted(state.lock);
                --state.connections;
            }).detach();
        }
    }).detach();
    return true;
}

bool PostToForeignWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // A post returns before the message is handled, so memory of the sender could not be kept
    // valid for it.
    if (message == WM_COPYDATA || CarriesPointer(message)) {
        SetLastError(ERROR_MESSAGE_SYNC_ONLY);
        return false;
    }
    const Request request{kRequestMagic, kPost, reinterpret_cast<uintptr_t>(hwnd), message, 0,
                          static_cast<uint64_t>(wParam), static_cast<int64_t>(lParam), 0, 0};
    LRESULT ignored = 0;
    // The wait has no limit, but the listener answers once the message is queued and not when it
    // has been handled.
    return Deliver(hwnd, request, nullptr, INFINITE, ignored);
}

bool SendToForeignWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, const CopyData* data,
                         DWORD timeoutMs, LRESULT& result) {
    result = 0;
    // Data must come with WM_COPYDATA and with nothing else.
    if (CarriesPointer(message) || (message == WM_COPYDATA) != (data != nullptr) ||
        (data != nullptr && data->bytes.size() > kMaxCopyData)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // With copy data lParam goes as 0: the caller's pointer means nothing over there, and the
    // receiver builds its own structure from dataKind and the bytes.
    const Request request{kRequestMagic,
                          data != nullptr ? kCopyData : kSend,
                          reinterpret_cast<uintptr_t>(hwnd),
                          message,
                          0,
                          static_cast<uint64_t>(wParam),
                          data != nullptr ? 0 : static_cast<int64_t>(lParam),
                          data != nullptr ? static_cast<uint64_t>(data->kind) : 0,
                          data != nullptr ? static_cast<uint64_t>(data->bytes.size()) : 0};
    return Deliver(hwnd, request, data, timeoutMs, result);
}

}  // namespace platform
