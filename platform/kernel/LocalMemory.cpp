/*
 * Backs local memory blocks with the C heap; a request for 0 bytes allocates 1, so null means only
 * failure.
 */
#include "platform/kernel/LocalMemory.h"

#include <cstdlib>

#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    void* block = (flags & LMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
    if (block == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return block;
}

HLOCAL LocalFree(HLOCAL block) {
    std::free(block);
    return nullptr;
}
