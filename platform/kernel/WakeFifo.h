// The wake-up FIFOs of the named objects shared between processes: a waiter polls one, a
// signaller writes a byte into it. Their names (letters, digits and dots) are kept in the
// object's shared file, so they are checked before they are used as a path.
#pragma once

#include <filesystem>

namespace platform {

constexpr std::size_t kWakeFifoNameSize = 64;

// A usable name: NUL-terminated within the field, only 'a'-'z', '0'-'9' and '.'.
bool ValidWakeFifoName(const char (&name)[kWakeFifoNameSize]);
// Opens the FIFO of that name in `dir` for reading and writing, never through a link;
// -1 when the name is not valid or the file is not a FIFO.
int OpenWakeFifo(const std::filesystem::path& dir, const char (&name)[kWakeFifoNameSize]);
// Removes the FIFO of that name in `dir` when the name is valid.
void RemoveWakeFifo(const std::filesystem::path& dir, const char (&name)[kWakeFifoNameSize]);
// Reads every byte waiting in a non-blocking FIFO.
void DrainWakeFifo(int fd);

}  // namespace platform
