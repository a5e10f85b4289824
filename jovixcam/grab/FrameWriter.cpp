/*
 * Turns a grabbed RGB24 buffer into a PNG file that must not exist beforehand. Write copies the
 * buffer into a surface shaped by the format, encodes it in memory and only then creates the file,
 * so a short frame or a failed encoding leaves nothing on disk. FirstTaken lets a caller find
 * occupied names before grabbing.
 */
#include "jovixcam/grab/FrameWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/gdi/Png.h"

namespace {

// The file descriptor, closed on every way out.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

// write may take fewer bytes than asked: if it takes 600 of 1000, the next round sends 400 from
// offset 600.
bool WriteAll(int fd, const std::vector<BYTE>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

}  // namespace

std::filesystem::path CFrameWriter::PathOf(int number) const {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%04d.png", number);
    return m_folder / name;
}

std::filesystem::path CFrameWriter::FirstTaken(int count) const {
    for (int number = 1; number <= count; ++number) {
        struct stat status;
        const std::filesystem::path path = PathOf(number);
        // lstat also finds a dangling link, and any error but ENOENT counts as taken.
        if (lstat(path.c_str(), &status) == 0 || errno != ENOENT) return path;
    }
    return {};
}

bool CFrameWriter::Write(int number, const std::vector<BYTE>& frame, const VIDEOINFOHEADER& format,
                         std::string& error) const {
    const std::filesystem::path path = PathOf(number);
    const int width = static_cast<int>(format.bmiHeader.biWidth);
    const int height = static_cast<int>(std::labs(format.bmiHeader.biHeight));
    // Positive biHeight means bottom-up rows: 480 and -480 both give height 480 and differ only in
    // the last argument.
    auto surface = platform::Surface::Create(width, height, 24, format.bmiHeader.biHeight > 0);
    std::vector<BYTE> png;
    if (!surface || frame.size() < surface->ByteSize()) {
        error = "frame " + std::to_string(number) + " is shorter than " + std::to_string(width) + " x " +
                std::to_string(height);
        return false;
    }
    std::memcpy(surface->Bits(), frame.data(), surface->ByteSize());
    if (!platform::EncodePng(*surface, false, png)) {
        error = "cannot encode frame " + std::to_string(number) + " as PNG";
        return false;
    }
    // O_EXCL fails on any name that is taken, a symbolic link too, so nothing is followed.
    Descriptor file{open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)};
    if (file.fd < 0) {
        error = errno == EEXIST ? path.string() + " already exists"
                                : "cannot create " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    // The exchange leaves -1 behind, so the destructor does not close the descriptor again; close
    // is checked because it can report a late write error.
    if (!WriteAll(file.fd, png) || close(std::exchange(file.fd, -1)) != 0) {
        error = "cannot write " + path.string() + ": " + std::strerror(errno);
        unlink(path.c_str());  // the half-written file is ours
        return false;
    }
    return true;
}
