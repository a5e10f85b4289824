/*
 * Lets FFmpeg read a file descriptor through an AVIOContext whose callbacks get this object back
 * as their opaque pointer. The budget starts at zero, so after Open nothing can be read until
 * Allow is called. Read spends the budget, while Seek neither spends nor renews it.
 */
#include "platform/audio/BoundedFileInput.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform::audio {

namespace {
constexpr int kBufferSize = 64 * 1024;
}

BoundedFileInput::~BoundedFileInput() {
    if (m_context) {
        // Freeing the context does not free its buffer, and FFmpeg may have replaced the one Open
        // allocated, so the context's current pointer is used.
        av_freep(&m_context->buffer);
        avio_context_free(&m_context);
    }
    if (m_fd >= 0)
        ::close(m_fd);
}

bool BoundedFileInput::Open(const std::string& path) {
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (!buffer)
        return false;
    m_context = avio_alloc_context(buffer, kBufferSize, 0, this, &Read, nullptr, &Seek);
    if (!m_context) {
        av_free(buffer);
        return false;
    }
    return true;
}

int BoundedFileInput::Read(void* opaque, std::uint8_t* buffer, int size) {
    auto* self = static_cast<BoundedFileInput*>(opaque);
    if (self->m_left <= 0)
        return AVERROR_EOF;
    // With 100 bytes left and 65536 asked for, 100 are read and the next call reports the end.
    const auto wanted = static_cast<size_t>(std::min<std::int64_t>(size, self->m_left));
    ssize_t got;
    do {
        got = ::read(self->m_fd, buffer, wanted);
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        return AVERROR(errno);
    if (got == 0)
        return AVERROR_EOF;
    self->m_left -= got;
    return static_cast<int>(got);
}

std::int64_t BoundedFileInput::Seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<BoundedFileInput*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(self->m_fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : AVERROR(errno);
    }
    // AVSEEK_FORCE is FFmpeg's own flag, which lseek would not understand.
    const off_t at = ::lseek(self->m_fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
}

}  // namespace platform::audio
