/*
 * Maps a track id to a file beside the library, and converts between that file's UTF-16 bytes and
 * wide strings that hold one code point per element. Writing encodes the whole text in memory
 * first, then puts the bytes into a temporary file and renames it over the target. Someone opening
 * the target therefore finds the old content or the new, not a part of it.
 */
#include "didi2mp3/razazaza/TrackFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/kernel/LastError.h"
#include "platform/kernel/Text.h"
#include "platform/musicbrainz/ResponseParser.h"

namespace razazaza {

std::wstring TrackFolderName(std::wstring_view id) {
    const size_t slash = id.rfind(L'/');
    if (slash == std::wstring_view::npos) return {};
    const std::wstring_view last = id.substr(slash + 1);
    if (!MusicBrainz::IsMusicBrainzId(platform::WideToUtf8(last))) return {};
    return std::wstring(last);
}

std::filesystem::path TrackFilePath(std::wstring_view libraryPath, std::wstring_view id) {
    const std::wstring folder = TrackFolderName(id);
    if (folder.empty()) return {};
    const std::filesystem::path library(platform::WideToUtf8(libraryPath));
    return library.parent_path() / "_User_Didi3" / platform::WideToUtf8(folder) / "didi.xml";
}

bool ReadTrackFile(const std::filesystem::path& path, std::wstring* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // Takes two bytes at a time, low byte first; an odd last byte is dropped, so 5 bytes give at
    // most 2 units.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                    (static_cast<unsigned char>(bytes[i + 1]) << 8));
        if (unit == 0) break;
        units.push_back(unit);
    }
    std::wstring result;
    result.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        const char32_t unit = units[i];
        // A high surrogate followed by a low one becomes one character: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600. An unpaired surrogate takes the other branch and is kept
        // as it stands.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            result.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00)));
            ++i;
        } else {
            result.push_back(static_cast<wchar_t>(unit));
        }
    }
    *text = std::move(result);
    return true;
}

bool WriteTrackFile(const std::filesystem::path& path, std::wstring_view text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    const auto put = [&bytes](std::uint32_t unit) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
    };
    for (const wchar_t c : text) {
        const auto code = static_cast<std::uint32_t>(c);
        if (code >= 0x10000 && code <= 0x10FFFF) {
            put(0xD800 + ((code - 0x10000) >> 10));
            put(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            // Values above 0x10FFFF have no UTF-16 form and become U+FFFD.
            put(code > 0x10FFFF ? 0xFFFD : code);
        }
    }
    std::error_code error;
    // The error is not looked at here: if the folder is still missing, opening the temporary file
    // fails and the result is false.
    std::filesystem::create_directories(path.parent_path(), error);
    return SUCCEEDED(WriteFileAtomically(path, bytes));
}

std::filesystem::path TemporaryPathBeside(const std::filesystem::path& path) {
    static std::atomic<unsigned> counter{0};
    // The process id keeps two running processes apart, and the counter two calls within one.
    // Staying in the same folder keeps the later rename within one file system, which rename
    // needs.
    return path.parent_path() / ("." + path.filename().string() + "." + std::to_string(getpid()) + "." +
                                 std::to_string(counter++) + ".tmp");
}

HRESULT WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path temporary = TemporaryPathBeside(path);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return HRESULT_FROM_WIN32(platform::Win32ErrorFromErrno(errno));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // Kept before close and unlink, which may overwrite errno.
            const int saved = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            return HRESULT_FROM_WIN32(platform::Win32ErrorFromErrno(saved));
        }
        done += static_cast<size_t>(written);
    }
    // The data is flushed before the rename, so that the final name is not given to a file whose
    // bytes could still be lost in a crash.
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        return HRESULT_FROM_WIN32(platform::Win32ErrorFromErrno(saved));
    }
    return S_OK;
}

}  // namespace razazaza
