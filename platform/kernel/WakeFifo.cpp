/*
 * Opens, drains and removes wake-up FIFOs by names that must pass a check before they become part
 * of a path.
 */
#include "platform/kernel/WakeFifo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace platform {

bool ValidWakeFifoName(const char (&name)[kWakeFifoNameSize]) {
    const std::size_t n = strnlen(name, kWakeFifoNameSize);
    // A length equal to the field size means that no terminator was found.
    if (n == 0 || n == kWakeFifoNameSize) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.')) return false;
    }
    return true;
}

int OpenWakeFifo(const std::filesystem::path& dir, const char (&name)[kWakeFifoNameSize]) {
    // The name lies in memory another process can write: check and use one copy of it.
    char copy[kWakeFifoNameSize];
    std::memcpy(copy, name, sizeof copy);
    if (dir.empty() || !ValidWakeFifoName(copy)) return -1;
    // Open for both directions, the descriptor is its own writer, so on Linux the open needs no
    // peer and reads do not report end of file.
    const int fd = open((dir / copy).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    struct stat st {};
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))) {
        close(fd);
        return -1;
    }
    return fd;
}

void RemoveWakeFifo(const std::filesystem::path& dir, const char (&name)[kWakeFifoNameSize]) {
    char copy[kWakeFifoNameSize];
    std::memcpy(copy, name, sizeof copy);
    if (!dir.empty() && ValidWakeFifoName(copy)) unlink((dir / copy).c_str());
}

void DrainWakeFifo(int fd) {
    char buffer[64];
    // Ends when the empty FIFO makes read fail; on a blocking descriptor it would hang there.
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}

}  // namespace platform
