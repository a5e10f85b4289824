/*
 * Keeps a process-wide list of resource tables, one added per registration, and answers lookups by
 * id from it. A lookup picks tables by module handle, then scans their entries in order, so the
 * first match in registration order wins. Nothing is copied: a resource handle is the address of
 * its table entry, and the data pointer comes straight out of that entry. Registration therefore
 * has to precede lookups, and handles last no longer than the arrays behind them. One mutex guards
 * the list of tables, not the arrays they point to.
 */
#include "platform/resource/Resource.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"
#include "platform/kernel/Text.h"

namespace platform {
namespace {

struct Table {
    HMODULE module;
    bool executable;
    // Both arrays are borrowed from the caller of RegisterResources and must stay in place while
    // the table is listed.
    const ResourceEntry* entries;
    std::size_t count;
    const StringEntry* strings;
    std::size_t stringCount;
};

struct Registry {
    std::mutex mutex;
    std::vector<Table> tables;  // guarded by `mutex`
};

Registry& TheRegistry() {
    static Registry* registry = new Registry();  // outlives every module's static destructors
    return *registry;
}

// Takes the registry mutex through ProgramResourceModule when `module` is null. The mutex is not
// recursive, so callers must not hold it yet.
HMODULE ResolveModule(HMODULE module) {
    if (module) return module;
    return ProgramResourceModule();
}

bool SameType(const ResourceEntry& e, LPCWSTR type) {
    // A numbered type matches an entry without a type name only, so a number and a text never
    // equal each other.
    if (IS_INTRESOURCE(type)) return !e.typeName && e.typeId == static_cast<WORD>(reinterpret_cast<ULONG_PTR>(type));
    if (!e.typeName) return false;
    const wchar_t* a = e.typeName;
    const wchar_t* b = type;
    for (; *a && *b; ++a, ++b) {
        if (std::towupper(*a) != std::towupper(*b)) return false;
    }
    // The loop stops at the first terminator, so this accepts equal lengths only: "PN" against
    // "PNG" compares the terminator with 'G' and fails.
    return *a == *b;
}

const StringEntry* FindString(HINSTANCE instance, UINT id) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    const HMODULE module = instance ? instance : nullptr;
    for (const Table& t : r.tables) {
        // Null is matched by the executable flag here rather than through ResolveModule, which
        // would lock the mutex a second time.
        if (module ? t.module != module : !t.executable) continue;
        for (std::size_t i = 0; i < t.stringCount; ++i) {
            if (t.strings[i].id == id) return &t.strings[i];
        }
    }
    return nullptr;
}

}  // namespace

void RegisterResources(const void* anchor, bool executable, const ResourceEntry* entries, std::size_t count,
                       const StringEntry* strings, std::size_t stringCount) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.tables.push_back({ModuleOfAddress(anchor), executable, entries, count, strings, stringCount});
}

void UnregisterResources(const void*, const ResourceEntry* entries, const StringEntry* strings) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    // The pair of array addresses identifies a table; the anchor plays no part.
    std::erase_if(r.tables, [&](const Table& t) { return t.entries == entries && t.strings == strings; });
}

HMODULE ModuleOfAddress(const void* address) {
    Dl_info info{};
    if (!address || !dladdr(address, &info)) return nullptr;
    // The load address of the binary, so every address inside one binary gives the same handle.
    return info.dli_fbase;
}

HMODULE ProgramResourceModule() {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    for (const Table& t : r.tables) {
        if (t.executable) return t.module;
    }
    return nullptr;
}

}  // namespace platform

using platform::ResourceEntry;

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    // Names must be numbers. A text name is refused here before its pointer could be cut down to a
    // WORD and match some unrelated id.
    if (!name || !type || !IS_INTRESOURCE(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const WORD id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    // Resolved before the lock below, because resolving null locks the same mutex.
    const HMODULE wanted = platform::ResolveModule(module);
    platform::Registry& r = platform::TheRegistry();
    std::lock_guard lock(r.mutex);
    for (const auto& t : r.tables) {
        if (t.module != wanted) continue;
        for (std::size_t i = 0; i < t.count; ++i) {
            const ResourceEntry& e = t.entries[i];
            if (e.id == id && platform::SameType(e, type)) {
                // The handle is the entry's own address; LoadResource and SizeofResource cast it
                // back and ignore their module argument.
                return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(&e));
            }
        }
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    if (!type || IS_INTRESOURCE(type)) {
        // A numeric type is a small integer in a pointer, so the cast keeps its value and no text
        // is read.
        return FindResourceW(module, reinterpret_cast<LPCWSTR>(name), reinterpret_cast<LPCWSTR>(type));
    }
    const std::wstring wide = platform::Utf8ToWide(type);
    return FindResourceW(module, reinterpret_cast<LPCWSTR>(name), wide.c_str());
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
    if (!resource) return nullptr;
    const auto* e = reinterpret_cast<const ResourceEntry*>(resource);
    return const_cast<unsigned char*>(e->begin);
}

// LoadResource already returned the address of the bytes, so there is nothing to lock.
LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE, HRSRC resource) {
    if (!resource) return 0;
    const auto* e = reinterpret_cast<const ResourceEntry*>(resource);
    return static_cast<DWORD>(e->end - e->begin);
}

BOOL FreeResource(HGLOBAL) { return FALSE; }

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size) {
    const platform::StringEntry* entry = platform::FindString(instance, id);
    if (!buffer || size <= 0) return 0;
    buffer[0] = L'\0';
    if (!entry) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    // One place is kept for the terminator: with size 4, "Dezodu" gives length 3.
    const std::size_t length = std::min<std::size_t>(std::wcslen(entry->text), static_cast<std::size_t>(size) - 1);
    std::wmemcpy(buffer, entry->text, length);
    buffer[length] = L'\0';
    return static_cast<int>(length);
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
    const platform::StringEntry* entry = platform::FindString(instance, id);
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    if (!entry) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    std::string text = platform::WideToUtf8(entry->text);
    // "Grüße" takes 7 bytes, with ü at bytes 2 and 3. Size 4 starts with cut 3, a continuation
    // byte, and steps back to 2, leaving "Gr"; size 5 starts at 4, the first byte of ß, and keeps
    // "Grü".
    if (text.size() > static_cast<std::size_t>(size) - 1) {
        // Cut on a character boundary.
        std::size_t cut = static_cast<std::size_t>(size) - 1;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<int>(text.size());
}
