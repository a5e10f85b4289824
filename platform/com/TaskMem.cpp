/*
 * Thin wrappers over the C runtime heap.
 */
#include "platform/com/TaskMem.h"

#include <cstdlib>

LPVOID CoTaskMemAlloc(SIZE_T size) { return std::malloc(size ? size : 1); }

// Zero becomes one because realloc(block, 0) may free the block.
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size) { return std::realloc(block, size ? size : 1); }

void CoTaskMemFree(LPVOID block) { std::free(block); }
