/*
 * Splits an RTMP address into host and port by plain text searches, and tries whether that server
 * takes a TCP connection. The probe resolves the host, then hands each resolved address in turn to
 * a non-blocking connect until one succeeds or the abort flag is seen. All attempts share one
 * deadline. Results travel as errno values and become text only at the end of the probe.
 */
#include "outside/liveencoder/ServerProbe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>

namespace {

// Lowers the first character only, so that a system message reads on after a colon: "Connection
// refused" becomes "connection refused".
std::string Lower(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

struct AddressFree {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// 0 connected, else the errno; ETIMEDOUT when the time ran out, ECANCELED when aborted.
int ConnectOnce(const addrinfo& address, std::chrono::steady_clock::time_point deadline,
                const std::atomic<bool>& abort) {
    // Non-blocking, so that connect returns at once with EINPROGRESS and the wait below can watch
    // the deadline and `abort`.
    const int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) return errno;
    int result = 0;
    if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        result = errno;
        if (result == EINPROGRESS) {
            // Stands when the time runs out; the other ways out of the loop overwrite it.
            result = ETIMEDOUT;
            while (!abort) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count();
                if (left <= 0) break;
                pollfd wait{fd, POLLOUT, 0};
                // Waits in slices of at most 100 ms so that `abort` is noticed soon: with 5000 ms
                // left it polls for 100, with 40 left for 40.
                const int ready = poll(&wait, 1, static_cast<int>(std::min<long long>(left, 100)));
                if (ready < 0 && errno != EINTR) {
                    result = errno;
                    break;
                }
                if (ready > 0) {
                    socklen_t size = sizeof result;
                    // POLLOUT only says that the attempt is over; SO_ERROR says how: 0 for
                    // connected, else the errno.
                    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &size) != 0) result = errno;
                    break;
                }
            }
            if (abort) result = ECANCELED;
        }
    }
    close(fd);
    return result;
}

}  // namespace

ServerAddress ServerOf(const std::string& address) {
    ServerAddress server;
    std::string rest = address;
    if (const size_t scheme = rest.find("://"); scheme != std::string::npos) rest = rest.substr(scheme + 3);
    rest = rest.substr(0, rest.find('/'));
    if (!rest.empty() && rest[0] == '[') {
        const size_t end = rest.find(']');
        // The second argument is a length: in "[::1]:19350" the bracket is at 4, so 3 characters
        // give "::1" and ":19350" is left for the port.
        server.host = rest.substr(1, end == std::string::npos ? std::string::npos : end - 1);
        rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
    } else {
        const size_t colon = rest.rfind(':');
        server.host = rest.substr(0, colon);
        rest = colon == std::string::npos ? std::string() : rest.substr(colon);
    }
    if (rest.size() > 1 && rest[0] == ':') {
        // A port that is no number or does not fit an int throws, and 1935 stays.
        try {
            server.port = std::stoi(rest.substr(1));
        } catch (...) {
        }
    }
    return server;
}

bool ProbeServer(const ServerAddress& server, int timeoutSeconds, const std::atomic<bool>& abort, std::string& error) {
    const std::string where = server.host + ":" + std::to_string(server.port);
    addrinfo hints{};
    // Without a socket type, each address would be listed once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int resolved = getaddrinfo(server.host.c_str(), std::to_string(server.port).c_str(), &hints, &found);
    if (resolved != 0) {
        error = "cannot find host " + server.host + ": " +
                Lower(resolved == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(resolved));
        return false;
    }
    const std::unique_ptr<addrinfo, AddressFree> list(found);
    // Starts after the name look-up and covers all addresses together: if the first uses 4 of 5
    // seconds, the second has 1 left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int result = ENOENT;
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        result = ConnectOnce(*address, deadline, abort);
        if (result == 0) return true;
        // Other failures go on to the next address, so the reason reported is that of the last one
        // tried.
        if (result == ECANCELED) break;
    }
    if (result == ECANCELED)
        error = "stopped";
    else if (result == ETIMEDOUT)
        error = "cannot reach " + where + ": no answer within " + std::to_string(timeoutSeconds) + " s";
    else
        error = "cannot reach " + where + ": " + Lower(std::strerror(result));
    return false;
}
