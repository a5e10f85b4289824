// The RTMP server's host and port, and a first plain TCP connection to it before the RTMP
// handshake, so that a server that cannot be reached is said as such ("cannot reach
// HOST:PORT: connection refused") and not as the RTMP library's bare input/output error.
#pragma once

#include <atomic>
#include <string>

struct ServerAddress {
    std::string host;  // without the brackets of an IPv6 address
    int port = 1935;
};

// From "rtmp://host[:port]/app..."; the port 1935 when none is given.
ServerAddress ServerOf(const std::string& address);

// Resolves the host and connects once (closed again at once); false with the reason when
// the host is unknown, the connection is refused or no answer comes within `timeoutSeconds`
// (or `abort` is set).
bool ProbeServer(const ServerAddress& server, int timeoutSeconds, const std::atomic<bool>& abort, std::string& error);
