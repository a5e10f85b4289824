/*
 * Writes, finds, reads back and removes the desktop entry that starts the program with the
 * session. Writing checks the path, quotes it for the Exec line, puts the whole text into a
 * temporary file beside the entry and renames that into place, so a reader sees the old entry or
 * the new one, not a half-written file. Reading picks the Exec line out of the entry's main group
 * and undoes the quoting. Quoting and splitting each work in two layers, and the layers must be
 * undone in the reverse order.
 */
#include "platform/shell/Autostart.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"
#include "platform/kernel/Module.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/kernel/Places.h"
#include "platform/kernel/Text.h"

namespace platform {
namespace {

constexpr const char* kArgument = "autostart";

bool HasControlCharacter(std::string_view text) {
    // Read as unsigned, so that the bytes of UTF-8 sequences, 0x80 and up, do not turn negative
    // and count as below 0x20.
    for (const unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

// A value of type string: backslashes doubled (the only character of ours that needs it).
std::string EscapeString(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string UnescapeString(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        switch (text[++i]) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            default:  // not a string escape: left for the Exec quoting rules
                out += '\\';
                out += text[i];
        }
    }
    return out;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        // Interrupted before anything was written: the same piece is tried again. A short write
        // moves `done` on and the loop sends the rest.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// Applies the Exec quoting first and the string escape last. For /a$b the first gives "/a\$b" and
// the second "/a\\$b"; a single backslash in the path ends up as four.
std::string QuoteDesktopExecArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
        if (c == '%') quoted += '%';
    }
    quoted += '"';
    return EscapeString(quoted);
}

std::optional<std::vector<std::string>> SplitDesktopExec(std::string_view value) {
    // The string escape was added last, so it comes off first; otherwise the doubled backslashes
    // would be taken for Exec escapes.
    const std::string text = UnescapeString(value);
    std::vector<std::string> arguments;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
            continue;
        }
        std::string argument;
        if (text[i] == '"') {
            ++i;
            bool closed = false;
            while (i < text.size()) {
                const char c = text[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // Before any other character the backslash is an ordinary one and stays in the
                // argument.
                if (c == '\\' && i < text.size() &&
                    (text[i] == '"' || text[i] == '`' || text[i] == '$' || text[i] == '\\')) {
                    argument += text[i++];
                    continue;
                }
                argument += c;
            }
            // The quote check fails the whole value, while an empty or blank value gives an empty
            // list.
            if (!closed) return std::nullopt;
        } else {
            while (i < text.size() && text[i] != ' ' && text[i] != '\t') argument += text[i++];
        }
        std::string literal;  // field codes: only "%%" (a literal '%') is expected in our entry
        // "100%%" becomes "100%". A single '%', as in "%f", is kept unchanged and not expanded.
        for (size_t k = 0; k < argument.size(); ++k) {
            literal += argument[k];
            if (argument[k] == '%' && k + 1 < argument.size() && argument[k + 1] == '%') ++k;
        }
        arguments.push_back(std::move(literal));
    }
    return arguments;
}

std::filesystem::path AutostartEntryPath() { return XdgConfigHome() / "autostart" / "dezodu.desktop"; }

bool WriteAutostartEntry(const std::filesystem::path& program) {
    const std::string path = program.empty() ? ExecutablePath() : program.string();
    // Control characters are refused since a line break would start a new line in the entry. The
    // trip through wide text and back must return the same bytes, which shows that the path is
    // valid UTF-8.
    if (path.empty() || path[0] != '/' || HasControlCharacter(path) || WideToUtf8(Utf8ToWide(path)) != path) {
        SetLastError(ERROR_BAD_PATHNAME);
        return false;
    }
    const std::filesystem::path entry = AutostartEntryPath();
    const std::filesystem::path folder = entry.parent_path();
    // Cleared so that a failure which sets no errno can be told apart and reported as ENOTDIR.
    errno = 0;
    if (!CreateDirectories(folder, 0700)) {
        SetLastErrorFromErrno(errno != 0 ? errno : ENOTDIR);  // a file where the folder belongs
        return false;
    }
    const std::string text = "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Dezodu\n"
                             "Exec=" + QuoteDesktopExecArgument(path) + " " + kArgument + "\n"
                             "TryExec=" + EscapeString(path) + "\n"
                             "Terminal=false\n";
    // In the same folder as the entry, because rename replaces a file atomically only within one
    // file system.
    const std::filesystem::path temp = folder / (".dezodu.desktop." + UniqueSuffix());
    // O_EXCL makes this fail if the name is already taken, so no existing file is overwritten.
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return false;
    }
    // The data is flushed before the rename, or a crash could leave the entry's name on an
    // incomplete file.
    const bool written = WriteAll(fd, text) && fsync(fd) == 0;
    // Kept now, because close and unlink below may change errno.
    const int writeError = errno;
    if (close(fd) != 0 || !written) {
        unlink(temp.c_str());
        SetLastErrorFromErrno(written ? errno : writeError);
        return false;
    }
    if (rename(temp.c_str(), entry.c_str()) != 0) {
        const int error = errno;
        unlink(temp.c_str());
        SetLastErrorFromErrno(error);
        return false;
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool AutostartEntryExists() {
    std::error_code error;
    // The overload with an error code does not throw; a folder that cannot be read counts as no
    // entry.
    return std::filesystem::is_regular_file(AutostartEntryPath(), error);
}

bool RemoveAutostartEntry() {
    if (unlink(AutostartEntryPath().c_str()) != 0 && errno != ENOENT) {
        SetLastErrorFromErrno();
        return false;
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

std::optional<std::vector<std::string>> AutostartEntryCommand() {
    std::ifstream in(AutostartEntryPath());
    if (!in) return std::nullopt;
    std::string line;
    bool inEntry = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            // Other groups may hold Exec lines of their own, so each group heading switches the
            // search on or off.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        // The match is at the start of the line, so "TryExec=" does not count. The first Exec line
        // decides, even when it is malformed.
        if (inEntry && line.rfind("Exec=", 0) == 0) {
            auto command = SplitDesktopExec(std::string_view(line).substr(5));
            if (!command || command->empty()) return std::nullopt;
            return command;
        }
    }
    return std::nullopt;
}

}  // namespace platform
