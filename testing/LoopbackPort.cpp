/*
 * Lets the kernel pick a free port by binding a socket, then reads the number back; 0 means
 * failure.
 */
#include "testing/LoopbackPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

int UnusedLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    // Zeroed, so sin_port is 0, which asks bind for an ephemeral port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    // Never listened on, so the port refuses connections until someone else takes it.
    close(fd);
    return bound ? ntohs(address.sin_port) : 0;
}

}  // namespace testing_support
