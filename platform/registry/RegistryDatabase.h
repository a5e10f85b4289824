// One registry hive in an SQLite file. Every operation is one transaction; writes take
// the write lock at their start, so concurrent writers in other processes wait for each
// other (up to the busy time-out) instead of failing. Key paths are the key names joined
// by "\", without a leading or trailing one; "" is the hive's root, which always exists.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/WinTypes.h"

namespace platform {

class RegistryDatabase {
public:
    struct Value {
        std::string name;
        DWORD type = 0;
        std::string data;
    };

    // Opens (and, when writable, creates with mode 0600) the file. Null with `error` set
    // when it cannot be opened.
    static std::unique_ptr<RegistryDatabase> Open(const std::filesystem::path& file, bool writable, DWORD& error);
    ~RegistryDatabase();
    RegistryDatabase(const RegistryDatabase&) = delete;
    RegistryDatabase& operator=(const RegistryDatabase&) = delete;

    bool Writable() const { return m_writable; }

    // ERROR_SUCCESS when the key exists, ERROR_FILE_NOT_FOUND when not, or a store error.
    DWORD KeyExists(const std::string& path);
    // Creates the key and its missing parents; `created` tells whether the key was new.
    DWORD CreateKey(const std::string& path, bool& created);
    // Deletes the key with its values; with `tree` also everything below it, otherwise
    // ERROR_ACCESS_DENIED while it has sub-keys. With `keepKey` only what it holds goes.
    DWORD DeleteKey(const std::string& path, bool tree, bool keepKey = false);

    // ERROR_KEY_DELETED when the key is gone, ERROR_FILE_NOT_FOUND when the value is.
    DWORD QueryValue(const std::string& path, const std::string& name, Value& value);
    DWORD SetValue(const std::string& path, const std::string& name, DWORD type, const std::string& data);
    DWORD DeleteValue(const std::string& path, const std::string& name);
    // Sub-key names in name order ignoring case; values in the order first written.
    DWORD ListSubKeys(const std::string& path, std::vector<std::string>& names);
    DWORD ListValues(const std::string& path, std::vector<Value>& values);
    // One entry of those lists; ERROR_NO_MORE_ITEMS past the end.
    DWORD SubKeyAt(const std::string& path, DWORD index, std::string& name);
    DWORD ValueAt(const std::string& path, DWORD index, Value& value);

private:
    RegistryDatabase(sqlite3* db, bool writable, bool hasSchema);
    class Transaction;
    class Statement;

    bool Exists(const std::string& path);

    std::mutex m_lock;
    sqlite3* m_db;  // opened before the constructor; every use after under m_lock
    // Set by the constructor, constant after.
    bool m_writable;
    bool m_hasSchema;
};

}  // namespace platform
