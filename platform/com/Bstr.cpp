/*
 * Allocates, measures, replaces and frees counted wide strings, each held in one malloc block:
 * byte count, characters, terminating zero. Callers see only the pointer to the characters, so the
 * length and free functions step back to the count, and they work only on pointers made by
 * SysAllocStringLen, through which every allocation here runs. Replacing a string builds the new
 * one before freeing the old.
 */
#include "platform/com/Bstr.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>

namespace {

constexpr size_t kPrefix = sizeof(DWORD);
// The prefix counts bytes in 32 bits; keep the whole block within that range.
constexpr size_t kMaxChars = (std::numeric_limits<DWORD>::max() - kPrefix) / sizeof(OLECHAR) - 1;

DWORD* PrefixOf(BSTR text) { return reinterpret_cast<DWORD*>(reinterpret_cast<char*>(text) - kPrefix); }

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    // Checked before the multiplication. With 4-byte characters the limit is (4294967295 - 4) / 4
    // - 1 = 1073741821.
    if (length > kMaxChars) return nullptr;
    const size_t bytes = static_cast<size_t>(length) * sizeof(OLECHAR);
    char* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
    if (!block) return nullptr;
    const DWORD prefix = static_cast<DWORD>(bytes);
    std::memcpy(block, &prefix, kPrefix);
    BSTR result = reinterpret_cast<BSTR>(block + kPrefix);
    if (text)
        std::memcpy(result, text, bytes);
    else
        std::memset(result, 0, bytes);
    result[length] = 0;
    return result;
}

BSTR SysAllocString(const OLECHAR* text) {
    if (!text) return nullptr;
    const size_t length = std::wcslen(text);
    // Tested while still a size_t: narrowed to UINT first, 4294967297 would pass as 1.
    if (length > kMaxChars) return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(length));
}

void SysFreeString(BSTR text) {
    // The block begins at the prefix, so that address goes to free.
    if (text) std::free(PrefixOf(text));
}

UINT SysStringByteLen(BSTR text) { return text ? *PrefixOf(text) : 0; }

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length) {
    if (!target) return FALSE;
    // Copy first: `text` may point into the string being replaced.
    BSTR copy = SysAllocStringLen(text, length);
    if (!copy) return FALSE;
    SysFreeString(*target);
    *target = copy;
    return TRUE;
}

INT SysReAllocString(BSTR* target, const OLECHAR* text) {
    if (!target) return FALSE;
    if (!text) {
        SysFreeString(*target);
        *target = nullptr;
        return TRUE;
    }
    const size_t length = std::wcslen(text);
    if (length > kMaxChars) return FALSE;
    return SysReAllocStringLen(target, text, static_cast<UINT>(length));
}
