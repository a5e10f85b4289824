// How ShellExecute opens an address, for tests and tools. Program code never includes this header.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Opens one address that ShellExecute accepted; false when it could not be started
// (the last error set).
using UrlOpener = std::function<bool(const std::string& url)>;

// Replaces the opener of this process (tests inject a recorder); an empty one restores the
// default. Returns the one that was in use.
UrlOpener SetUrlOpener(UrlOpener opener);

// Whether ShellExecute opens `url`: "http://" or "https://" (any case) and a host, and no
// byte that is a space or a control character.
bool IsOpenableWebAddress(std::string_view url);

// The default opener: starts "xdg-open" from the PATH with the address as its only argument
// (posix_spawn, no shell), stdin from /dev/null, no descriptors but 0 to 2, default signal
// handling; it is not waited for (a thread of ours reaps it).
bool OpenWithXdgOpen(const std::string& url);

}  // namespace platform
