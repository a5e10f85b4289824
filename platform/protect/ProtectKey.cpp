/*
 * Loads the user's 32-byte key, creating its file on first use. LoadProtectKey opens the file,
 * lets CreateKeyFile make one when there is none, and then opens it again, so a process uses the
 * key that is in the file and not the one it has just generated. Type, owner, mode and size are
 * checked on the open descriptor, so the file that was checked is the file that is read.
 */
#include "platform/protect/ProtectKey.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"
#include "platform/kernel/Places.h"

namespace platform {

namespace {

// Closes a descriptor when it goes.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    // A copy would close the same descriptor twice.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

bool ReadAll(int fd, unsigned char* data, size_t size) {
    size_t done = 0;
    // One read may deliver only part of the data or be interrupted by a signal; end of file before
    // `size` bytes is a failure.
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const unsigned char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes a new key under a temporary name and links it into place; when another process
// was first, its key stays and ours is dropped.
DWORD CreateKeyFile(const std::filesystem::path& file) {
    // In the key's own folder, because a hard link cannot cross file systems. mkstemp replaces the
    // X characters in place, so the string must be writable.
    std::string temp = (file.parent_path() / "protect.key.XXXXXX").string();
    Fd fd(::mkstemp(temp.data()));
    if (fd.get() < 0) return Win32ErrorFromErrno(errno);
    std::array<unsigned char, 32> key{};
    randombytes_buf(key.data(), key.size());
    // The key is complete and synced before it gets its real name, so another process cannot read
    // half a key.
    const bool written = ::fchmod(fd.get(), 0600) == 0 && WriteAll(fd.get(), key.data(), key.size()) &&
                         ::fsync(fd.get()) == 0;
    sodium_memzero(key.data(), key.size());
    DWORD error = ERROR_SUCCESS;
    // link refuses to replace an existing file, where rename would overwrite it. EEXIST counts as
    // success because the caller opens whichever key is in place.
    if (!written) error = ERROR_WRITE_FAULT;
    else if (::link(temp.c_str(), file.c_str()) != 0 && errno != EEXIST) error = Win32ErrorFromErrno(errno);
    ::unlink(temp.c_str());
    return error;
}

}  // namespace

std::filesystem::path ProtectKeyFile() { return XdgConfigHome() / "dezodu" / "protect.key"; }

DWORD LoadProtectKey(std::array<unsigned char, 32>& key) {
    const auto file = ProtectKeyFile();
    if (!CreateDirectories(file.parent_path(), 0700)) return ERROR_PATH_NOT_FOUND;
    int raw = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (raw < 0 && errno == ENOENT) {
        if (DWORD e = CreateKeyFile(file); e != ERROR_SUCCESS) return e;
        raw = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    // With O_NOFOLLOW a symbolic link in the key's place fails with ELOOP.
    if (raw < 0) return errno == ELOOP ? ERROR_ACCESS_DENIED : Win32ErrorFromErrno(errno);
    Fd fd(raw);
    struct stat st {};
    // Only a private regular file of this user is a key we trust.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0)
        return ERROR_ACCESS_DENIED;
    // A file of 31 or 33 bytes is refused; the key is neither padded nor cut.
    if (st.st_size != static_cast<off_t>(key.size()) || !ReadAll(fd.get(), key.data(), key.size()))
        return ERROR_INVALID_DATA;
    return ERROR_SUCCESS;
}

}  // namespace platform
