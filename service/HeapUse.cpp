#include "service/HeapUse.h"

#include <malloc.h>

namespace service {

void HeapUse::Configure() {
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMapFrom));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kMapFrom));
    // A few arenas are enough for the request threads; each one more keeps its own free pages.
    mallopt(M_ARENA_MAX, 4);
}

void HeapUse::GiveBack() { malloc_trim(0); }

}  // namespace service
