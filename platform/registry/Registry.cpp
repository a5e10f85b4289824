/*
 * Implements the Windows registry calls on database files, one for the user hive and one for the
 * machine hive, with HKEY_CLASSES_ROOT as a merged view of Software\Classes in both. The public
 * functions at the end convert names and text, then call the Impl functions, which resolve the
 * handle, check its access or join a sub-key path, pick databases through TargetsOf and run the
 * operation. A handle only names a hive, path and access mask, so its key can vanish while it is
 * open. Of the three locks, no function here takes one while holding another.
 */
#include "platform/registry/Registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/kernel/Places.h"
#include "platform/kernel/Text.h"
#include "platform/registry/RegistryDatabase.h"
#include "platform/registry/RegistryFiles.h"

namespace platform {

namespace {

std::mutex g_fileLock;
std::filesystem::path g_machineOverride;     // guarded by g_fileLock
bool g_machineOverrideWritable = true;       // guarded by g_fileLock

}  // namespace

std::filesystem::path UserRegistryFile() { return XdgConfigHome() / "dezodu" / "registry.db"; }

// Tries the override first, then the environment variable, then the fixed path. A variable that is
// empty or holds a relative path is ignored. Only the fixed path is always read-only.
std::filesystem::path MachineRegistryFile(bool* writable) {
    {
        std::lock_guard lock(g_fileLock);
        if (!g_machineOverride.empty()) {
            if (writable) *writable = g_machineOverrideWritable;
            return g_machineOverride;
        }
    }
    if (const char* env = std::getenv("DEZODU_MACHINE_REGISTRY"); env != nullptr && env[0] == '/') {
        if (writable) *writable = true;
        return env;
    }
    if (writable) *writable = false;
    return "/etc/dezodu/registry.db";
}

// An empty path removes the override. An open database is not closed here; the next MachineDb call
// sees that the path or the writable flag differs and opens the right one.
void SetMachineRegistryFile(const std::filesystem::path& file, bool writable) {
    std::lock_guard lock(g_fileLock);
    g_machineOverride = file;
    g_machineOverrideWritable = writable;
}

namespace {

using Value = RegistryDatabase::Value;
using DbPtr = std::shared_ptr<RegistryDatabase>;

enum class Hive { User, Machine, Classes };

const char* const kClassesPath = "Software\\Classes";

// One open database per hive file and process. A connection is never used across fork:
// a child opens its own (the parent's is left alone, as SQLite requires).
struct OpenDatabase {
    std::filesystem::path file;
    pid_t pid = 0;
    DbPtr db;
};
std::mutex g_dbLock;
OpenDatabase g_userDb;     // guarded by g_dbLock
OpenDatabase g_machineDb;  // guarded by g_dbLock

// Null means that the caller has to open the file and fill the slot.
DbPtr Reuse(OpenDatabase& slot, const std::filesystem::path& file, bool writable = true) {
    if (slot.db && slot.pid != getpid()) {
        // The heap copy keeps a reference for good, so the destructor of the inherited connection
        // does not run in the child.
        new DbPtr(std::move(slot.db));  // deliberately never closed in this process
        slot.db.reset();
    }
    // A changed path or writable flag also forces a new connection. Callers still holding the old
    // pointer keep that database alive until they finish.
    if (slot.db && slot.file == file && slot.db->Writable() == writable) return slot.db;
    return nullptr;
}

DbPtr UserDb(DWORD& error) {
    error = ERROR_SUCCESS;
    const auto file = UserRegistryFile();
    // Held through the opening as well, so two threads cannot both open the file and fill the
    // slot.
    std::lock_guard lock(g_dbLock);
    if (auto db = Reuse(g_userDb, file)) return db;
    if (!CreateDirectories(file.parent_path(), 0700)) {
        error = ERROR_CANTOPEN;
        return nullptr;
    }
    auto db = RegistryDatabase::Open(file, true, error);
    if (!db) return nullptr;
    g_userDb = {file, getpid(), DbPtr(std::move(db))};
    return g_userDb.db;
}

// Null without an error when the machine hive has no file (an empty, read-only hive).
DbPtr MachineDb(DWORD& error) {
    error = ERROR_SUCCESS;
    bool writable = false;
    const auto file = MachineRegistryFile(&writable);
    std::lock_guard lock(g_dbLock);
    if (auto db = Reuse(g_machineDb, file, writable)) return db;
    // A read-only hive is not created. When its file is missing the result is null while `error`
    // stays ERROR_SUCCESS, so callers must check the pointer too. Nothing is remembered, so a file
    // that appears later is found by the next call.
    if (!writable) {
        struct stat st {};
        if (stat(file.c_str(), &st) != 0) return nullptr;
    } else if (!CreateDirectories(file.parent_path(), 0700)) {
        error = ERROR_CANTOPEN;
        return nullptr;
    }
    auto db = RegistryDatabase::Open(file, writable, error);
    if (!db) return nullptr;
    g_machineDb = {file, getpid(), DbPtr(std::move(db))};
    return g_machineDb.db;
}

// What a handle stands for.
struct KeyObject {
    // The path is relative to the hive, without a backslash at either end, and empty for the root.
    // In the class view it is relative to Software\Classes.
    Hive hive = Hive::User;
    std::string path;
    REGSAM access = KEY_ALL_ACCESS;
};

std::mutex g_handleLock;
std::unordered_map<ULONG_PTR, KeyObject> g_handles;  // guarded by g_handleLock
// Values run 0x1000, 0x1004, 0x1008 and so on. Because none comes back, a handle used after
// closing fails in Resolve instead of naming some other key.
ULONG_PTR g_nextHandle = 0x1000;  // guarded by g_handleLock; handles are never reused

// Copies the entry out under the lock, so an operation goes on with its own copy even if another
// thread closes the handle. The three predefined keys are not in the table and have full access.
bool Resolve(HKEY key, KeyObject& object) {
    const auto value = reinterpret_cast<ULONG_PTR>(key);
    if (key == HKEY_CURRENT_USER) object = {Hive::User, "", KEY_ALL_ACCESS};
    else if (key == HKEY_LOCAL_MACHINE) object = {Hive::Machine, "", KEY_ALL_ACCESS};
    else if (key == HKEY_CLASSES_ROOT) object = {Hive::Classes, "", KEY_ALL_ACCESS};
    else {
        std::lock_guard lock(g_handleLock);
        const auto it = g_handles.find(value);
        if (it == g_handles.end()) return false;
        object = it->second;
    }
    return true;
}

HKEY NewHandle(const KeyObject& object) {
    std::lock_guard lock(g_handleLock);
    const ULONG_PTR value = g_nextHandle;
    g_nextHandle += 4;
    g_handles.emplace(value, object);
    return reinterpret_cast<HKEY>(value);
}

// Appends a sub-key path given by a caller to a key path.
DWORD JoinPath(const std::string& base, const char* subKey, std::string& out) {
    out = base;
    if (subKey == nullptr || subKey[0] == '\0') return ERROR_SUCCESS;
    if (subKey[0] == '\\') return ERROR_BAD_PATHNAME;
    std::string sub(subKey);
    if (sub.back() == '\\') sub.pop_back();  // one trailing backslash is allowed
    size_t start = 0;
    // Runs up to and including the end, so that an empty last part is seen. "a\b\" was trimmed to
    // "a\b" and passes, but "a\" left over from "a\\" has an empty second part and is refused, as
    // is "a\\b". The limit of 255 counts bytes.
    while (start <= sub.size()) {
        size_t end = sub.find('\\', start);
        if (end == std::string::npos) end = sub.size();
        const size_t length = end - start;
        if (length == 0) return ERROR_BAD_PATHNAME;
        if (length > 255) return ERROR_INVALID_PARAMETER;
        start = end + 1;
    }
    // An empty base gets no separator, which keeps stored paths free of a leading backslash: ""
    // and "A\B" give "A\B", "Software" and "A\B" give "Software\A\B".
    out = base.empty() ? sub : base + "\\" + sub;
    return ERROR_SUCCESS;
}

// Where a key of a hive lives: the database that receives writes and, for the merged
// class view, the one that reads fall back to.
struct Target {
    // Null when the machine hive has no file.
    DbPtr db;
    std::string path;
};
struct Targets {
    Target primary;
    // Filled only for the class view. Otherwise it has no database and an empty path, which Exists
    // would report as present, so check the hive before using it.
    Target fallback;
};

// In the class view both targets get the same full path: ".mp3" becomes "Software\Classes\.mp3" in
// the user's and in the machine's database. For the other hives only the primary target is set.
DWORD TargetsOf(const KeyObject& object, Targets& targets) {
    DWORD error = ERROR_SUCCESS;
    switch (object.hive) {
    case Hive::User:
        targets.primary = {UserDb(error), object.path};
        return error;
    case Hive::Machine:
        targets.primary = {MachineDb(error), object.path};
        return error;
    case Hive::Classes: {
        const std::string path = object.path.empty() ? kClassesPath : std::string(kClassesPath) + "\\" + object.path;
        targets.primary = {UserDb(error), path};
        if (error != ERROR_SUCCESS) return error;
        targets.fallback = {MachineDb(error), path};
        return error;
    }
    }
    return ERROR_INVALID_HANDLE;
}

// One of these bits is enough. Opening and creating use this to refuse write access to a hive that
// cannot be written.
bool WantsWrite(REGSAM access) { return (access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY | 0x10000)) != 0; }

// ERROR_SUCCESS when the key exists in the target.
DWORD Exists(const Target& target) {
    // A hive without a file behaves like an empty one: its root exists and nothing below it does.
    if (!target.db) return target.path.empty() ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    return target.db->KeyExists(target.path);
}

// Folds only A to Z, so the order does not depend on the locale and "Ä" and "ä" stay different.
// The bytes are compared as unsigned, which puts non-ASCII names after ASCII ones.
bool AsciiLess(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lx = static_cast<unsigned char>((x >= 'A' && x <= 'Z') ? x + 32 : x);
        const auto ly = static_cast<unsigned char>((y >= 'A' && y <= 'Z') ? y + 32 : y);
        return lx < ly;
    });
}
bool AsciiEqual(const std::string& a, const std::string& b) { return !AsciiLess(a, b) && !AsciiLess(b, a); }

LSTATUS OpenImpl(HKEY key, const char* subKey, REGSAM access, PHKEY result) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyObject base;
    if (!Resolve(key, base)) return ERROR_INVALID_HANDLE;
    // The new handle gets the access asked for here, not that of the handle it was opened from.
    KeyObject object{base.hive, {}, access};
    if (DWORD e = JoinPath(base.path, subKey, object.path); e != ERROR_SUCCESS) return static_cast<LSTATUS>(e);
    Targets targets;
    if (DWORD e = TargetsOf(object, targets); e != ERROR_SUCCESS) return static_cast<LSTATUS>(e);
    // For a class key it is enough to exist in one of the hives. Only "not found" leads on to the
    // machine hive; other errors are returned as they are.
    DWORD found = Exists(targets.primary);
    if (found == ERROR_FILE_NOT_FOUND && object.hive == Hive::Classes) found = Exists(targets.fallback);
    if (found != ERROR_SUCCESS) return static_cast<LSTATUS>(found);
    // The class view is left out of this check because its values are written to the user's
    // database.
    if (object.hive == Hive::Machine && WantsWrite(access) && (!targets.primary.db || !targets.primary.db->Writable()))
        return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    *result = NewHandle(object);
    return ERROR_SUCCESS;
}

LSTATUS CreateImpl(HKEY key, const char* subKey, REGSAM access, PHKEY result, LPDWORD disposition) {
    if (result == nullptr) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyObject base;
    if (!Resolve(key, base)) return ERROR_INVALID_HANDLE;
    // The right to create comes from the parent handle; `access` applies only to the handle
    // returned.
    if ((base.access & KEY_CREATE_SUB_KEY) == 0) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    KeyObject object{base.hive, {}, access};
    if (DWORD e = JoinPath(base.path, subKey, object.path); e != ERROR_SUCCESS) return static_cast<LSTATUS>(e);
    Targets targets;
    if (DWORD e = TargetsOf(object, targets); e != ERROR_SUCCESS) return static_cast<LSTATUS>(e);
    bool created = false;
    if (!targets.primary.db || !targets.primary.db->Writable()) {
        // A read-only hive: an existing key may still be opened for reading.
        const DWORD found = Exists(targets.primary);
        if (found != ERROR_SUCCESS && found != ERROR_FILE_NOT_FOUND) return static_cast<LSTATUS>(found);
        if (found != ERROR_SUCCESS || WantsWrite(access)) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    } else {
        if (DWORD e = targets.primary.db->CreateKey(targets.primary.path, created); e != ERROR_SUCCESS)
            return static_cast<LSTATUS>(e);
        // A class key that the machine hive has was already visible in the merged view, so it is
        // reported as opened even though the user's copy is new.
        if (created && object.hive == Hive::Classes && Exists(targets.fallback) == ERROR_SUCCESS) created = false;
    }
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(object);
    return ERROR_SUCCESS;
}

LSTATUS QueryImpl(HKEY key, const char* name, Value& value) {
    KeyObject object;
    if (!Resolve(key, object)) return ERROR_INVALID_HANDLE;
    if ((object.access & KEY_QUERY_VALUE) == 0) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    Targets targets;
    if (DWORD e = TargetsOf(object, targets); e != ERROR_SUCCESS) return static_cast<LSTATUS>(e);
    // A null name and an empty one both mean the key's default value.
    const std::string valueName = name ? name : "";
    auto query = [&](const Target& t) -> DWORD {
        // Without a database the root exists but holds no values, while a key below it counts as
        // gone.
        if (!t.db) return t.path.empty() ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        return t.db->QueryValue(t.path, valueName, value);
    };
    DWORD e = query(targets.primary);
    if (object.hive == Hive::Classes && (e == ERROR_FILE_NOT_FOUND || e == ERROR_KEY_DELETED)) {
        const DWORD e2 = query(targets.fallback);
        // "Value not found" wins over "key deleted", because it shows that the key exists in one
        // hive. If the user's key lacks the value and the machine has no such key, the result is
        // ERROR_FILE_NOT_FOUND; if both lack the key it is ERROR_KEY_DELETED.
        e = (e2 == ERROR_KEY_DELETED && e == ERROR_FILE_NOT_FOUND) ? e : e2;
    }
    return static_cast<LSTATUS>(e);
}

LSTATUS SetImpl(HKEY key, const char* name, DWORD type, const std::string& data) {
    KeyObject object;
    if (!Resolve(key, object)) return ERROR_INVALID_HANDLE;
    if ((object.access & KEY_SET_VALUE) == 0) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    Targets targets;
    if (DWORD e = TargetsOf(object, targets); e != ERROR_SUCCESS) return static_cast<LSTATUS>(e);
    // Covers both a machine hive without a file and one opened read-only.
    if (!targets.primary.db || !targets.primary.db->Writable()) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    const std::string valueName = name ? name : "";
    DWORD e = targets.primary.db->SetValue(targets.primary.path, valueName, type, data);
    // The key is made again only if the machine hive still has it. One that is gone from both
    // hives stays gone, and the caller gets ERROR_KEY_DELETED.
    if (e == ERROR_KEY_DELETED && object.hive == Hive::Classes && Exists(targets.fallback) == ERROR_SUCCESS) {
        // A machine-wide class key gets the user's own copy for the user's values.
        bool created = false;
        e = targets.primary.db->CreateKey(targets.primary.path, created);
        if (e == ERROR_SUCCESS) e = targets.primary.db->SetValue(targets.primary.path, valueName, type, data);
    }
    return static_cast<LSTATUS>(e);
}

LSTATUS DeleteValueImpl(HKEY key, const char* name) {
    KeyObject object;
    if (!Resolve(key, object)) return ERROR_INVALID_HANDLE;
    if ((object.access & KEY_SET_VALUE) == 0) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    Targets targets;
    if (DWORD e = TargetsOf(object, targets); e != ERROR_SUCCESS) return static_cast<LSTATUS>(e);
    const std::string valueName = name ? name : "";
    auto remove = [&](const Target& t) -> DWORD {
        if (!t.db) return t.path.empty() ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
        return t.db->DeleteValue(t.path, valueName);
    };
    DWORD e = remove(targets.primary);
    // The machine's value is tried only when the user's hive had none. After the user's value is
    // deleted, a machine value of the same name shows through again.
    if (object.hive == Hive::Classes && (e == ERROR_FILE_NOT_FOUND || e == ERROR_KEY_DELETED)) {
        const DWORD e2 = remove(targets.fallback);
        // The errors are combined as in QueryImpl.
        e = (e2 == ERROR_KEY_DELETED && e == ERROR_FILE_NOT_FOUND) ? e : e2;
    }
    return static_cast<LSTATUS>(e);
}

LSTATUS DeleteKeyImpl(HKEY key, const char* subKey, bool tree) {
    KeyObject base;
    if (!Resolve(key, base)) return ERROR_INVALID_HANDLE;
    KeyObject object{base.hive, {}, base.access};
    if (DWORD e = JoinPath(base.path, subKey, object.path); e != ERROR_SUCCESS) return static_cast<LSTATUS>(e);
    // Null with `tree` empties the key but keeps it; an empty string names the same key and has it
    // removed as well.
    const bool keepKey = tree && subKey == nullptr;
    // The root of a hive cannot be deleted, only emptied through the case above.
    if (!keepKey && object.path.empty()) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    Targets targets;
    if (DWORD e = TargetsOf(object, targets); e != ERROR_SUCCESS) return static_cast<LSTATUS>(e);
    auto remove = [&](const Target& t) -> DWORD {
        if (!t.db) return ERROR_FILE_NOT_FOUND;
        return t.db->DeleteKey(t.path, tree, keepKey);
    };
    DWORD e = remove(targets.primary);
    if (object.hive == Hive::Classes && (e == ERROR_SUCCESS || e == ERROR_FILE_NOT_FOUND || e == ERROR_KEY_DELETED)) {
        // The machine's copy goes too where the machine hive may be written.
        const DWORD e2 = remove(targets.fallback);
        // The machine's result counts only if the user's hive did not delete anything. A key
        // removed from the user's hive is a success even when the machine's copy has to stay.
        if (e != ERROR_SUCCESS) e = e2;
    }
    return static_cast<LSTATUS>(e == ERROR_KEY_DELETED ? ERROR_FILE_NOT_FOUND : e);
}

LSTATUS EnumKeyImpl(HKEY key, DWORD index, std::string& name) {
    KeyObject object;
    if (!Resolve(key, object)) return ERROR_INVALID_HANDLE;
    if ((object.access & KEY_ENUMERATE_SUB_KEYS) == 0) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    Targets targets;
    if (DWORD e = TargetsOf(object, targets); e != ERROR_SUCCESS) return static_cast<LSTATUS>(e);
    // Outside the class view the database finds the entry at `index` itself; the merged view has
    // to build the whole list first.
    if (object.hive != Hive::Classes) {
        if (!targets.primary.db) return static_cast<LSTATUS>(object.path.empty() ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED);
        return static_cast<LSTATUS>(targets.primary.db->SubKeyAt(targets.primary.path, index, name));
    }
    std::vector<std::string> names;
    bool anyKey = false;
    // The user's hive comes first, so its spelling is kept for a key in both: "Foo" there and
    // "foo" in the machine hive are listed once, as "Foo".
    for (const Target* t : {&targets.primary, &targets.fallback}) {
        if (!t->db) {
            anyKey = anyKey || t->path.empty();
            continue;
        }
        std::vector<std::string> part;
        const DWORD e = t->db->ListSubKeys(t->path, part);
        // A key missing from one hive is normal here; it is an error only when neither has it.
        if (e == ERROR_KEY_DELETED) continue;
        if (e != ERROR_SUCCESS) return static_cast<LSTATUS>(e);
        anyKey = true;
        for (auto& n : part) {
            if (std::none_of(names.begin(), names.end(), [&](const std::string& m) { return AsciiEqual(m, n); }))
                names.push_back(std::move(n));
        }
    }
    if (!anyKey) return static_cast<LSTATUS>(ERROR_KEY_DELETED);
    // Sorted after merging, so that `index` counts through one order over both hives. The list is
    // built anew at each call, so adding or deleting keys during an enumeration shifts the later
    // indexes.
    std::stable_sort(names.begin(), names.end(), AsciiLess);
    if (index >= names.size()) return static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS);
    name = names[index];
    return ERROR_SUCCESS;
}

LSTATUS EnumValueImpl(HKEY key, DWORD index, Value& value) {
    KeyObject object;
    if (!Resolve(key, object)) return ERROR_INVALID_HANDLE;
    if ((object.access & KEY_QUERY_VALUE) == 0) return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    Targets targets;
    if (DWORD e = TargetsOf(object, targets); e != ERROR_SUCCESS) return static_cast<LSTATUS>(e);
    if (object.hive != Hive::Classes) {
        if (!targets.primary.db) return static_cast<LSTATUS>(object.path.empty() ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED);
        return static_cast<LSTATUS>(targets.primary.db->ValueAt(targets.primary.path, index, value));
    }
    std::vector<Value> values;
    bool anyKey = false;
    for (const Target* t : {&targets.primary, &targets.fallback}) {
        if (!t->db) {
            anyKey = anyKey || t->path.empty();
            continue;
        }
        std::vector<Value> part;
        const DWORD e = t->db->ListValues(t->path, part);
        if (e == ERROR_KEY_DELETED) continue;
        if (e != ERROR_SUCCESS) return static_cast<LSTATUS>(e);
        anyKey = true;
        // The user's values come first and hide machine values of the same name, so the listing
        // agrees with what QueryImpl returns. Unlike the sub-keys, the merged values are not
        // sorted.
        for (auto& v : part) {
            if (std::none_of(values.begin(), values.end(), [&](const Value& m) { return AsciiEqual(m.name, v.name); }))
                values.push_back(std::move(v));
        }
    }
    if (!anyKey) return static_cast<LSTATUS>(ERROR_KEY_DELETED);
    if (index >= values.size()) return static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS);
    value = std::move(values[index]);
    return ERROR_SUCCESS;
}

// Hands value data to a caller's buffer by the usual rules: a size query without a
// buffer, ERROR_MORE_DATA (with the size needed) for a buffer that is too small.
LSTATUS FillData(const std::string& bytes, LPBYTE data, LPDWORD dataSize) {
    if (data != nullptr && dataSize == nullptr) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    // A caller without a size pointer wants only the type or to know that the value exists.
    if (dataSize == nullptr) return ERROR_SUCCESS;
    const auto needed = static_cast<DWORD>(bytes.size());
    // With 10 bytes stored and a buffer of 4, nothing is copied, `dataSize` becomes 10 and the
    // caller can try again.
    if (data != nullptr && *dataSize < needed) {
        *dataSize = needed;
        return static_cast<LSTATUS>(ERROR_MORE_DATA);
    }
    if (data != nullptr && needed > 0) std::memcpy(data, bytes.data(), needed);
    *dataSize = needed;
    return ERROR_SUCCESS;
}

// The size counts characters, with the terminator on the way in and without it on the way out:
// "abc" needs a size of at least 4 and returns 3. When the buffer is too small the size is left as
// it was, unlike in FillData.
template <typename Char>
LSTATUS FillName(const std::basic_string<Char>& text, Char* buffer, LPDWORD size) {
    if (buffer == nullptr || size == nullptr) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    if (*size <= text.size()) return static_cast<LSTATUS>(ERROR_MORE_DATA);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = Char(0);
    *size = static_cast<DWORD>(text.size());
    return ERROR_SUCCESS;
}

// Text types are kept as UTF-8 and converted for the wide calls; data of other types passes
// through byte for byte.
bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Wide text data as the caller's bytes and the stored UTF-8, both ways.
std::string WideBytesToUtf8(const BYTE* data, DWORD size) {
    // Bytes that do not fill a whole character are dropped: with a four-byte wchar_t, 10 bytes
    // give 2 characters. The copy also avoids reading wide characters from an unaligned buffer.
    std::wstring wide(size / sizeof(wchar_t), L'\0');
    if (!wide.empty()) std::memcpy(wide.data(), data, wide.size() * sizeof(wchar_t));
    return WideToUtf8(wide);
}
std::string Utf8ToWideBytes(const std::string& text) {
    const std::wstring wide = Utf8ToWide(text);
    return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
}

// A wide name as UTF-8; null stays null.
class Narrow {
public:
    // Null has to stay apart from an empty name because DeleteKeyImpl treats them differently. The
    // pointer from c_str lives only as long as this object, which as a temporary argument lasts
    // until the call returns.
    explicit Narrow(LPCWSTR text) : m_null(text == nullptr) {
        if (text) m_text = WideToUtf8(text);
    }
    const char* c_str() const { return m_null ? nullptr : m_text.c_str(); }

private:
    bool m_null;
    std::string m_text;
};

}  // namespace
}  // namespace platform

using platform::Narrow;

// The narrow overloads pass names on unchanged, so they are expected in UTF-8, the form that the
// wide overloads convert to.
LSTATUS RegOpenKeyEx(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
    return platform::OpenImpl(key, subKey, access, result);
}
LSTATUS RegOpenKeyEx(HKEY key, LPCWSTR subKey, DWORD, REGSAM access, PHKEY result) {
    return platform::OpenImpl(key, Narrow(subKey).c_str(), access, result);
}

LSTATUS RegCreateKeyEx(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access, const SECURITY_ATTRIBUTES*,
                       PHKEY result, LPDWORD disposition) {
    // JoinPath would take null as the key itself, so it is refused here; an empty string still
    // goes through.
    if (subKey == nullptr) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    return platform::CreateImpl(key, subKey, access, result, disposition);
}
LSTATUS RegCreateKeyEx(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM access, const SECURITY_ATTRIBUTES*,
                       PHKEY result, LPDWORD disposition) {
    if (subKey == nullptr) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    return platform::CreateImpl(key, Narrow(subKey).c_str(), access, result, disposition);
}

LSTATUS RegCloseKey(HKEY key) {
    // Predefined keys are not in the table, so closing them does nothing and succeeds. Closing
    // another handle twice gives ERROR_INVALID_HANDLE the second time. The databases stay open
    // either way.
    if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_CLASSES_ROOT) return ERROR_SUCCESS;
    std::lock_guard lock(platform::g_handleLock);
    return platform::g_handles.erase(reinterpret_cast<ULONG_PTR>(key)) ? ERROR_SUCCESS
                                                                       : static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
}

LSTATUS RegQueryValueEx(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    platform::Value value;
    if (LSTATUS e = platform::QueryImpl(key, name, value); e != ERROR_SUCCESS) return e;
    // Set before the data is handed over, so the caller learns the type even from a size query or
    // ERROR_MORE_DATA.
    if (type) *type = value.type;
    return platform::FillData(value.data, data, dataSize);
}
LSTATUS RegQueryValueEx(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    platform::Value value;
    if (LSTATUS e = platform::QueryImpl(key, Narrow(name).c_str(), value); e != ERROR_SUCCESS) return e;
    if (type) *type = value.type;
    // Converted before the size is checked, so the caller sees the wide size: three ASCII letters
    // are 3 bytes stored and 12 bytes here with a four-byte wchar_t.
    return platform::FillData(platform::IsText(value.type) ? platform::Utf8ToWideBytes(value.data) : value.data,
                              data, dataSize);
}

LSTATUS RegSetValueEx(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
    // Null data is accepted only with size 0, which stores an empty value.
    if (data == nullptr && dataSize > 0) return static_cast<LSTATUS>(ERROR_NOACCESS);
    return platform::SetImpl(key, name, type,
                             std::string(reinterpret_cast<const char*>(data ? data : reinterpret_cast<const BYTE*>("")),
                                         dataSize));
}
LSTATUS RegSetValueEx(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD dataSize) {
    if (data == nullptr && dataSize > 0) return static_cast<LSTATUS>(ERROR_NOACCESS);
    // The type given by the caller decides on the conversion. Text written through this overload
    // can therefore be read through the narrow one, and the other way round.
    std::string bytes = platform::IsText(type) ? platform::WideBytesToUtf8(data, dataSize)
                                               : std::string(reinterpret_cast<const char*>(data), dataSize);
    return platform::SetImpl(key, Narrow(name).c_str(), type, bytes);
}

LSTATUS RegDeleteValue(HKEY key, LPCSTR name) { return platform::DeleteValueImpl(key, name); }
LSTATUS RegDeleteValue(HKEY key, LPCWSTR name) { return platform::DeleteValueImpl(key, Narrow(name).c_str()); }

LSTATUS RegDeleteKey(HKEY key, LPCSTR subKey) {
    // Null has a meaning only for RegDeleteTree. A plain delete goes on with `tree` false.
    if (subKey == nullptr) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    return platform::DeleteKeyImpl(key, subKey, false);
}
LSTATUS RegDeleteKey(HKEY key, LPCWSTR subKey) {
    if (subKey == nullptr) return static_cast<LSTATUS>(ERROR_INVALID_PARAMETER);
    return platform::DeleteKeyImpl(key, Narrow(subKey).c_str(), false);
}

// Null is passed on here, so that DeleteKeyImpl can empty the key and keep it.
LSTATUS RegDeleteTree(HKEY key, LPCSTR subKey) { return platform::DeleteKeyImpl(key, subKey, true); }
LSTATUS RegDeleteTree(HKEY key, LPCWSTR subKey) {
    return platform::DeleteKeyImpl(key, Narrow(subKey).c_str(), true);
}

LSTATUS RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPSTR keyClass,
                     LPDWORD classSize, void*) {
    std::string found;
    if (LSTATUS e = platform::EnumKeyImpl(key, index, found); e != ERROR_SUCCESS) return e;
    // RegCreateKeyEx ignores the class it is given, so an empty one is reported. This happens
    // before the name is copied and so also when the name does not fit.
    if (keyClass && classSize && *classSize > 0) keyClass[0] = '\0';
    if (classSize) *classSize = 0;
    return platform::FillName(found, name, nameSize);
}
LSTATUS RegEnumKeyEx(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD, LPWSTR keyClass,
                     LPDWORD classSize, void*) {
    std::string found;
    if (LSTATUS e = platform::EnumKeyImpl(key, index, found); e != ERROR_SUCCESS) return e;
    if (keyClass && classSize && *classSize > 0) keyClass[0] = L'\0';
    if (classSize) *classSize = 0;
    // Converted first so that the size counts wide characters and not UTF-8 bytes: "é" is two
    // bytes but one character.
    return platform::FillName(platform::Utf8ToWide(found), name, nameSize);
}

LSTATUS RegEnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPDWORD type, LPBYTE data,
                     LPDWORD dataSize) {
    platform::Value value;
    if (LSTATUS e = platform::EnumValueImpl(key, index, value); e != ERROR_SUCCESS) return e;
    // The name comes first: if it does not fit, type and data are left untouched. If only the data
    // does not fit, the name and its size have already been written.
    if (LSTATUS e = platform::FillName(value.name, name, nameSize); e != ERROR_SUCCESS) return e;
    if (type) *type = value.type;
    return platform::FillData(value.data, data, dataSize);
}
LSTATUS RegEnumValue(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD, LPDWORD type, LPBYTE data,
                     LPDWORD dataSize) {
    platform::Value value;
    if (LSTATUS e = platform::EnumValueImpl(key, index, value); e != ERROR_SUCCESS) return e;
    // The size of the name is counted in wide characters here, while that of the data below is in
    // bytes.
    if (LSTATUS e = platform::FillName(platform::Utf8ToWide(value.name), name, nameSize); e != ERROR_SUCCESS)
        return e;
    if (type) *type = value.type;
    return platform::FillData(platform::IsText(value.type) ? platform::Utf8ToWideBytes(value.data) : value.data,
                              data, dataSize);
}
