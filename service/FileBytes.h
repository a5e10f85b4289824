// A file opened for reading whose bytes are read as they are needed, so that a large
// answer (an accessory archive) is never held whole in memory. The size is taken when it
// is opened; a file that changes meanwhile reads short, which the reader sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace service {

class FileBytes {
public:
    // The regular file at `path` when it opens and holds at most maxBytes; else nothing.
    static std::shared_ptr<const FileBytes> Open(const std::filesystem::path& path, uint64_t maxBytes);
    ~FileBytes();
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    uint64_t Size() const { return m_size; }
    // Reads up to `size` bytes at `offset` into `out`; the number read (fewer at the end,
    // 0 past it or on a failure).
    size_t Read(uint64_t offset, char* out, size_t size) const;

private:
    FileBytes(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
    int m_fd;
    uint64_t m_size;
};

}  // namespace service
