/*
 * Stands between TCP clients and an HTTP engine on a Unix socket. One poll thread accepts, reads
 * and checks requests without blocking; a complete one becomes a Job, which a worker relays to the
 * engine, collecting the whole answer. The answer returns through m_answers to the poll thread,
 * which sends it and closes the connection: one request each. The client's descriptor and its
 * counts travel along in a Hold, and whoever has it last calls Release. Queues, counters and
 * m_stopping are shared under m_lock, and two eventfds wake the poll thread. Bind must come before
 * Start.
 */
#include "service/ConnectionGate.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <list>
#include <stdexcept>
#include <system_error>

#include "service/HeapUse.h"

namespace service {
namespace {

using Clock = std::chrono::steady_clock;

// One recv takes at most this much, so in a round of the poll loop a busy client gets 64 KiB read
// before the others have their turn.
constexpr size_t kReadChunk = 64u << 10;
// Bounds a chunk-size line whose end has not arrived; its extensions could otherwise grow without
// limit.
constexpr size_t kMaxChunkLine = 1024;
// How long and how much a refused client may still send before the connection closes.
constexpr std::chrono::seconds kLinger{2};
constexpr size_t kMaxDrain = 16u << 20;
// Connections refused at connect that are read and dropped for a moment, so that their
// 503 is not lost to a reset; beyond these a refused connection closes at once.
constexpr size_t kMaxLingering = 64;
// The first bytes of an answer are kept in memory, the rest in a file; the poll thread
// sends at most this much to one client before it looks at the others again.
constexpr size_t kAnswerInMemory = 64u << 10;
constexpr size_t kSendPiece = 1u << 20;
// After a request of this size the heap is given back to the system, once no other large
// request has ended for a moment (or at least every few seconds in a stream of them).
constexpr size_t kLargeRequest = 1u << 20;
constexpr std::chrono::milliseconds kTrimQuiet{200};
constexpr std::chrono::seconds kTrimAtLeastEvery{5};

// Changes ASCII letters only and does not depend on the locale, as comparing header names needs.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Digits only, without sign or blanks. At most 18 of them stay below 10^18, so a 64-bit size_t
// cannot overflow; `out` is untouched on failure.
bool Decimal(std::string_view text, size_t& out) {
    if (text.empty() || text.size() > 18) return false;
    size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<size_t>(c - '0');
    }
    out = value;
    return true;
}

// At most 15 digits stay below 2^60, so the sum cannot overflow a 64-bit size_t. There is no "0x"
// prefix in a chunk size, and one is refused here.
bool Hexadecimal(std::string_view text, size_t& out) {
    if (text.empty() || text.size() > 15) return false;
    size_t value = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return false;
        value = value * 16 + static_cast<size_t>(digit);
    }
    out = value;
    return true;
}

// Writes as much as the socket takes now; for the short answers of the gate itself.
void SendNow(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        // A full socket buffer ends the writing like an error does, and the rest is dropped: the
        // poll thread calls this too and must not wait for one client.
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

bool IsTokenChar(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Every line of the head ends with CR LF, and no other control character than a tab
// stands in it: a bare LF or CR would end a line for one reader and not for another, so
// a field could hide behind another one on its way to the engine.
bool IsCleanHead(std::string_view head) {
    for (size_t i = 0; i < head.size(); ++i) {
        const auto c = static_cast<unsigned char>(head[i]);
        if (c == '\r') {
            if (i + 1 >= head.size() || head[i + 1] != '\n') return false;
            // Steps over the LF of the pair, which would count as a bare one in the next turn.
            ++i;
        } else if (c == '\n' || c == 0x7F || (c < 0x20 && c != '\t')) {
            return false;
        }
    }
    return true;
}

// The length covers the added newline: "Bad Request" has 11 characters and is announced as 12.
std::string PlainAnswer(int status, const char* reason) {
    const std::string text = std::string(reason) + "\n";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(text.size()) +
           "\r\nConnection: close\r\n\r\n" + text;
}

// Asks for the numeric form, so no name server is queried and the poll thread is not held up.
std::string AddressOf(const sockaddr_storage& peer, socklen_t length) {
    char host[NI_MAXHOST] = "";
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&peer), length, host, sizeof host, nullptr, 0,
                    NI_NUMERICHOST) != 0)
        return "unknown";
    return host;
}

}  // namespace

// An engine's answer on its way to the client.
struct ConnectionGate::Answer {
    Answer() = default;
    // The destructor closes `spool`, so a copy would close the same descriptor twice. The client's
    // descriptor in `hold` is not closed here; that is left to Release.
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;
    ~Answer() {
        if (spool >= 0) close(spool);
    }

    Hold hold;  // the client's connection
    std::string head;  // the first bytes
    size_t headSent = 0;
    int spool = -1;  // the rest, in an unlinked file
    off_t spoolSize = 0;
    off_t spoolSent = 0;
};

// What the poll thread knows of one client; no other thread touches it, so it needs no lock. Head
// leads to Body, or to ChunkSize, ChunkData and ChunkEnd in turn and then Trailer. A complete
// request makes it Done without closing the descriptor, and the answer later comes back in a new
// Connection at Sending. A refusal leads to Draining.
struct ConnectionGate::Connection {
    enum class Stage { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailer, Sending, Draining, Done };

    int fd = -1;
    uint64_t id = 0;
    std::string address;     // the client's
    std::string addressKey;  // counted in m_perAddress under this address ("": not)
    bool viaProxy = false;   // the peer is a trusted proxy that names the client
    // Set when a phase begins (head, body, sending, draining) and not moved by arriving bytes, so
    // a client that trickles its data gains no time.
    Clock::time_point deadline;
    Stage stage = Stage::Head;
    std::string in;    // received, not taken yet
    std::string head;  // the request line and the headers passed on
    std::string body;
    size_t contentLength = 0;
    size_t chunkLeft = 0;
    size_t trailerBytes = 0;
    size_t drained = 0;
    // Passes to the Job in Dispatch and is zeroed here, so that the bytes are given back once.
    size_t charged = 0;  // body bytes counted against maxBufferedBytes
    bool counted = true;  // false: refused at connect, counted among the lingering only
    std::unique_ptr<Answer> answer;  // Stage::Sending
};

ConnectionGate::ConnectionGate(GateLimits limits) : m_limits(std::move(limits)), m_proxies(m_limits.trustedProxies) {
    // m_wake is written on stop and not read back, so it stays signalled; m_answersReady is read
    // and thereby reset whenever it fires. Both are non-blocking, so signalling does not wait.
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    m_answersReady = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_answersReady < 0) {
        // The destructor does not run when the constructor throws, so the first descriptor is
        // closed by hand.
        close(m_wake);
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
}

ConnectionGate::~ConnectionGate() {
    // The threads use the descriptors closed below, so they have to be joined first.
    Stop();
    if (m_listener >= 0) close(m_listener);
    close(m_wake);
    close(m_answersReady);
}

// Tries the resolved addresses in turn until one can be bound and listened on, and returns the
// port really in use: for port 0 that is the one the system chose. Throws when none works.
int ConnectionGate::Bind(const std::string& host, int port) {
    const std::string where = host + ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const int resolved = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (resolved != 0) throw std::runtime_error("cannot bind " + where + ": " + gai_strerror(resolved));
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
    int error = 0;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        // The listener must be non-blocking: PollLoop accepts until nothing is waiting, and the
        // last accept would otherwise block the loop.
        const int sock = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (sock < 0) {
            error = errno;
            continue;
        }
        // SO_REUSEADDR alone: connections of an earlier run still closing do not block a
        // restart, and without SO_REUSEPORT a second service cannot share the port.
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (bind(sock, a->ai_addr, a->ai_addrlen) == 0 && listen(sock, 128) == 0) {
            sockaddr_storage local{};
            socklen_t length = sizeof local;
            getsockname(sock, reinterpret_cast<sockaddr*>(&local), &length);
            m_listener = sock;
            if (local.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
            return ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
        }
        error = errno;
        close(sock);
        // A taken port ends the search, so that the service does not quietly end up on another of
        // the host's addresses.
        if (error == EADDRINUSE) break;
    }
    // This case throws std::system_error, the others a plain std::runtime_error, which is its base
    // class; a caller that tells them apart must catch the system_error first.
    if (error == EADDRINUSE)
        throw std::system_error(error, std::generic_category(), "port " + std::to_string(port) + " is in use");
    throw std::runtime_error("cannot bind " + where + (error != 0 ? std::string(": ") + std::strerror(error) : ""));
}

void ConnectionGate::Start(const std::filesystem::path& engine) {
    if (m_listener < 0) throw std::logic_error("ConnectionGate::Start before Bind");
    m_engine = engine;
    // At least one worker runs even with a limit of 0, since otherwise queued jobs would wait for
    // ever.
    for (size_t i = 0; i < std::max<size_t>(1, m_limits.workers); ++i) m_workers.emplace_back([this] { WorkerLoop(); });
    m_poller = std::thread([this] { PollLoop(); });
}

// Drops requests not yet started and waits for the threads. A second call finds the flag set and
// returns at once, without waiting for the first.
void ConnectionGate::Stop() {
    {
        std::lock_guard lock(m_lock);
        if (m_stopping) return;
        // Set under the lock the workers wait with, so a worker cannot test the flag, miss the
        // notification and then sleep on.
        m_stopping = true;
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(m_wake, &one, sizeof one);
    m_jobReady.notify_all();
    if (m_poller.joinable()) m_poller.join();
    for (auto& worker : m_workers)
        if (worker.joinable()) worker.join();
    m_workers.clear();
}

// Includes connections whose request is with a worker or whose answer is being sent; they count
// until Release.
size_t ConnectionGate::OpenConnections() {
    std::lock_guard lock(m_lock);
    return m_open;
}

size_t ConnectionGate::BufferedBytes() {
    std::lock_guard lock(m_lock);
    return m_buffered;
}

// Ties a connection, by the id that Dispatch passes to the engine, to an account. Asking again for
// the same account succeeds without counting twice, and another account is refused. With a limit
// of 2 the third connection gets false. Release undoes the claim.
bool ConnectionGate::ClaimForAccount(uint64_t connection, int64_t account) {
    std::lock_guard lock(m_lock);
    const auto claimed = m_accountOf.find(connection);
    if (claimed != m_accountOf.end()) return claimed->second == account;
    const auto held = m_perAccount.find(account);
    if (held != m_perAccount.end() && held->second >= m_limits.connectionsPerAccount) return false;
    ++m_perAccount[account];
    m_accountOf.emplace(connection, account);
    return true;
}

size_t ConnectionGate::AccountConnections(int64_t account) {
    std::lock_guard lock(m_lock);
    const auto held = m_perAccount.find(account);
    return held == m_perAccount.end() ? 0 : held->second;
}

// Only notes that memory is to be given back; the poll thread does it when the time has come.
// Workers and the poll thread both call this, so m_lock must not be held.
void ConnectionGate::NoteLarge(size_t bytes) {
    if (bytes < kLargeRequest) return;
    {
        std::lock_guard lock(m_lock);
        m_trimPending = true;
        m_lastLarge = Clock::now();
    }
    // The poll thread may be asleep without a timeout and has to work out a new one. m_wake will
    // not do here, since it ends the loop.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(m_answersReady, &one, sizeof one);  // wakes the poll thread
}

void ConnectionGate::PollLoop() {
    // A list, because `polled` keeps pointers to its elements while new ones are added; elements
    // are erased only after those pointers have been used.
    std::list<Connection> connections;
    std::vector<pollfd> fds;
    std::vector<Connection*> polled;
    // Hides the system call of the same name, hence ::close inside. Release gives back all counts
    // of a counted connection, while one refused at connect has only its place among the
    // lingering.
    const auto close = [&](Connection& c) {
        if (c.counted) {
            Release(Hold{c.id, c.fd, c.addressKey}, c.charged);
        } else {
            ::close(c.fd);
            std::lock_guard lock(m_lock);
            --m_lingering;
        }
        c.answer.reset();
        c.stage = Connection::Stage::Done;
    };
    constexpr size_t kFirst = 3;  // the wake-up, the listener, the answers handed over
    for (;;) {
        // Built anew each round, since connections come, go and change stage. Client i stands at i
        // + kFirst, so this order and that constant belong together.
        fds.assign({pollfd{m_wake, POLLIN, 0}, pollfd{m_listener, POLLIN, 0}, pollfd{m_answersReady, POLLIN, 0}});
        polled.clear();
        Clock::time_point next = Clock::time_point::max();
        for (Connection& c : connections) {
            fds.push_back(pollfd{c.fd, static_cast<short>(c.stage == Connection::Stage::Sending ? POLLOUT : POLLIN), 0});
            polled.push_back(&c);
            next = std::min(next, c.deadline);
        }
        Clock::time_point trimAt = Clock::time_point::max();
        {
            std::lock_guard lock(m_lock);
            // Whichever comes first. Large requests ending 100 ms apart keep moving the first time
            // on, while the second stays 5 s after the last trim and is reached in the end.
            if (m_trimPending) trimAt = std::min(m_lastLarge + kTrimQuiet, m_lastTrim + kTrimAtLeastEvery);
        }
        next = std::min(next, trimAt);
        int timeout = -1;
        if (next != Clock::time_point::max()) {
            // Rounded up: with 0.4 ms left, rounding down would make the timeout 0 and the loop
            // would spin until the deadline. The cap of 60 s keeps the value within an int and
            // merely costs an extra round.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
            timeout = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
        }
        const int ready = poll(fds.data(), fds.size(), timeout);
        // After EINTR the revents are still the zeroes set above, so the round goes on and only
        // looks at the deadlines.
        if (ready < 0 && errno != EINTR) {
            std::cerr << "dezodu-service: poll failed: " << std::strerror(errno) << "\n";
            break;
        }
        if (fds[0].revents != 0) break;
        for (size_t i = 0; i < polled.size(); ++i) {
            Connection& c = *polled[i];
            if (fds[i + kFirst].revents == 0) continue;
            if (c.stage == Connection::Stage::Sending) {
                if (!SendTo(c)) close(c);
            } else {
                ReadFrom(c);
            }
        }
        if (fds[2].revents & POLLIN) {
            uint64_t count = 0;
            // The counter is reset before the queue is taken. The other way round, an answer added
            // in between would lose its signal and lie there until something else woke the loop.
            [[maybe_unused]] const ssize_t n = read(m_answersReady, &count, sizeof count);
            std::deque<std::unique_ptr<Answer>> answers;
            {
                std::lock_guard lock(m_lock);
                answers.swap(m_answers);
            }
            for (auto& answer : answers) {
                // The connection that read the request has been dropped, so a new one is made from
                // the Hold. It carries the id and the address key, which Release needs to undo the
                // counts.
                Connection& c = connections.emplace_back();
                c.fd = answer->hold.fd;
                c.id = answer->hold.id;
                c.addressKey = answer->hold.addressKey;
                c.stage = Connection::Stage::Sending;
                c.deadline = Clock::now() + m_limits.sendTimeout;
                c.answer = std::move(answer);
                // Tried at once instead of waiting for poll: a short answer usually fits into the
                // socket buffer and is finished here.
                if (!SendTo(c)) close(c);
            }
        }
        const auto now = Clock::now();
        // trimAt is the value from the start of the round, and max() when nothing was pending, so
        // this is then false.
        if (trimAt <= now) {
            {
                std::lock_guard lock(m_lock);
                m_trimPending = false;
                m_lastTrim = now;
            }
            HeapUse::GiveBack();
        }
        // Runs after reading and sending, so what arrived in this round still counts. An overdue
        // request gets its 408 and a new deadline as Draining; Done entries leave the list here.
        for (auto it = connections.begin(); it != connections.end();) {
            if ((it->stage == Connection::Stage::Draining || it->stage == Connection::Stage::Sending) &&
                it->deadline <= now) {
                close(*it);  // drained long enough, or the client did not take its answer in time
            } else if (it->stage != Connection::Stage::Done && it->deadline <= now) {
                Refuse(*it, 408, "Request Timeout");
            }
            if (it->stage == Connection::Stage::Done) {
                it = connections.erase(it);
                continue;
            }
            ++it;
        }
        // Accepted last, so that a new connection is read from the next round on.
        if (fds[1].revents & POLLIN) {
            // Take every waiting connection: a full backlog would refuse clients silently.
            while (Accept(connections)) {}
        }
    }
    for (Connection& c : connections) close(c);
    std::deque<std::unique_ptr<Answer>> left;
    {
        std::lock_guard lock(m_lock);
        // On a stop nothing is added after this swap, because Relay tests m_stopping under the
        // same lock before it queues an answer.
        left.swap(m_answers);
    }
    // No body bytes to give back: Relay has already uncharged a job whose answer got this far.
    for (auto& answer : left) Release(answer->hold);
}

// Sends as much as the socket and the budget allow, first the part in memory, then the file. True
// means poll again; false means finished or broken, and the caller closes the connection in both
// cases.
bool ConnectionGate::SendTo(Connection& c) {
    Answer& a = *c.answer;
    size_t budget = kSendPiece;
    while (a.headSent < a.head.size() && budget > 0) {
        const size_t piece = std::min(a.head.size() - a.headSent, budget);
        const ssize_t n = send(c.fd, a.head.data() + a.headSent, piece, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            a.headSent += static_cast<size_t>(n);
            budget -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A full socket buffer keeps the connection for the next POLLOUT; other errors give it up.
        return n < 0 && errno == EAGAIN;
    }
    while (a.spoolSent < a.spoolSize && budget > 0) {
        // With its own offset sendfile ignores the file position, which stands at the end after
        // Relay's writes, so no seek is needed.
        off_t offset = a.spoolSent;
        const size_t piece = std::min(static_cast<size_t>(a.spoolSize - a.spoolSent), budget);
        const ssize_t n = sendfile(c.fd, a.spool, &offset, piece);
        if (n > 0) {
            a.spoolSent = offset;
            budget -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && errno == EAGAIN;
    }
    if (a.headSent < a.head.size() || a.spoolSent < a.spoolSize) return true;  // more at the next turn
    // Tells the client that the answer is complete, once the bytes already queued have gone out.
    shutdown(c.fd, SHUT_WR);
    return false;
}

// True means that another connection may be waiting and the caller should try again; false ends
// its loop for this round.
bool ConnectionGate::Accept(std::list<Connection>& connections) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int fd = accept4(m_listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE)
            std::cerr << "dezodu-service: out of file descriptors; a connection waits\n";
        // These two errors concern a single attempt. For others, such as an empty queue or a lack
        // of descriptors, trying again at once would only spin.
        return errno == EINTR || errno == ECONNABORTED;
    }
    int yes = 1;
    // Small last pieces of an answer go out at once instead of waiting for an acknowledgement.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    std::string address = AddressOf(peer, length);
    // A trusted proxy's connections count towards the client it names, once its headers are read.
    const bool viaProxy = m_proxies.Trusts(address);
    // Covers the test and the counting together, since workers lower the same counts in Release.
    std::lock_guard lock(m_lock);
    const auto held = m_perAddress.find(address);
    const bool addressFull = !viaProxy && held != m_perAddress.end() && held->second >= m_limits.connectionsPerAddress;
    if (addressFull || m_open >= m_limits.maxConnections) {
        SendNow(fd, PlainAnswer(503, "Service Unavailable"));
        if (m_lingering >= kMaxLingering) {
            close(fd);
            return true;
        }
        // Closing with the client's request unread would reset the connection, and the
        // client could lose the 503: its bytes are read and dropped for a moment first.
        ++m_lingering;
        shutdown(fd, SHUT_WR);
        Connection& c = connections.emplace_back();
        c.fd = fd;
        c.address = std::move(address);
        c.counted = false;
        c.stage = Connection::Stage::Draining;
        c.deadline = Clock::now() + kLinger;
        return true;
    }
    if (!viaProxy) ++m_perAddress[address];
    ++m_open;
    Connection& c = connections.emplace_back();
    c.fd = fd;
    c.id = ++m_lastId;
    c.viaProxy = viaProxy;
    // Copied before the address is moved away below. For a proxy it stays empty until
    // CountAddress, so until then Release has only the total to lower.
    if (!viaProxy) c.addressKey = address;
    c.address = std::move(address);
    c.deadline = Clock::now() + m_limits.headerTimeout;
    return true;
}

// Counts a proxy's connection for the address found in its headers. The key is set only on
// success, so a refused connection does not lower a count it never raised.
bool ConnectionGate::CountAddress(Connection& c) {
    std::lock_guard lock(m_lock);
    size_t& mine = m_perAddress[c.address];
    if (mine >= m_limits.connectionsPerAddress) return false;
    ++mine;
    c.addressKey = c.address;
    return true;
}

// Takes one piece from the socket and then moves through the stages as far as the received bytes
// reach. A stage returns when it needs more, breaks to let the next one go on with the rest of
// `in`, or ends in Dispatch or Refuse.
void ConnectionGate::ReadFrom(Connection& c) {
    char buffer[kReadChunk];
    const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // `drained` grows within this condition, and only while draining. A return of 0 means that the
    // client has closed its side, which ends an unfinished request as well.
    if (n <= 0 || (c.stage == Connection::Stage::Draining && (c.drained += static_cast<size_t>(n)) > kMaxDrain)) {
        // Gone before its request was whole, or drained.
        if (c.counted) {
            Release(Hold{c.id, c.fd, c.addressKey}, c.charged);
        } else {
            close(c.fd);
            std::lock_guard lock(m_lock);
            --m_lingering;
        }
        c.stage = Connection::Stage::Done;
        return;
    }
    if (c.stage == Connection::Stage::Draining) return;
    c.in.append(buffer, static_cast<size_t>(n));

    using Stage = Connection::Stage;
    for (;;) {
        switch (c.stage) {
        case Stage::Head: {
            const size_t end = c.in.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (c.in.size() > m_limits.maxHeaderBytes)
                    return Refuse(c, 431, "Request Header Fields Too Large");
                return;
            }
            // Needed beside the test above: a head that arrives complete in one read can be over
            // the limit too, such as 20000 bytes against a limit of 8192.
            if (end > m_limits.maxHeaderBytes) return Refuse(c, 431, "Request Header Fields Too Large");
            // Keeps the CR LF of the last line, so the search for line ends below finds one for
            // each line. The blank line is erased with the head, and what stays in `in` is the
            // start of the body.
            const std::string head = c.in.substr(0, end + 2);
            c.in.erase(0, end + 4);
            if (!IsCleanHead(head)) return Refuse(c, 400, "Bad Request");
            bool chunked = false, sized = false, expectContinue = false, forwarded = false;
            std::string forwardedFor;
            size_t lineStart = 0;
            for (bool first = true; lineStart < head.size(); first = false) {
                const size_t lineEnd = head.find("\r\n", lineStart);
                const std::string_view line(head.data() + lineStart, lineEnd - lineStart);
                lineStart = lineEnd + 2;
                if (first) {
                    c.head.append(line).append("\r\n");
                    continue;
                }
                // A field is a token, a colon and its value: no blank before the colon and no
                // continuation line (obsolete folding).
                const size_t colon = line.find(':');
                if (colon == std::string_view::npos || colon == 0 ||
                    !std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon),
                                 [](char ch) { return IsTokenChar(static_cast<unsigned char>(ch)); }))
                    return Refuse(c, 400, "Bad Request");
                const std::string name = Lower(line.substr(0, colon));
                const std::string_view value = Trim(line.substr(colon + 1));
                if (name == "content-length") {
                    // A second Content-Length is refused even if it repeats the same number.
                    if (sized || !Decimal(value, c.contentLength)) return Refuse(c, 400, "Bad Request");
                    sized = true;
                } else if (name == "transfer-encoding") {
                    // "chunked" alone is understood; "gzip, chunked" or a repeated field gets 501,
                    // since the gate must take the body apart itself.
                    if (chunked || Lower(value) != "chunked") return Refuse(c, 501, "Not Implemented");
                    chunked = true;
                } else if (name == "expect") {
                    if (Lower(value) != "100-continue") return Refuse(c, 417, "Expectation Failed");
                    expectContinue = true;
                } else if (name == "x-forwarded-for") {
                    // Lines of one field join with commas; only a trusted proxy's count.
                    if (c.viaProxy) {
                        if (forwarded) forwardedFor += ",";
                        forwardedFor.append(value);
                    }
                    forwarded = true;
                } else if (name != "connection" && name != "keep-alive" && name != "proxy-connection" &&
                           name != Lower(kClientAddressHeader) && name != Lower(kConnectionHeader)) {
                    // Fields about the single hop are left out, as Dispatch writes its own
                    // Connection and Content-Length. The two headers of the gate are left out when
                    // a client sends them, so the engine sees only the values that Dispatch adds.
                    c.head.append(line).append("\r\n");
                }
            }
            // Both framings at once is how requests are smuggled past a front: refuse it.
            if (chunked && sized) return Refuse(c, 400, "Bad Request");
            if (c.viaProxy) {
                // A trusted proxy that names no usable client is refused rather than
                // believed: counting all its clients as the proxy would let one of them
                // close the logins of all.
                if (forwarded) {
                    auto client = ProxyTrust::ForwardedClient(forwardedFor);
                    if (!client) return Refuse(c, 400, "Bad Request");
                    c.address = std::move(*client);
                }
                // Without the field c.address is still the proxy's own, and the connection counts
                // under that.
                if (!CountAddress(c)) return Refuse(c, 503, "Service Unavailable");
            }
            // Tested before "100 Continue" goes out, so a client that asks first is told before it
            // sends the body.
            if (sized && c.contentLength > m_limits.maxBodyBytes) return Refuse(c, 413, "Payload Too Large");
            c.deadline = Clock::now() + m_limits.bodyTimeout;
            // A request with neither framing has contentLength 0 and therefore no body.
            if (!chunked && c.contentLength == 0) return Dispatch(c);
            if (expectContinue) SendNow(c.fd, "HTTP/1.1 100 Continue\r\n\r\n");
            c.stage = chunked ? Stage::ChunkSize : Stage::Body;
            break;
        }
        case Stage::Body: {
            // Does not read past the announced length: with 10 announced, 4 held and 20 waiting it
            // takes 6. Bytes beyond the request are dropped with the connection.
            const size_t take = std::min(c.in.size(), c.contentLength - c.body.size());
            if (!Charge(c, take)) return Refuse(c, 503, "Service Unavailable");
            c.body.append(c.in, 0, take);
            c.in.erase(0, take);
            if (c.body.size() == c.contentLength) return Dispatch(c);
            return;
        }
        case Stage::ChunkSize: {
            const size_t end = c.in.find("\r\n");
            if (end == std::string::npos) {
                if (c.in.size() > kMaxChunkLine) return Refuse(c, 400, "Bad Request");
                return;
            }
            std::string_view line(c.in.data(), end);
            // Cuts off chunk extensions: "1A;x=y" leaves "1A", which is 26 bytes.
            line = Trim(line.substr(0, line.find(';')));
            size_t size = 0;
            if (!Hexadecimal(line, size)) return Refuse(c, 400, "Bad Request");
            c.in.erase(0, end + 2);
            // Written as a subtraction so that a huge chunk size cannot overflow a sum; the body
            // never exceeds the limit, so the difference is not negative. Limit 100, 60 held: a
            // chunk of 40 passes, 41 does not.
            if (size > m_limits.maxBodyBytes - c.body.size()) return Refuse(c, 413, "Payload Too Large");
            c.chunkLeft = size;
            c.stage = size == 0 ? Stage::Trailer : Stage::ChunkData;
            break;
        }
        case Stage::ChunkData: {
            const size_t take = std::min(c.in.size(), c.chunkLeft);
            if (!Charge(c, take)) return Refuse(c, 503, "Service Unavailable");
            c.body.append(c.in, 0, take);
            c.in.erase(0, take);
            c.chunkLeft -= take;
            if (c.chunkLeft > 0) return;
            c.stage = Stage::ChunkEnd;
            break;
        }
        case Stage::ChunkEnd:
            // The CR LF after the data may be split between two reads, so both bytes are awaited.
            if (c.in.size() < 2) return;
            if (c.in.compare(0, 2, "\r\n") != 0) return Refuse(c, 400, "Bad Request");
            c.in.erase(0, 2);
            c.stage = Stage::ChunkSize;
            break;
        case Stage::Trailer: {
            const size_t end = c.in.find("\r\n");
            if (end == std::string::npos) {
                // Earlier trailer lines count as well, so many short ones use up the same
                // allowance as one long one.
                if (c.trailerBytes + c.in.size() > m_limits.maxHeaderBytes)
                    return Refuse(c, 431, "Request Header Fields Too Large");
                return;
            }
            c.trailerBytes += end + 2;
            c.in.erase(0, end + 2);
            if (end == 0) return Dispatch(c);  // trailer fields are dropped
            break;
        }
        case Stage::Sending:
        case Stage::Draining:
        case Stage::Done: return;
        }
    }
}

// Answers with an error, closes the sending side and leaves the connection to drain. Its place in
// the total and under its address stays taken until it is closed, but the memory and the charge
// for its body are given back now.
void ConnectionGate::Refuse(Connection& c, int status, const char* reason) {
    // Has to come before the body is cleared, since it goes by its size.
    NoteLarge(c.body.size());
    SendNow(c.fd, PlainAnswer(status, reason));
    shutdown(c.fd, SHUT_WR);
    // Closing now, with the client's bytes unread, would reset the connection and could
    // lose the answer: read and drop for a short while first.
    c.stage = Connection::Stage::Draining;
    c.deadline = Clock::now() + std::min<Clock::duration>(kLinger, m_limits.bodyTimeout);
    c.in.clear();
    c.in.shrink_to_fit();
    c.body.clear();
    c.body.shrink_to_fit();
    // Zeroed after giving the bytes back, as Release subtracts `charged` again when the connection
    // closes.
    Uncharge(c.charged);
    c.charged = 0;
}

// Reserves room for body bytes in the total shared by all connections, before they are copied. All
// or nothing: with a limit of 100 and 90 in use, 10 pass and 11 are refused without counting.
bool ConnectionGate::Charge(Connection& c, size_t bytes) {
    std::lock_guard lock(m_lock);
    if (m_buffered + bytes > m_limits.maxBufferedBytes) return false;
    m_buffered += bytes;
    c.charged += bytes;
    return true;
}

void ConnectionGate::Uncharge(size_t bytes) {
    std::lock_guard lock(m_lock);
    m_buffered -= bytes;
}

// Turns the connection into a Job for the engine. A chunked body has been joined by now, so both
// framings leave here with a plain Content-Length, added behind the fields kept in c.head.
void ConnectionGate::Dispatch(Connection& c) {
    Job job{Hold{c.id, c.fd, c.addressKey}, std::move(c.head), c.charged};
    c.charged = 0;
    job.request += "Content-Length: " + std::to_string(c.body.size()) + "\r\nConnection: close\r\n" +
                   kClientAddressHeader + ": " + c.address + "\r\n" + kConnectionHeader + ": " +
                   std::to_string(c.id) + "\r\n\r\n";
    job.request += c.body;
    // Makes PollLoop forget the connection without closing it, as the descriptor now belongs to
    // the Job's Hold.
    c.stage = Connection::Stage::Done;
    c.body.clear();
    c.body.shrink_to_fit();
    {
        std::lock_guard lock(m_lock);
        m_jobs.push_back(std::move(job));
    }
    m_jobReady.notify_one();
}

// Takes one job at a time and relays it without holding the lock, so workers wait for the engine
// side by side.
void ConnectionGate::WorkerLoop() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_lock);
            m_jobReady.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping) {
                // Requests not started yet are dropped; the clients see the connection close.
                while (!m_jobs.empty()) {
                    Job dropped = std::move(m_jobs.front());
                    m_jobs.pop_front();
                    // Release locks m_lock itself, and the mutex is not recursive, so it has to be
                    // free during the call. The loop then tests the queue again under the lock.
                    lock.unlock();
                    Release(dropped.hold, dropped.charged);
                    lock.lock();
                }
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Read beforehand, since Relay empties the request.
        const size_t size = job.request.size();
        // On success the poll thread owns the descriptor and may have closed it already; only
        // after a failure is it still this worker's to release.
        if (!Relay(job)) Release(job.hold, job.charged);
        NoteLarge(size);  // the engine is done with its copies too
    }
}

// Uses a new engine connection per request. True means that the answer was queued for the poll
// thread; false leaves the Hold with the caller, and job.charged then tells what is still to be
// given back.
bool ConnectionGate::Relay(Job& job) {
    const int engine = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte less than the field, which was zeroed above, so the path stays terminated.
    std::strncpy(address.sun_path, m_engine.c_str(), sizeof address.sun_path - 1);
    if (engine < 0 || connect(engine, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::cerr << "dezodu-service: cannot reach the request handler: " << std::strerror(errno) << "\n";
        if (engine >= 0) close(engine);
        SendNow(job.hold.fd, PlainAnswer(503, "Service Unavailable"));
        return false;
    }
    std::string_view request = job.request;
    while (!request.empty()) {
        const ssize_t n = send(engine, request.data(), request.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A failed send does not end the relay: the engine may have answered before taking the
        // whole request, and that answer is read below.
        if (n <= 0) break;
        request.remove_prefix(static_cast<size_t>(n));
    }
    // The body is with the engine now.
    job.request.clear();
    job.request.shrink_to_fit();
    Uncharge(job.charged);
    job.charged = 0;

    // The whole answer is taken at once, so that neither this worker nor the engine's
    // thread waits for the client; the poll thread sends it on.
    auto answer = std::make_unique<Answer>();
    answer->hold = job.hold;
    char buffer[kReadChunk];
    bool failed = false;
    for (;;) {
        const ssize_t got = recv(engine, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        // The engine closing its side marks the end of the answer, which the "Connection: close"
        // from Dispatch asks for; the length in its headers is not looked at.
        if (got <= 0) break;
        std::string_view bytes(buffer, static_cast<size_t>(got));
        if (answer->spool < 0) {
            // Fills the memory part to exactly 64 KiB: with 60 KiB held and 10 KiB arriving, 4 go
            // there and 6 to the file. The inner min keeps the subtraction from going below zero.
            // Once the file is open, everything goes there, which keeps the order.
            const size_t take = std::min(bytes.size(), kAnswerInMemory - std::min(kAnswerInMemory, answer->head.size()));
            answer->head.append(bytes.substr(0, take));
            bytes.remove_prefix(take);
            if (bytes.empty()) continue;
            // A file without a name in the folder of the engine's socket: it disappears when its
            // descriptor is closed, even if the process dies.
            answer->spool = open(m_engine.parent_path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
            if (answer->spool < 0) {
                std::cerr << "dezodu-service: cannot keep an answer: " << std::strerror(errno) << "\n";
                failed = true;
                break;
            }
        }
        while (!bytes.empty()) {
            const ssize_t n = write(answer->spool, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                std::cerr << "dezodu-service: cannot keep an answer: " << std::strerror(errno) << "\n";
                failed = true;
                break;
            }
            bytes.remove_prefix(static_cast<size_t>(n));
            answer->spoolSize += n;
        }
        if (failed) break;
    }
    close(engine);
    if (failed) {
        SendNow(job.hold.fd, PlainAnswer(503, "Service Unavailable"));  // nothing of the answer went out yet
        return false;
    }
    {
        std::lock_guard lock(m_lock);
        // From this point on the poll thread may already have emptied m_answers for the last time,
        // so the caller releases the connection instead.
        if (m_stopping) return false;
        m_answers.push_back(std::move(answer));
    }
    const uint64_t one = 1;
    // Signalled after the answer is in the queue, since PollLoop resets the signal first and then
    // takes the queue.
    [[maybe_unused]] const ssize_t n = write(m_answersReady, &one, sizeof one);
    return true;
}

// The one end of a counted connection: closes the descriptor and undoes what was counted for it,
// so it must run once per Hold. `charged` is what Relay or Refuse has not already given back.
void ConnectionGate::Release(const Hold& hold, size_t charged) {
    close(hold.fd);
    std::lock_guard lock(m_lock);
    m_buffered -= charged;
    if (!hold.addressKey.empty()) {
        auto it = m_perAddress.find(hold.addressKey);
        // Entries that reach 0 are erased, so the map does not grow with every address ever seen.
        if (it != m_perAddress.end() && --it->second == 0) m_perAddress.erase(it);
    }
    // Looked up by id, not by descriptor: the number was freed by the close above and may already
    // belong to a new connection.
    if (const auto claimed = m_accountOf.find(hold.id); claimed != m_accountOf.end()) {
        auto it = m_perAccount.find(claimed->second);
        if (it != m_perAccount.end() && --it->second == 0) m_perAccount.erase(it);
        m_accountOf.erase(claimed);
    }
    --m_open;
}

}  // namespace service
