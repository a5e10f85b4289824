/*
 * Keeps the two installed function pointers in atomics, null until set, so that one thread may
 * install them while another fetches them.
 */
#include "jovixserv/client/AccessoryHandlers.h"

#include <atomic>

namespace {
std::atomic<AccessoryListReader> g_reader{nullptr};
std::atomic<AccessoryArchiveUnpacker> g_unpacker{nullptr};
}  // namespace

void SetAccessoryHandlers(AccessoryListReader reader, AccessoryArchiveUnpacker unpacker) {
    g_reader = reader;
    g_unpacker = unpacker;
}

AccessoryListReader GetAccessoryListReader() { return g_reader.load(); }
AccessoryArchiveUnpacker GetAccessoryArchiveUnpacker() { return g_unpacker.load(); }
