/*
 * Turns a ShellExecute call into the start of xdg-open for one web address. Both entry points hand
 * verb and file to Execute, which checks the verb, then the file, then the address, and calls an
 * opener only when all three pass. The opener is a process-wide function kept under a lock; while
 * it is empty, OpenWithXdgOpen is used. That function spawns the program with a reset signal state
 * and leaves a detached thread to reap it, so the caller gets its answer without waiting for the
 * browser.
 */
#include "platform/shell/ShellExecute.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"
#include "platform/kernel/Text.h"
#include "platform/shell/UrlOpener.h"

extern char** environ;

namespace platform {
namespace {

std::mutex& OpenerLock() {
    static std::mutex lock;
    return lock;
}

UrlOpener& CurrentOpener() {
    static UrlOpener opener;
    return opener;
}

// The handle type only carries a number here: an SE_ERR_ code or a value above 32.
HINSTANCE Result(INT_PTR value) { return reinterpret_cast<HINSTANCE>(value); }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII letters only, so the result does not depend on the locale.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Everything here is checked before a process is started.
HINSTANCE Execute(const char* operation, const std::string* file) {
    // A null or empty verb counts as "open".
    if (operation != nullptr && *operation != 0 && !EqualsIgnoringCase(operation, "open")) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return Result(SE_ERR_NOASSOC);
    }
    if (file == nullptr || file->empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return Result(SE_ERR_FNF);
    }
    if (!IsOpenableWebAddress(*file)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return Result(SE_ERR_ACCESSDENIED);
    }
    // Copied under the lock and called without it, so an opener may itself call SetUrlOpener
    // without a deadlock, and replacing it does not destroy the one that is running.
    UrlOpener opener;
    {
        std::lock_guard guard(OpenerLock());
        opener = CurrentOpener();
    }
    const bool opened = opener ? opener(*file) : OpenWithXdgOpen(*file);
    // The last error is left as the opener set it.
    if (!opened) return Result(SE_ERR_NOASSOC);
    SetLastError(ERROR_SUCCESS);
    return Result(42);
}

}  // namespace

UrlOpener SetUrlOpener(UrlOpener opener) {
    std::lock_guard guard(OpenerLock());
    std::swap(CurrentOpener(), opener);
    return opener;
}

bool IsOpenableWebAddress(std::string_view url) {
    // Read as unsigned: as a signed char, a byte from 0x80 up would be negative and count as a
    // control character.
    for (const unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return false;
    // Stays empty when no scheme matches, which leaves the host empty and so refuses the address
    // at the end.
    std::string_view rest;
    for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        if (url.size() >= scheme.size() && EqualsIgnoringCase(url.substr(0, scheme.size()), scheme)) {
            rest = url.substr(scheme.size());
            break;
        }
    }
    // The authority runs up to the path, the query or the fragment; its host part must not be empty.
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // For "u@host:80/x" the authority is "u@host:80" and the host part "host:80". A host part that
    // starts with ':' has a port but no name and is refused.
    const size_t at = authority.rfind('@');
    const std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
    return !host.empty() && host[0] != ':';
}

bool OpenWithXdgOpen(const std::string& url) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, and the blocked mask is inherited too, so both
    // are reset for the child.
    for (int signal : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // The mask and the default set take effect only with these flags.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // argv wants writable characters, hence local copies.
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    // The error comes back as the return value, not in errno.
    const int error = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        SetLastErrorFromErrno(error);
        return false;
    }
    // xdg-open may stay until the browser ends: reap it without waiting here.
    std::thread([pid] {
        // Without this wait the ended child would stay a zombie; a wait broken off by a signal is
        // repeated.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace platform

HINSTANCE ShellExecuteW(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR, LPCWSTR, INT) {
    // These strings live until Execute returns, so the pointers passed to it stay valid.
    const std::string verb = operation != nullptr ? platform::WideToUtf8(operation) : std::string();
    const std::string address = file != nullptr ? platform::WideToUtf8(file) : std::string();
    return platform::Execute(operation != nullptr ? verb.c_str() : nullptr, file != nullptr ? &address : nullptr);
}

HINSTANCE ShellExecuteA(HWND, LPCSTR operation, LPCSTR file, LPCSTR, LPCSTR, INT) {
    const std::string address = file != nullptr ? std::string(file) : std::string();
    return platform::Execute(operation, file != nullptr ? &address : nullptr);
}
