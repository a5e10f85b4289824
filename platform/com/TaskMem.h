// The COM task allocator: memory that crosses an interface boundary (string and
// array out parameters) and is freed by the receiver.
#pragma once

#include "platform/kernel/WinTypes.h"

// A block of `size` bytes (a zero size gives a valid, distinct block); null when out of memory.
LPVOID CoTaskMemAlloc(SIZE_T size);
// Resizes a block (null `block`: allocates); null when out of memory, the old block then stays valid.
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size);
// Frees a block; null is allowed.
void CoTaskMemFree(LPVOID block);
