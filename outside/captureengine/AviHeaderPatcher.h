// CAviHeaderPatcher: keeps the sizes and lengths in an AVI file's headers current while the
// file is being written, so that a file cut off by a killed program or a full disk still
// tells its readers how long it is. It reads the header the muxer wrote (RIFF, "hdrl" with
// "avih" and one "strh" per stream, then the "movi" list) and, at each flush, writes the
// RIFF and "movi" sizes, the total frames and each stream's length in place through a file
// descriptor of its own (the muxer's own output may have given up after a write error).
// Only the first RIFF (1 GiB) is kept current; the muxer's trailer writes the rest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CAviHeaderPatcher {
public:
    CAviHeaderPatcher() = default;
    ~CAviHeaderPatcher();
    CAviHeaderPatcher(const CAviHeaderPatcher&) = delete;
    CAviHeaderPatcher& operator=(const CAviHeaderPatcher&) = delete;

    // Finds the fields in the header of the file at `path`; false when it is no AVI header
    // as expected (nothing is then patched).
    bool Open(const std::string& path);
    // The file holds `fileEnd` bytes of whole chunks; the streams' lengths in their own
    // units (frames of the video; samples of the PCM sound), in the order of the streams.
    bool Update(std::uint64_t fileEnd, const std::vector<std::uint32_t>& lengths);
    void Close();

private:
    bool Write(std::uint64_t at, std::uint32_t value);

    int m_fd = -1;
    std::uint64_t m_moviList = 0;    // offset of the "movi" list's size field
    std::uint64_t m_totalFrames = 0;  // offset of avih's dwTotalFrames
    std::vector<std::uint64_t> m_lengths;  // offsets of each strh's dwLength
};
