/*
 * Locates a few header fields of an AVI file once and then overwrites them in place. Open scans
 * the start of the file and keeps the offsets together with a write descriptor; Update computes
 * the values and writes them there. Update returns false unless Open has succeeded, because Close
 * leaves the descriptor at -1.
 */
#include "outside/captureengine/AviHeaderPatcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr std::uint64_t kFirstRiffLimit = 1ull << 30;

std::uint32_t Le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool Is(const unsigned char* p, const char* fourcc) { return std::memcmp(p, fourcc, 4) == 0; }

}  // namespace

CAviHeaderPatcher::~CAviHeaderPatcher() { Close(); }

void CAviHeaderPatcher::Close() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
    m_lengths.clear();
}

bool CAviHeaderPatcher::Open(const std::string& path) {
    Close();
    // Opened without creating or truncating, so what the muxer has written stays. This descriptor
    // cannot read, hence the short-lived second one.
    m_fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    const int reader = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    std::vector<unsigned char> header(64 * 1024);
    const ssize_t got = reader >= 0 ? pread(reader, header.data(), header.size(), 0) : -1;
    if (reader >= 0) close(reader);
    if (m_fd < 0 || got < 12 || !Is(&header[0], "RIFF") || !Is(&header[8], "AVI ")) {
        Close();
        return false;
    }
    header.resize(static_cast<size_t>(got));
    // Walks the chunks and lists from `from` to `to`, descending into "hdrl" and "strl".
    bool movi = false;
    // The lambda receives itself as `self` so that it can recurse. Reaching "movi" ends the walk
    // at every level.
    const auto walk = [&](auto& self, size_t from, size_t to) -> void {
        for (size_t at = from; at + 8 <= to && !movi;) {
            const unsigned char* chunk = &header[at];
            const std::uint32_t size = Le32(chunk + 4);
            if (Is(chunk, "LIST") && at + 12 <= to) {
                if (Is(chunk + 8, "movi")) {
                    m_moviList = at + 4;
                    movi = true;
                    return;
                }
                if (Is(chunk + 8, "hdrl") || Is(chunk + 8, "strl"))
                    self(self, at + 12, std::min<size_t>(to, at + 8 + size));
            } else if (Is(chunk, "avih") && size >= 20) {
                m_totalFrames = at + 8 + 16;
            } else if (Is(chunk, "strh") && size >= 36) {
                m_lengths.push_back(at + 8 + 32);
            }
            // Chunks are padded to an even length: a size of 5 advances by 8 + 5 + 1 = 14 bytes.
            at += 8 + size + (size & 1);
        }
    };
    walk(walk, 12, header.size());
    if (!movi || m_totalFrames == 0 || m_lengths.empty()) {
        Close();
        return false;
    }
    return true;
}

bool CAviHeaderPatcher::Write(std::uint64_t at, std::uint32_t value) {
    unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                              static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return pwrite(m_fd, bytes, 4, static_cast<off_t>(at)) == 4;
}

bool CAviHeaderPatcher::Update(std::uint64_t fileEnd, const std::vector<std::uint32_t>& lengths) {
    if (m_fd < 0 || fileEnd > kFirstRiffLimit || fileEnd < m_moviList + 8) return false;
    // Neither size counts its own tag and size field. With fileEnd 5000 and m_moviList 100, the
    // RIFF size is 4992 and the "movi" size 4896.
    bool ok = Write(4, static_cast<std::uint32_t>(fileEnd - 8)) &&
              Write(m_moviList, static_cast<std::uint32_t>(fileEnd - m_moviList - 4));
    // Write stands before `ok`, so one failed write does not keep the remaining lengths from being
    // tried.
    for (size_t i = 0; i < m_lengths.size() && i < lengths.size(); ++i) ok = Write(m_lengths[i], lengths[i]) && ok;
    // The first length doubles as the file's frame count, so the video has to be the first stream.
    if (!lengths.empty()) ok = Write(m_totalFrames, lengths[0]) && ok;
    return ok;
}
