// Local memory blocks: what platform calls hand out for the caller to free with LocalFree.
#pragma once

#include "platform/kernel/WinTypes.h"

using HLOCAL = void*;

constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_ZEROINIT = 0x0040;
constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;

// A block of `bytes` bytes (zeroed with LMEM_ZEROINIT); null with ERROR_NOT_ENOUGH_MEMORY.
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
// Frees a block (null is fine); returns null.
HLOCAL LocalFree(HLOCAL block);
