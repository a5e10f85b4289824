// How the service's process keeps its heap small after a burst of large requests. With
// glibc's defaults a freed large block raises the size from which blocks get pages of
// their own, so the next bodies of a few MiB land in the heap, and each request thread
// may grow an arena of its own: the memory of a burst stays with the process. Configure
// fixes the mapping threshold (large blocks always go back when freed) and bounds the
// arenas; GiveBack returns the free pages of every arena once a burst is over.
#pragma once

#include <cstddef>

namespace service {

class HeapUse {
public:
    // Blocks from this size on are mapped on their own and unmapped when freed.
    static constexpr size_t kMapFrom = 256u << 10;

    // For the service's own process, before its threads start.
    static void Configure();
    // Returns free heap pages to the system (all arenas).
    static void GiveBack();
};

}  // namespace service
