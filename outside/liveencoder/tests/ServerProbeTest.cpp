// The server's place in an RTMP address, and the first connection that says plainly why a
// server cannot be reached.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "outside/liveencoder/ServerProbe.h"

namespace {

// Covers a given port, the default port, and IPv6 hosts, whose own colons must not be taken for
// the one before the port.
TEST(ServerProbe, HostAndPortComeFromTheAddress) {
    struct Case {
        const char* address;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"rtmp://ingest.test:1936/mogulus", "ingest.test", 1936},
        {"rtmp://127.0.0.1/live", "127.0.0.1", 1935},
        {"rtmp://[::1]:19350/live", "::1", 19350},
        {"rtmp://[::1]/live", "::1", 1935},
    };
    for (const Case& c : cases) {
        const ServerAddress server = ServerOf(c.address);
        EXPECT_EQ(server.host, c.host) << c.address;
        EXPECT_EQ(server.port, c.port) << c.address;
    }
}

// Runs against a real loopback socket: the same port first refuses and then, once it listens,
// accepts.
TEST(ServerProbe, SaysWhetherTheServerCanBeReachedAndWhyNot) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The port was left 0, so bind picked a free one; this reads back which.
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);
    const std::atomic<bool> abort{false};
    std::string error;
    // Bound but not listening: refused.
    EXPECT_FALSE(ProbeServer({"127.0.0.1", port}, 5, abort, error));
    EXPECT_EQ(error, "cannot reach 127.0.0.1:" + std::to_string(port) + ": connection refused");
    ASSERT_EQ(listen(fd, 1), 0);
    error.clear();
    // No accept call is needed: the system completes the connection for a listening socket by
    // itself.
    EXPECT_TRUE(ProbeServer({"127.0.0.1", port}, 5, abort, error)) << error;
    close(fd);
    EXPECT_FALSE(ProbeServer({"no-such-host.invalid", 1935}, 5, abort, error));
    // Names under .invalid never resolve. Only the start is compared, because the resolver's own
    // text differs between systems.
    EXPECT_EQ(error.rfind("cannot find host no-such-host.invalid: ", 0), 0u) << error;
}

}  // namespace
