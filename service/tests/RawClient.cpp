/*
 * Sends hand-written HTTP bytes over a blocking IPv4 socket and collects whatever comes back. The
 * descriptor is the only connection state: it stays at -1 when connecting failed, and the other
 * methods check it first. Reading happens in WaitForClose, which appends to a buffer that
 * ReadToEnd returns. RawCall joins these steps with an envelope from BuildEnvelope into one
 * complete exchange.
 */
#include "service/tests/RawClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "service/WireContract.h"

namespace service::testing {

RawClient::RawClient(int port, const std::string& source) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    // Binding before connecting fixes the source address the service sees. The source port stays
    // 0, so the system picks a free one.
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return;
    }
    m_fd = fd;
}

RawClient::~RawClient() {
    if (m_fd >= 0) close(m_fd);
}

bool RawClient::Send(std::string_view bytes) {
    while (!bytes.empty() && m_fd >= 0) {
        // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error instead of a SIGPIPE that would end the test process.
        const ssize_t n = send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return m_fd >= 0;
}

void RawClient::FinishSending() {
    if (m_fd >= 0) shutdown(m_fd, SHUT_WR);
}

// Returns everything read since the connection was made, including bytes taken in by an earlier
// WaitForClose. When the guard runs out, this is the partial answer.
std::string RawClient::ReadToEnd(std::chrono::seconds guard) {
    WaitForClose(guard);
    return m_read;
}

bool RawClient::WaitForClose(std::chrono::seconds guard) {
    if (m_fd < 0) return true;
    // The deadline is fixed once, so a peer that keeps trickling bytes cannot extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + guard;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{m_fd, POLLIN, 0};
        // A timeout and an interrupted poll both go back to the top, where the time left decides.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;  // closed, or reset
        m_read.append(buffer, static_cast<size_t>(n));
    }
}

namespace {

std::string Head(const std::string& method) {
    return "POST " + std::string(kServicePath) +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\nSOAPAction: \"" +
           SoapAction(method) + "\"\r\n";
}

}  // namespace

std::string SoapPostHead(const std::string& method, size_t contentLength) {
    return Head(method) + "Content-Length: " + std::to_string(contentLength) + "\r\n\r\n";
}

std::string SoapPostHeadChunked(const std::string& method) {
    return Head(method) + "Transfer-Encoding: chunked\r\n\r\n";
}

std::string RawCall(int port, const std::string& source, const std::string& method, const Args& args,
                    const std::string& extraHeader) {
    const std::string body = BuildEnvelope(method, args, std::nullopt);
    std::string head = SoapPostHead(method, body.size());
    // The head ends with an empty line, so inserting before its last two characters puts the extra
    // lines among the headers. Each must bring its own line end.
    head.insert(head.size() - 2, extraHeader);
    RawClient client(port, source);
    client.Send(head + body);
    return client.ReadToEnd();
}

int StatusOf(const std::string& answer) {
    // "HTTP/1.1 " takes 9 characters and the status the next 3, so an answer shorter than 12 has
    // none.
    if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12) return 0;
    return std::stoi(answer.substr(9, 3));
}

}  // namespace service::testing
