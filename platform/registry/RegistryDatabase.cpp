/*
 * Stores one registry hive in an SQLite file, as a table of key paths and a table of typed values
 * tied to them by path text. Open prepares the connection and hands it to a RegistryDatabase,
 * which closes it when destroyed. The methods that look up or change keys and values hold m_lock
 * while they work, because they share that one connection and SQLite transactions belong to the
 * connection. Writers check and change inside one Transaction, so an early return rolls everything
 * back. The root is the empty path: it has no row of its own and counts as existing.
 */
#include "platform/registry/RegistryDatabase.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/kernel/HResult.h"

namespace platform {

namespace {

constexpr int kBusyTimeoutMs = 30000;

// Waits for a lock another connection holds: short naps, since registry transactions are
// short, up to about the busy time-out. SQLite's own handler backs off to 100 ms naps,
// which leaves the file idle most of the time when several processes write.
int OnBusy(void*, int attempt) {
    // The first 200 attempts nap 1 ms and later ones 5 ms, so the time already waited follows from
    // the attempt number alone. Attempt 6160 gives 200 + 5960 * 5 = 30000, which reaches the
    // limit; returning 0 there makes SQLite report SQLITE_BUSY to the caller.
    const int napMs = attempt < 200 ? 1 : 5;
    const long waitedMs = attempt < 200 ? attempt : 200 + (attempt - 200) * 5L;
    if (waitedMs >= kBusyTimeoutMs) return 0;
    sqlite3_sleep(napMs);
    return 1;
}

// NOCASE on the columns makes every comparison and uniqueness check on them ignore ASCII case. No
// foreign key links vals to keys, so code that removes a key must remove its values too. The
// growing id records the order in which values were first written.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    "  path TEXT PRIMARY KEY COLLATE NOCASE,"
    "  parent TEXT NOT NULL COLLATE NOCASE,"
    "  name TEXT NOT NULL COLLATE NOCASE) WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS keys_by_parent ON keys(parent);"
    "CREATE TABLE IF NOT EXISTS vals("
    "  id INTEGER PRIMARY KEY,"
    "  key TEXT NOT NULL COLLATE NOCASE,"
    "  name TEXT NOT NULL COLLATE NOCASE,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  UNIQUE(key, name));";

// Parent path and last name of a key path ("" has neither).
std::string ParentOf(const std::string& path) {
    // "Software\Classes" gives "Software", and "Software" gives "", so top-level keys have the
    // root's empty path as their parent.
    const auto pos = path.rfind('\\');
    return pos == std::string::npos ? std::string() : path.substr(0, pos);
}
std::string NameOf(const std::string& path) {
    const auto pos = path.rfind('\\');
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

}  // namespace

// A prepared statement, finalized when it goes.
class RegistryDatabase::Statement {
public:
    // A failed prepare or bind is remembered in m_ok: later binds do nothing and Step returns
    // SQLITE_ERROR. Callers can therefore chain binds and check only the result of Step.
    Statement(sqlite3* db, const char* sql) { m_ok = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) == SQLITE_OK; }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return m_ok; }
    Statement& Bind(int index, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the text. CreateKey depends on this, as it binds
        // temporary strings that are gone before Step runs. Parameter indexes start at 1.
        if (m_ok) m_ok = sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) == SQLITE_OK;
        return *this;
    }
    Statement& BindBlob(int index, const std::string& bytes) {
        // A zero-length blob must still be a blob, not NULL.
        if (m_ok) m_ok = sqlite3_bind_blob(m_stmt, index, bytes.empty() ? "" : bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT) == SQLITE_OK;
        return *this;
    }
    Statement& Bind(int index, sqlite3_int64 number) {
        if (m_ok) m_ok = sqlite3_bind_int64(m_stmt, index, number) == SQLITE_OK;
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step() { return m_ok ? sqlite3_step(m_stmt) : SQLITE_ERROR; }
    std::string Text(int column) const {
        // Reads through the blob interface with an explicit length, so zero bytes inside the data
        // survive. The copy is needed because SQLite's pointer is good only until the statement
        // moves on or is finalized. A null pointer, which SQLite also returns for a zero-length
        // blob, becomes an empty string.
        const auto* p = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(m_stmt, column))) : std::string();
    }
    sqlite3_int64 Int(int column) const { return sqlite3_column_int64(m_stmt, column); }

private:
    sqlite3_stmt* m_stmt = nullptr;
    bool m_ok = false;
};

// BEGIN (IMMEDIATE for writers) ... COMMIT; rolled back unless committed.
class RegistryDatabase::Transaction {
public:
    Transaction(sqlite3* db, bool write) : m_db(db) {
        // BEGIN IMMEDIATE takes the write lock at once, so whatever a writer checks first still
        // holds when it writes. Plain BEGIN takes no lock until the first read.
        m_open = sqlite3_exec(db, write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~Transaction() {
        // Statements declared after the transaction are destroyed before it, so they are already
        // finalized when this rollback runs.
        if (m_open) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool Open() const { return m_open; }
    bool Commit() {
        if (!m_open) return false;
        // Cleared before the attempt so that the destructor does not roll back a second time.
        m_open = false;
        if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
        // A COMMIT that fails can leave the transaction open, and the next BEGIN on this
        // connection would then fail.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }

private:
    sqlite3* m_db;
    // True from a successful BEGIN until Commit is called; while it is true the destructor owes a
    // rollback.
    bool m_open;
};

std::unique_ptr<RegistryDatabase> RegistryDatabase::Open(const std::filesystem::path& file, bool writable,
                                                         DWORD& error) {
    error = ERROR_SUCCESS;
    if (writable) {
        // Create the file ourselves so that it is private from its first byte; SQLite gives
        // its journal files the same mode.
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            error = ERROR_CANTOPEN;
            return nullptr;
        }
        ::close(fd);
    }
    sqlite3* db = nullptr;
    // NOMUTEX turns off SQLite's own locking of the connection, which leaves m_lock as the only
    // thing keeping threads apart on it.
    const int flags = (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it must still be closed;
        // closing a null handle does nothing.
        sqlite3_close(db);
        error = ERROR_CANTOPEN;
        return nullptr;
    }
    sqlite3_busy_handler(db, OnBusy, nullptr);
    // Stays true for a writable file, because Open fails if the tables can't be created. That is
    // why the writing methods test m_writable and not m_hasSchema.
    bool hasSchema = true;
    if (writable) {
        // Switching a new file to WAL takes an exclusive lock. Two processes doing it at once
        // can each hold the shared lock the other waits for; SQLite answers busy at once then,
        // without the busy handler, so the switch is retried here on the same schedule.
        int result = SQLITE_BUSY;
        for (int attempt = 0; result == SQLITE_BUSY; ++attempt) {
            result = sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
            if (result == SQLITE_BUSY && !OnBusy(nullptr, attempt)) break;
        }
        bool ok = result == SQLITE_OK;
        if (ok) {
            // One transaction covers both tables and the index, so another process can't see a
            // half-made schema. The block ends the transaction before sqlite3_close below, as a
            // rollback needs an open connection.
            Transaction tx(db, true);
            ok = tx.Open() && sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK && tx.Commit();
        }
        if (!ok) {
            sqlite3_close(db);
            error = ERROR_CANTOPEN;
            return nullptr;
        }
    } else {
        // A read-only file without our tables is an empty hive.
        Statement st(db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('keys','vals')");
        // Both tables must be there: a file with only one counts 1 and is treated as empty. This
        // is decided once, so tables added later are noticed only when the file is opened again.
        hasSchema = st.Step() == SQLITE_ROW && st.Int(0) == 2;
    }
    return std::unique_ptr<RegistryDatabase>(new RegistryDatabase(db, writable, hasSchema));
}

RegistryDatabase::RegistryDatabase(sqlite3* db, bool writable, bool hasSchema)
    : m_db(db), m_writable(writable), m_hasSchema(hasSchema) {}

RegistryDatabase::~RegistryDatabase() { sqlite3_close(m_db); }

// Takes neither m_lock nor a transaction; callers hold the lock, and those about to write call it
// inside their transaction so that the answer stays true.
bool RegistryDatabase::Exists(const std::string& path) {
    if (path.empty()) return true;
    if (!m_hasSchema) return false;
    Statement st(m_db, "SELECT 1 FROM keys WHERE path = ?1");
    st.Bind(1, path);
    return st.Step() == SQLITE_ROW;
}

DWORD RegistryDatabase::KeyExists(const std::string& path) {
    std::lock_guard lock(m_lock);
    if (path.empty()) return ERROR_SUCCESS;
    // The root was answered above, so in a hive without tables any other path is missing.
    if (!m_hasSchema) return ERROR_FILE_NOT_FOUND;
    Transaction tx(m_db, false);
    if (!tx.Open()) return ERROR_CANTREAD;
    return Exists(path) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

DWORD RegistryDatabase::CreateKey(const std::string& path, bool& created) {
    created = false;
    std::lock_guard lock(m_lock);
    if (!m_writable) return ERROR_ACCESS_DENIED;
    Transaction tx(m_db, true);
    if (!tx.Open()) return ERROR_CANTWRITE;
    // Walk down from the root, adding every missing key.
    size_t pos = 0;
    // For "Software\Classes" the first round finds the separator at 8 and handles "Software"; the
    // next starts at 9, finds none and handles the whole path. Parents are thus added before their
    // children. An empty path skips the loop and succeeds with nothing created.
    while (pos <= path.size() && !path.empty()) {
        const size_t end = path.find('\\', pos);
        const std::string prefix = path.substr(0, end);
        if (!Exists(prefix)) {
            Statement st(m_db, "INSERT INTO keys(path, parent, name) VALUES(?1, ?2, ?3)");
            st.Bind(1, prefix).Bind(2, ParentOf(prefix)).Bind(3, NameOf(prefix));
            if (st.Step() != SQLITE_DONE) return ERROR_CANTWRITE;
            // Only the last key of the path counts: adding missing parents alone does not set
            // created.
            if (end == std::string::npos) created = true;
        }
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    if (!tx.Commit()) {
        // The loop may already have set this, but the new rows were just rolled back.
        created = false;
        return ERROR_CANTWRITE;
    }
    return ERROR_SUCCESS;
}

DWORD RegistryDatabase::DeleteKey(const std::string& path, bool tree, bool keepKey) {
    std::lock_guard lock(m_lock);
    // A read-only hive still tells a protected key from a missing one.
    if (!m_writable) return Exists(path) ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    // The root can be emptied but not deleted.
    if (path.empty() && !keepKey) return ERROR_ACCESS_DENIED;
    Transaction tx(m_db, true);
    if (!tx.Open()) return ERROR_CANTWRITE;
    // With keepKey the path is the caller's own key, so its absence means it was deleted;
    // otherwise it is a key being looked up and is simply not found.
    if (!Exists(path)) return keepKey ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
    if (!tree) {
        Statement st(m_db, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
        st.Bind(1, path);
        if (st.Step() == SQLITE_ROW) return ERROR_ACCESS_DENIED;
    }
    // Everything strictly below `path` (all of the hive below the root).
    const std::string below = path.empty() ? std::string() : path + "\\";
    const sqlite3_int64 belowLength = static_cast<sqlite3_int64>(below.size());
    Statement keys(m_db, "DELETE FROM keys WHERE length(path) > ?2 AND substr(path, 1, ?2) = ?1 COLLATE NOCASE");
    keys.Bind(1, below).Bind(2, belowLength);
    Statement vals(m_db, "DELETE FROM vals WHERE length(key) > ?2 AND substr(key, 1, ?2) = ?1 COLLATE NOCASE");
    vals.Bind(1, below).Bind(2, belowLength);
    // The key's own values need a separate statement, since the two above only look at longer
    // paths. They go even when keepKey leaves the key itself in place; for the root they are the
    // values stored under the empty path.
    Statement ownVals(m_db, "DELETE FROM vals WHERE key = ?1");
    ownVals.Bind(1, path);
    // The first failure skips the remaining deletes, and the return rolls back those already done.
    if (keys.Step() != SQLITE_DONE || vals.Step() != SQLITE_DONE || ownVals.Step() != SQLITE_DONE)
        return ERROR_CANTWRITE;
    if (!keepKey) {
        Statement self(m_db, "DELETE FROM keys WHERE path = ?1");
        self.Bind(1, path);
        if (self.Step() != SQLITE_DONE) return ERROR_CANTWRITE;
    }
    return tx.Commit() ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

DWORD RegistryDatabase::QueryValue(const std::string& path, const std::string& name, Value& value) {
    std::lock_guard lock(m_lock);
    // Without tables the root still exists but has no values, while any other key can't exist.
    if (!m_hasSchema) return path.empty() ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    // The key check and the value lookup share one read transaction, so both see the same state of
    // the file even if another process writes in between.
    Transaction tx(m_db, false);
    if (!tx.Open()) return ERROR_CANTREAD;
    if (!Exists(path)) return ERROR_KEY_DELETED;
    Statement st(m_db, "SELECT name, type, data FROM vals WHERE key = ?1 AND name = ?2");
    st.Bind(1, path).Bind(2, name);
    const int rc = st.Step();
    if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    if (rc != SQLITE_ROW) return ERROR_CANTREAD;
    // Returns the stored spelling, which may differ in case from the name asked for.
    value.name = st.Text(0);
    value.type = static_cast<DWORD>(st.Int(1));
    value.data = st.Text(2);
    return ERROR_SUCCESS;
}

DWORD RegistryDatabase::SetValue(const std::string& path, const std::string& name, DWORD type,
                                 const std::string& data) {
    std::lock_guard lock(m_lock);
    if (!m_writable) return ERROR_ACCESS_DENIED;
    Transaction tx(m_db, true);
    if (!tx.Open()) return ERROR_CANTWRITE;
    if (!Exists(path)) return ERROR_KEY_DELETED;
    // Overwriting a value replaces only its type and data. The row keeps its id and the spelling
    // of its name, so the value holds its place in the enumeration, whereas deleting and setting
    // it again moves it to the end.
    Statement st(m_db,
                 "INSERT INTO vals(key, name, type, data) VALUES(?1, ?2, ?3, ?4) "
                 "ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data");
    st.Bind(1, path).Bind(2, name).Bind(3, static_cast<sqlite3_int64>(type)).BindBlob(4, data);
    if (st.Step() != SQLITE_DONE) return ERROR_CANTWRITE;
    return tx.Commit() ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

DWORD RegistryDatabase::DeleteValue(const std::string& path, const std::string& name) {
    std::lock_guard lock(m_lock);
    if (!m_writable) {
        // Nothing may change here; tell a missing value from a protected one.
        if (!m_hasSchema) return ERROR_FILE_NOT_FOUND;
        Transaction tx(m_db, false);
        Statement st(m_db, "SELECT 1 FROM vals WHERE key = ?1 AND name = ?2");
        st.Bind(1, path).Bind(2, name);
        return st.Step() == SQLITE_ROW ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
    }
    Transaction tx(m_db, true);
    if (!tx.Open()) return ERROR_CANTWRITE;
    if (!Exists(path)) return ERROR_KEY_DELETED;
    Statement st(m_db, "DELETE FROM vals WHERE key = ?1 AND name = ?2");
    st.Bind(1, path).Bind(2, name);
    if (st.Step() != SQLITE_DONE) return ERROR_CANTWRITE;
    // The DELETE also succeeds when it matches no row, so the count of changed rows is what
    // reveals a missing value.
    if (sqlite3_changes(m_db) == 0) return ERROR_FILE_NOT_FOUND;
    return tx.Commit() ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

DWORD RegistryDatabase::ListSubKeys(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    std::lock_guard lock(m_lock);
    if (!m_hasSchema) return path.empty() ? ERROR_SUCCESS : ERROR_KEY_DELETED;
    Transaction tx(m_db, false);
    if (!tx.Open()) return ERROR_CANTREAD;
    if (!Exists(path)) return ERROR_KEY_DELETED;
    // The root's path and a top-level key's parent are both empty, so a row with an empty path
    // would list the root as its own child; the path test rules that out.
    Statement st(m_db, "SELECT name FROM keys WHERE parent = ?1 AND path <> '' ORDER BY name COLLATE NOCASE");
    st.Bind(1, path);
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) names.push_back(st.Text(0));
    // On a read error, names keeps the rows read so far.
    return rc == SQLITE_DONE ? ERROR_SUCCESS : ERROR_CANTREAD;
}

DWORD RegistryDatabase::ListValues(const std::string& path, std::vector<Value>& values) {
    values.clear();
    std::lock_guard lock(m_lock);
    if (!m_hasSchema) return path.empty() ? ERROR_SUCCESS : ERROR_KEY_DELETED;
    Transaction tx(m_db, false);
    if (!tx.Open()) return ERROR_CANTREAD;
    if (!Exists(path)) return ERROR_KEY_DELETED;
    // The id order is the order of first writing, and ValueAt uses it too, so positions agree
    // between the two.
    Statement st(m_db, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id");
    st.Bind(1, path);
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) values.push_back({st.Text(0), static_cast<DWORD>(st.Int(1)), st.Text(2)});
    return rc == SQLITE_DONE ? ERROR_SUCCESS : ERROR_CANTREAD;
}

DWORD RegistryDatabase::SubKeyAt(const std::string& path, DWORD index, std::string& name) {
    std::lock_guard lock(m_lock);
    if (!m_hasSchema) return path.empty() ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED;
    Transaction tx(m_db, false);
    if (!tx.Open()) return ERROR_CANTREAD;
    if (!Exists(path)) return ERROR_KEY_DELETED;
    // The index counts rows in the same order as ListSubKeys. Each call is its own transaction, so
    // changes between calls shift positions: with A, B and C, deleting A after reading index 0
    // makes index 1 return C and skips B.
    Statement st(m_db, "SELECT name FROM keys WHERE parent = ?1 AND path <> '' ORDER BY name COLLATE NOCASE "
                       "LIMIT 1 OFFSET ?2");
    st.Bind(1, path).Bind(2, static_cast<sqlite3_int64>(index));
    const int rc = st.Step();
    // An index at or past the number of sub-keys yields no row, which marks the end of the
    // enumeration.
    if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW) return ERROR_CANTREAD;
    name = st.Text(0);
    return ERROR_SUCCESS;
}

DWORD RegistryDatabase::ValueAt(const std::string& path, DWORD index, Value& value) {
    std::lock_guard lock(m_lock);
    if (!m_hasSchema) return path.empty() ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED;
    Transaction tx(m_db, false);
    if (!tx.Open()) return ERROR_CANTREAD;
    if (!Exists(path)) return ERROR_KEY_DELETED;
    Statement st(m_db, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2");
    st.Bind(1, path).Bind(2, static_cast<sqlite3_int64>(index));
    const int rc = st.Step();
    if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW) return ERROR_CANTREAD;
    // Assigned only after a row was read, so value is left untouched when the call fails or the
    // enumeration ends.
    value = {st.Text(0), static_cast<DWORD>(st.Int(1)), st.Text(2)};
    return ERROR_SUCCESS;
}

}  // namespace platform
