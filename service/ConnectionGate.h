// The service's front door. It owns the public listening socket and reads each request
// in full on one poll thread, under the limits below, before a worker hands it to the
// HTTP engine behind it (over a private Unix socket) and streams the answer back. A
// slow client therefore costs a poll entry, not a worker: its headers and its body each
// have a deadline, each client address may hold only so many connections, and chunked
// bodies are counted as they arrive, and all bodies held at once together are capped
// (503 beyond). One request per connection ("Connection: close").
// Answers never hold a worker either: a worker takes the engine's whole answer at once,
// the first bytes in memory and the rest in a file of its own (unlinked) in the engine's
// folder, and hands it to the poll thread, which sends it as the client takes it, in
// bounded pieces, within the send deadline.
// The engine learns the client's address from the header kClientAddressHeader, which
// the gate always sets itself: the connection's peer, or, when the peer is a configured
// trusted proxy, the client that proxy names in X-Forwarded-For (a trusted proxy's
// connections count towards the address it names, not its own). It learns the
// connection's number from kConnectionHeader, with which it counts the connection towards
// an account (ClaimForAccount) once it knows whose request it is; each account, like each
// address, may hold only so many connections. Both headers are dropped when a client
// sends them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <list>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "service/ProxyTrust.h"

namespace service {

inline constexpr const char* kClientAddressHeader = "X-Dezodu-Client-Address";
inline constexpr const char* kConnectionHeader = "X-Dezodu-Connection";

struct GateLimits {
    std::chrono::seconds headerTimeout{10};  // from accepting to the end of the headers
    std::chrono::seconds bodyTimeout{60};    // from the end of the headers to the end of the body
    std::chrono::seconds sendTimeout{60};    // for the client to take the whole answer
    size_t maxHeaderBytes = 16u << 10;
    size_t maxBodyBytes = 8u << 20;          // after removing the chunked framing
    size_t maxBufferedBytes = 64u << 20;     // request bodies held at once, all connections together
    size_t connectionsPerAddress = 16;
    size_t connectionsPerAccount = 16;      // counted from the claim to the close
    size_t maxConnections = 512;
    size_t workers = 8;                      // requests handled at once
    std::vector<std::string> trustedProxies; // peers whose X-Forwarded-For names the client
};

class ConnectionGate {
public:
    explicit ConnectionGate(GateLimits limits);
    ~ConnectionGate();
    ConnectionGate(const ConnectionGate&) = delete;
    ConnectionGate& operator=(const ConnectionGate&) = delete;

    // Binds host:port alone (SO_REUSEADDR, no SO_REUSEPORT); returns the port. A port that
    // another socket holds throws std::system_error with std::errc::address_in_use, other
    // failures std::runtime_error.
    int Bind(const std::string& host, int port);
    // Starts accepting; complete requests go to the HTTP engine listening on `engine`.
    void Start(const std::filesystem::path& engine);
    // Stops accepting, drops the connections still being read, waits for the workers.
    void Stop();

    // Connections open now (being read, handled or answered), and the body bytes they
    // hold, for tests and logs.
    size_t OpenConnections();
    size_t BufferedBytes();

    // Counts the connection numbered `connection` towards `account` until it closes;
    // false (nothing counted) when the account holds connectionsPerAccount already.
    bool ClaimForAccount(uint64_t connection, int64_t account);
    // Connections counted towards the account now.
    size_t AccountConnections(int64_t account);

private:
    struct Connection;
    // What a connection holds of the gate's counts, released when it closes.
    struct Hold {
        uint64_t id = 0;
        int fd = -1;
        std::string addressKey;  // counted in m_perAddress under this address ("": not)
    };
    struct Job {
        Hold hold;
        std::string request;
        size_t charged;  // body bytes counted against maxBufferedBytes
    };

    struct Answer;

    void PollLoop();
    // Sends what the client takes now; false once the connection is done with.
    bool SendTo(Connection& c);
    bool Accept(std::list<Connection>& connections);
    // Reads what arrived; a whole request goes to the workers.
    void ReadFrom(Connection& c);
    void Refuse(Connection& c, int status, const char* reason);
    void Dispatch(Connection& c);
    void WorkerLoop();
    // Passes the request to the engine and its answer on; true when the answer was handed
    // to the poll thread (which then owns the connection).
    bool Relay(Job& job);
    // Closes a connection; `charged` body bytes are no longer held.
    void Release(const Hold& hold, size_t charged = 0);
    // Counts the connection towards its client address; false when the address is full.
    bool CountAddress(Connection& c);
    // A large request is done with: the heap is given back once requests settle.
    void NoteLarge(size_t bytes);
    bool Charge(Connection& c, size_t bytes);
    void Uncharge(size_t bytes);

    // Set by the constructor, Bind and Start (which starts the threads); read-only while they run.
    const GateLimits m_limits;
    const ProxyTrust m_proxies;
    int m_listener = -1;
    int m_wake = -1;  // eventfd: Stop
    int m_answersReady = -1;  // eventfd: answers handed to the poll thread
    std::filesystem::path m_engine;
    std::thread m_poller;
    std::vector<std::thread> m_workers;

    // Every field from here on is guarded by m_lock (the poll thread's connections are its own).
    std::mutex m_lock;
    std::condition_variable m_jobReady;
    std::deque<Job> m_jobs;
    std::deque<std::unique_ptr<Answer>> m_answers;  // taken by the poll thread
    size_t m_lingering = 0;  // refused at connect, read and dropped for a moment
    std::map<std::string, size_t> m_perAddress;
    std::map<int64_t, size_t> m_perAccount;
    std::unordered_map<uint64_t, int64_t> m_accountOf;  // claimed connections
    uint64_t m_lastId = 0;
    bool m_trimPending = false;
    std::chrono::steady_clock::time_point m_lastLarge;
    std::chrono::steady_clock::time_point m_lastTrim;
    size_t m_open = 0;
    size_t m_buffered = 0;
    bool m_stopping = false;
};

}  // namespace service
