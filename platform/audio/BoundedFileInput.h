// A music file as FFmpeg's input, read through a budget: a caller allows so many bytes at a
// time (renewed whenever a packet comes out), and reading past them ends the input. FFmpeg's
// frame parsers gather everything up to the next frame start in memory, so a file of
// gigabytes without one (a hole, junk) would otherwise be read whole into memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct AVIOContext;

namespace platform::audio {

class BoundedFileInput {
public:
    BoundedFileInput() = default;
    ~BoundedFileInput();
    BoundedFileInput(const BoundedFileInput&) = delete;
    BoundedFileInput& operator=(const BoundedFileInput&) = delete;

    // Opens `path` for reading; false when it does not open.
    bool Open(const std::string& path);
    // The input for AVFormatContext::pb; valid while this object lives.
    AVIOContext* Context() const { return m_context; }
    // From now on at most `bytes` more are read (until the next Allow); past them the input
    // ends as if the file did.
    void Allow(std::int64_t bytes) { m_left = bytes; }

private:
    static int Read(void* opaque, std::uint8_t* buffer, int size);
    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence);

    int m_fd = -1;
    AVIOContext* m_context = nullptr;
    std::int64_t m_left = 0;
};

}  // namespace platform::audio
