/*
 * Opens a regular file of bounded size once and serves positioned reads from that one descriptor,
 * which the object owns and closes.
 */
#include "service/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace service {

std::shared_ptr<const FileBytes> FileBytes::Open(const std::filesystem::path& path, uint64_t maxBytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    // Type and size come from the open descriptor, not the path, so they describe the very file
    // that is read later.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > maxBytes) {
        close(fd);
        return nullptr;
    }
    return std::shared_ptr<const FileBytes>(new FileBytes(fd, static_cast<uint64_t>(info.st_size)));
}

FileBytes::~FileBytes() { close(m_fd); }

size_t FileBytes::Read(uint64_t offset, char* out, size_t size) const {
    size_t done = 0;
    while (done < size) {
        // pread carries its own offset and leaves the descriptor's position alone, so readers
        // sharing the object don't disturb each other.
        const ssize_t n = pread(m_fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

}  // namespace service
