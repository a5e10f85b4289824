/*
 * Keeps accounts, their documents, tracks, tools and purchases in one SQLite database behind a
 * single connection. Each public method takes m_lock for its whole run, because the change count,
 * the last row id and the open transaction belong to the connection and would mix between threads.
 * Writes that touch several tables run in a Transaction, which rolls back when an exception leaves
 * the method. Documents are charged to a usage counter for the account inside the same
 * transaction, so a quota refusal also undoes the rows already written.
 */
#include "service/Storage.h"

#include <ctime>

#include "service/SqlStatement.h"

namespace service {
namespace {

// Run at each opening. IF NOT EXISTS leaves a table that is already there untouched, so editing a
// column here does not change existing databases. The UNIQUE and PRIMARY KEY constraints are more
// than checks: the ON CONFLICT clauses in the methods below name them and fail to prepare without
// them.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
  id INTEGER PRIMARY KEY,
  user_name TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  first_name TEXT NOT NULL, last_name TEXT NOT NULL, email TEXT NOT NULL, title TEXT NOT NULL,
  address TEXT NOT NULL, city TEXT NOT NULL, country TEXT NOT NULL, postcode TEXT NOT NULL,
  phone TEXT NOT NULL, company TEXT NOT NULL, messenger TEXT NOT NULL,
  virtual_accessory INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS authors (
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL UNIQUE REFERENCES accounts(id));
CREATE TABLE IF NOT EXISTS program_events (
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  program TEXT NOT NULL,
  event TEXT NOT NULL CHECK (event IN ('start', 'finish')),
  at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS tracks_documents (
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  method TEXT NOT NULL,
  document TEXT NOT NULL,
  answer TEXT NOT NULL,
  received_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS tracks (
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  tag_hash TEXT NOT NULL,
  client_id TEXT NOT NULL, artist TEXT NOT NULL, album TEXT NOT NULL, year TEXT NOT NULL, name TEXT NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (account_id, tag_hash));
CREATE TABLE IF NOT EXISTS user_tools (
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  tag_hash TEXT NOT NULL,
  added_at INTEGER NOT NULL,
  PRIMARY KEY (account_id, tag_hash));
CREATE TABLE IF NOT EXISTS purchases (
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  tag_hash TEXT NOT NULL,
  PRIMARY KEY (account_id, tag_hash));
CREATE TABLE IF NOT EXISTS didi_documents (
  id INTEGER PRIMARY KEY,
  author_id INTEGER NOT NULL REFERENCES authors(id),
  name TEXT NOT NULL,
  document TEXT NOT NULL,
  revision INTEGER NOT NULL,
  saved_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS track_maps (
  tag_hash TEXT NOT NULL,
  didi_id INTEGER NOT NULL REFERENCES didi_documents(id),
  PRIMARY KEY (tag_hash, didi_id));
CREATE TABLE IF NOT EXISTS page_keys (
  account_id INTEGER PRIMARY KEY REFERENCES accounts(id),
  key_hash TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS account_usage (
  account_id INTEGER PRIMARY KEY REFERENCES accounts(id),
  documents INTEGER NOT NULL,
  bytes INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS tracks_documents_account ON tracks_documents(account_id);
CREATE INDEX IF NOT EXISTS didi_documents_author ON didi_documents(author_id);
PRAGMA user_version = 1;
)sql";

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// Reads by position, so the indexes must follow the column order of kAccountColumns. The statement
// must be standing on a row.
AccountRecord ReadAccount(SqlStatement& s) {
    return AccountRecord{s.Int(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4), s.Int(5) != 0};
}

// Gives the account the track as a tool; one it has already stays as it is.
void AddUserTool(sqlite3* db, int64_t accountId, std::string_view tagHash, int64_t now) {
    SqlStatement(db, "INSERT INTO user_tools (account_id, tag_hash, added_at) VALUES (?1, ?2, ?3) "
                     "ON CONFLICT (account_id, tag_hash) DO NOTHING")
        .Bind(1, accountId)
        .Bind(2, tagHash)
        .Bind(3, now)
        .Run();
}

// Shared by both FindAccount methods; the trailing space lets them append their WHERE clause.
constexpr const char* kAccountColumns = "SELECT id, user_name, password_hash, email, messenger, virtual_accessory FROM accounts ";

// Counts what the account keeps into account_usage, from its documents the first time
// only (accounts made before the counter); later writes add to the counter.
void EnsureUsage(sqlite3* db, int64_t accountId) {
    // Casting to BLOB makes length count bytes instead of characters, to agree with the size()
    // values that are charged later: "é" is one character but two bytes in UTF-8. SUM over no rows
    // is NULL, which the NOT NULL column would refuse, hence COALESCE. Once the account has its
    // row, the final WHERE makes the whole statement insert nothing.
    SqlStatement(db,
                 "INSERT INTO account_usage (account_id, documents, bytes) SELECT ?1, "
                 "(SELECT COUNT(*) FROM tracks_documents WHERE account_id = ?1) + "
                 "(SELECT COUNT(*) FROM didi_documents d JOIN authors au ON au.id = d.author_id "
                 "  WHERE au.account_id = ?1), "
                 "(SELECT COALESCE(SUM(length(CAST(document AS BLOB)) + length(CAST(answer AS BLOB))), 0) "
                 "  FROM tracks_documents WHERE account_id = ?1) + "
                 "(SELECT COALESCE(SUM(length(CAST(d.document AS BLOB))), 0) FROM didi_documents d "
                 "  JOIN authors au ON au.id = d.author_id WHERE au.account_id = ?1) "
                 "WHERE NOT EXISTS (SELECT 1 FROM account_usage WHERE account_id = ?1)")
        .Bind(1, accountId)
        .Run();
}

// Adds to the account's usage; throws StorageQuotaExceeded when a growth passes the quota.
void Charge(sqlite3* db, int64_t accountId, int64_t documents, int64_t bytes, const StorageQuota& quota) {
    // Makes sure there is a row for the UPDATE to change. A caller that inserts a document before
    // charging must call EnsureUsage ahead of that insert. Otherwise, for an account without a
    // counter, the new document is counted twice: with 3 old documents the count finds 4 and the
    // charge makes it 5.
    EnsureUsage(db, accountId);
    SqlStatement(db, "UPDATE account_usage SET documents = documents + ?2, bytes = bytes + ?3 WHERE account_id = ?1")
        .Bind(1, accountId)
        .Bind(2, documents)
        .Bind(3, bytes)
        .Run();
    // The limits are tested on the totals after the update, so a refusal relies on the caller's
    // transaction to take the update back.
    SqlStatement s(db, "SELECT documents, bytes FROM account_usage WHERE account_id = ?1");
    s.Bind(1, accountId);
    if (!s.Step()) throw std::runtime_error("account usage missing after update");
    // Only a quantity that grows is tested, so an account already over its quota can still save a
    // smaller document. Reaching the limit is allowed: with maxDocuments at 100 the 100th document
    // passes and the 101st throws.
    if (documents > 0 && s.Int(0) > quota.maxDocuments)
        throw StorageQuotaExceeded("This account keeps the most documents it may (" +
                                   std::to_string(quota.maxDocuments) + ")");
    if (bytes > 0 && s.Int(1) > quota.maxBytes)
        throw StorageQuotaExceeded("This account's documents would take more than its " +
                                   std::to_string(quota.maxBytes) + " bytes");
}

// Scope guard for a write transaction: unless Commit succeeded, the destructor rolls back. It must
// be created after m_lock is taken, so that the rollback happens before the lock is released, and
// it cannot be nested, since SQLite refuses a BEGIN inside a transaction.
class Transaction {
public:
    // IMMEDIATE takes the write lock at the start. A plain BEGIN would take it at the first write,
    // where it could fail as busy after the method has already read.
    explicit Transaction(sqlite3* db) : m_db(db) { SqlExec(db, "BEGIN IMMEDIATE"); }
    ~Transaction() {
        // Calls sqlite3_exec directly because SqlExec throws, and a throw from a destructor during
        // unwinding would end the program.
        if (!m_done) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void Commit() {
        SqlExec(m_db, "COMMIT");
        // Set only after COMMIT went through, so a failed commit is still rolled back.
        m_done = true;
    }

private:
    sqlite3* m_db;
    bool m_done = false;
};

}  // namespace

Storage::Storage(const std::filesystem::path& file, StorageQuota quota) : m_quota(quota) {
    if (sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite usually gives a handle even when opening fails. Its message is copied before the
        // handle is closed, and the handle is null only when memory ran out.
        const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
        sqlite3_close(m_db);
        throw std::runtime_error("cannot open " + file.string() + ": " + message);
    }
    // Waits up to 5000 ms for a lock held by another connection before a statement fails as busy.
    sqlite3_busy_timeout(m_db, 5000);
    // Password hashes live here: owner only (the journal files take the same mode).
    std::error_code ec;
    // Comes before the switch to WAL below, because the journal files copy the mode of the
    // database file when they are created.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    // A constructor that throws never reaches the destructor, so the handle is closed here.
    try {
        // Foreign keys are off by default and set per connection, so the REFERENCES clauses would
        // not be enforced without this. With WAL, synchronous=NORMAL keeps the database consistent
        // after a power loss but may lose the latest commits.
        SqlExec(m_db, "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL;");
        SqlExec(m_db, kSchema);
    } catch (...) {
        sqlite3_close(m_db);
        throw;
    }
}

// Statements are local to the methods and finalized when those return, so none is left to keep the
// connection from closing.
Storage::~Storage() { sqlite3_close(m_db); }

// Returns false when the user name is taken; other failures throw. Names are compared byte for
// byte, so "Ann" and "ann" are two accounts.
bool Storage::CreateAccount(const NewAccount& a) {
    std::lock_guard lock(m_lock);
    // The account, its page key and its usage counter come to be together or not at all.
    Transaction transaction(m_db);
    SqlStatement s(m_db,
                   "INSERT INTO accounts (user_name, password_hash, first_name, last_name, email, title, address, "
                   "city, country, postcode, phone, company, messenger, virtual_accessory, created_at) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15) "
                   "ON CONFLICT (user_name) DO NOTHING");
    s.Bind(1, a.userName).Bind(2, a.passwordHash).Bind(3, a.firstName).Bind(4, a.lastName).Bind(5, a.email);
    s.Bind(6, a.title).Bind(7, a.address).Bind(8, a.city).Bind(9, a.country).Bind(10, a.postcode);
    s.Bind(11, a.phone).Bind(12, a.company).Bind(13, a.messenger).Bind(14, a.virtualAccessory ? 1 : 0);
    s.Bind(15, Now());
    s.Run();
    // DO NOTHING reports no error on a taken name, only zero changed rows. Returning here rolls
    // back a transaction that wrote nothing.
    if (sqlite3_changes(m_db) != 1) return false;
    // id is an INTEGER PRIMARY KEY and therefore the row id itself.
    const int64_t id = sqlite3_last_insert_rowid(m_db);
    // Without a key no row is written, and PageKey gives nullopt until SetPageKey is called.
    if (!a.pageKey.empty())
        SqlStatement(m_db, "INSERT INTO page_keys (account_id, key_hash) VALUES (?1, ?2)").Bind(1, id).Bind(2, a.pageKey).Run();
    // Starting the counter at zero means EnsureUsage never has to count this account's documents.
    SqlStatement(m_db, "INSERT INTO account_usage (account_id, documents, bytes) VALUES (?1, 0, 0)").Bind(1, id).Run();
    transaction.Commit();
    return true;
}

std::optional<AccountRecord> Storage::FindAccount(std::string_view userName) {
    std::lock_guard lock(m_lock);
    SqlStatement s(m_db, std::string(kAccountColumns) + "WHERE user_name = ?1");
    s.Bind(1, userName);
    if (!s.Step()) return std::nullopt;
    return ReadAccount(s);
}

std::optional<AccountRecord> Storage::FindAccount(int64_t id) {
    std::lock_guard lock(m_lock);
    SqlStatement s(m_db, std::string(kAccountColumns) + "WHERE id = ?1");
    s.Bind(1, id);
    if (!s.Step()) return std::nullopt;
    return ReadAccount(s);
}

// An unknown account id changes no row and raises no error.
void Storage::SetPasswordHash(int64_t accountId, std::string_view hash) {
    std::lock_guard lock(m_lock);
    SqlStatement(m_db, "UPDATE accounts SET password_hash = ?2 WHERE id = ?1").Bind(1, accountId).Bind(2, hash).Run();
}

void Storage::SetPageKey(int64_t accountId, std::string_view hash) {
    std::lock_guard lock(m_lock);
    // The first call inserts the key and later ones replace it, so an account has one key at most.
    SqlStatement(m_db, "INSERT INTO page_keys (account_id, key_hash) VALUES (?1, ?2) "
                       "ON CONFLICT (account_id) DO UPDATE SET key_hash = excluded.key_hash")
        .Bind(1, accountId)
        .Bind(2, hash)
        .Run();
}

std::optional<std::string> Storage::PageKey(int64_t accountId) {
    std::lock_guard lock(m_lock);
    SqlStatement s(m_db, "SELECT key_hash FROM page_keys WHERE account_id = ?1");
    s.Bind(1, accountId);
    if (!s.Step()) return std::nullopt;
    return s.Text(0);
}

bool Storage::SetVirtualAccessory(std::string_view userName, bool value) {
    std::lock_guard lock(m_lock);
    SqlStatement(m_db, "UPDATE accounts SET virtual_accessory = ?2 WHERE user_name = ?1")
        .Bind(1, userName)
        .Bind(2, value ? 1 : 0)
        .Run();
    // SQLite counts a matched row even when the value stays the same, so false means that no such
    // user exists.
    return sqlite3_changes(m_db) == 1;
}

// Gives the account's author id, creating the author on first use. The id is selected afterwards
// because an insert skipped by DO NOTHING does not set the last row id. ExistingAuthor does the
// same lookup without creating anything.
int64_t Storage::AuthorFor(int64_t accountId) {
    std::lock_guard lock(m_lock);
    SqlStatement(m_db, "INSERT INTO authors (account_id) VALUES (?1) ON CONFLICT (account_id) DO NOTHING")
        .Bind(1, accountId)
        .Run();
    SqlStatement s(m_db, "SELECT id FROM authors WHERE account_id = ?1");
    s.Bind(1, accountId);
    if (!s.Step()) throw std::runtime_error("author missing after insert");
    return s.Int(0);
}

std::optional<int64_t> Storage::ExistingAuthor(int64_t accountId) {
    std::lock_guard lock(m_lock);
    SqlStatement s(m_db, "SELECT id FROM authors WHERE account_id = ?1");
    s.Bind(1, accountId);
    if (!s.Step()) return std::nullopt;
    return s.Int(0);
}

// The event must be 'start' or 'finish' and the account must exist; otherwise a table constraint
// fails and Run throws.
void Storage::AddProgramEvent(int64_t accountId, std::string_view program, std::string_view event) {
    std::lock_guard lock(m_lock);
    SqlStatement(m_db, "INSERT INTO program_events (account_id, program, event, at) VALUES (?1, ?2, ?3, ?4)")
        .Bind(1, accountId)
        .Bind(2, program)
        .Bind(3, event)
        .Bind(4, Now())
        .Run();
}

std::vector<ProgramEvent> Storage::ProgramEvents(int64_t accountId) {
    std::lock_guard lock(m_lock);
    // Ordered by id because the time is kept in whole seconds, and a start and a finish may share
    // one.
    SqlStatement s(m_db, "SELECT program, event FROM program_events WHERE account_id = ?1 ORDER BY id");
    s.Bind(1, accountId);
    std::vector<ProgramEvent> events;
    while (s.Step()) events.push_back({s.Text(0), s.Text(1)});
    return events;
}

// Stores the document with its answer and applies its entries in order, as one unit: a refused
// entry or a passed quota also removes the document and the entries before it. When two entries
// update the same tag hash, the later one wins.
void Storage::ApplyTracksDocument(int64_t accountId, std::string_view method, std::string_view text,
                                  std::string_view answer, const std::vector<TrackEntry>& tracks) {
    std::lock_guard lock(m_lock);
    Transaction transaction(m_db);
    EnsureUsage(m_db, accountId);  // counted before this document joins
    const int64_t now = Now();
    SqlStatement(m_db, "INSERT INTO tracks_documents (account_id, method, document, answer, received_at) "
                       "VALUES (?1, ?2, ?3, ?4, ?5)")
        .Bind(1, accountId)
        .Bind(2, method)
        .Bind(3, text)
        .Bind(4, answer)
        .Bind(5, now)
        .Run();
    // Document and answer are charged together: 1,200 bytes answered with 300 count as one
    // document and 1,500 bytes.
    Charge(m_db, accountId, 1, static_cast<int64_t>(text.size() + answer.size()), m_quota);
    bool grows = false;
    for (const TrackEntry& t : tracks) {
        // Status entries write no track or tool, so a document holding nothing else skips the
        // track limit and still works for an account that is over it.
        grows = grows || t.operation != TrackOperation::Status;
        switch (t.operation) {
        case TrackOperation::Status: break;
        case TrackOperation::Update:
            // A track is known by account and tag hash. Sending it again overwrites its details
            // and time instead of adding a row.
            SqlStatement(m_db,
                         "INSERT INTO tracks (account_id, tag_hash, client_id, artist, album, year, name, updated_at) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT (account_id, tag_hash) DO UPDATE SET "
                         "client_id = excluded.client_id, artist = excluded.artist, album = excluded.album, "
                         "year = excluded.year, name = excluded.name, updated_at = excluded.updated_at")
                .Bind(1, accountId)
                .Bind(2, t.tagHash)
                .Bind(3, t.clientId)
                .Bind(4, t.artist)
                .Bind(5, t.album)
                .Bind(6, t.year)
                .Bind(7, t.name)
                .Bind(8, now)
                .Run();
            break;
        case TrackOperation::AddUserTool:
            AddUserTool(m_db, accountId, t.tagHash, now);
            break;
        case TrackOperation::AddTrackMap: {
            // A didi document may be mapped only by the account behind its author. An unknown id
            // and another account's id get the same answer, and Int(0) is read only when Step
            // found a row.
            SqlStatement owner(m_db, "SELECT au.account_id FROM didi_documents d JOIN authors au ON au.id = d.author_id "
                                     "WHERE d.id = ?1");
            owner.Bind(1, t.accessoryId);
            if (!owner.Step() || owner.Int(0) != accountId)
                throw StorageRefused("Didi document " + std::to_string(t.accessoryId) + " is not one of yours");
            // The same pair may be sent again; the existing mapping then stays.
            SqlStatement(m_db, "INSERT INTO track_maps (tag_hash, didi_id) VALUES (?1, ?2) "
                               "ON CONFLICT (tag_hash, didi_id) DO NOTHING")
                .Bind(1, t.tagHash)
                .Bind(2, t.accessoryId)
                .Run();
            // The author has the track as a tool of their own as well.
            AddUserTool(m_db, accountId, t.tagHash, now);
            break;
        }
        }
    }
    if (grows) {
        // Counts after all entries are applied, so repeated hashes and updates of known tracks add
        // nothing. With maxTracks at 10, an account with 10 rows may update one of them, but an
        // eleventh row throws. A hash that is both a track and a user tool counts twice.
        SqlStatement count(m_db, "SELECT (SELECT COUNT(*) FROM tracks WHERE account_id = ?1) + "
                                 "(SELECT COUNT(*) FROM user_tools WHERE account_id = ?1)");
        count.Bind(1, accountId);
        if (count.Step() && count.Int(0) > m_quota.maxTracks)
            throw StorageQuotaExceeded("This account keeps the most tracks and user tools it may (" +
                                       std::to_string(m_quota.maxTracks) + ")");
    }
    transaction.Commit();
}

int64_t Storage::TracksDocumentCount(int64_t accountId) {
    std::lock_guard lock(m_lock);
    SqlStatement s(m_db, "SELECT COUNT(*) FROM tracks_documents WHERE account_id = ?1");
    s.Bind(1, accountId);
    // COUNT(*) gives one row even when nothing matches, so the result of Step needs no test.
    s.Step();
    return s.Int(0);
}

std::optional<std::string> Storage::LastTracksAnswer(int64_t accountId, std::string_view method) {
    std::lock_guard lock(m_lock);
    // The highest id is the newest document; received_at could tie within a second.
    SqlStatement s(m_db, "SELECT answer FROM tracks_documents WHERE account_id = ?1 AND method = ?2 ORDER BY id DESC LIMIT 1");
    s.Bind(1, accountId).Bind(2, method);
    if (!s.Step()) return std::nullopt;
    return s.Text(0);
}

// The entry is rebuilt as an Update, the operation that writes this table. accessoryId is not
// filled in, since tracks does not store it.
std::optional<TrackEntry> Storage::Track(int64_t accountId, std::string_view tagHash) {
    std::lock_guard lock(m_lock);
    SqlStatement s(m_db, "SELECT client_id, artist, album, year, name FROM tracks WHERE account_id = ?1 AND tag_hash = ?2");
    s.Bind(1, accountId).Bind(2, tagHash);
    if (!s.Step()) return std::nullopt;
    TrackEntry t;
    t.operation = TrackOperation::Update;
    t.tagHash = std::string(tagHash);
    t.clientId = s.Text(0);
    t.artist = s.Text(1);
    t.album = s.Text(2);
    t.year = s.Text(3);
    t.name = s.Text(4);
    return t;
}

bool Storage::HasUserTool(int64_t accountId, std::string_view tagHash) {
    std::lock_guard lock(m_lock);
    SqlStatement s(m_db, "SELECT 1 FROM user_tools WHERE account_id = ?1 AND tag_hash = ?2");
    s.Bind(1, accountId).Bind(2, tagHash);
    return s.Step();
}

// Lists the didi documents mapped to the hash by any account, lowest id first.
std::vector<int64_t> Storage::TrackMaps(std::string_view tagHash) {
    std::lock_guard lock(m_lock);
    SqlStatement s(m_db, "SELECT didi_id FROM track_maps WHERE tag_hash = ?1 ORDER BY didi_id");
    s.Bind(1, tagHash);
    std::vector<int64_t> ids;
    while (s.Step()) ids.push_back(s.Int(0));
    return ids;
}

// True when the user owns the track afterwards, whether or not it was bought before; false when
// the user is unknown.
bool Storage::AddPurchase(std::string_view userName, std::string_view tagHash) {
    std::lock_guard lock(m_lock);
    // For an unknown user the SELECT yields no row and nothing is inserted. Its WHERE clause also
    // matters to the parser: without one, SQLite could read the ON of ON CONFLICT as a join
    // condition.
    SqlStatement(m_db, "INSERT INTO purchases (account_id, tag_hash) SELECT id, ?2 FROM accounts WHERE user_name = ?1 "
                       "ON CONFLICT (account_id, tag_hash) DO NOTHING")
        .Bind(1, userName)
        .Bind(2, tagHash)
        .Run();
    // Asked separately because a change count of zero could mean an unknown user or a purchase
    // that was already there.
    SqlStatement s(m_db, "SELECT 1 FROM purchases p JOIN accounts a ON a.id = p.account_id "
                         "WHERE a.user_name = ?1 AND p.tag_hash = ?2");
    s.Bind(1, userName).Bind(2, tagHash);
    return s.Step();
}

// bought concerns this account alone, while authors names everyone with a didi document mapped to
// the track.
TrackStatus Storage::StatusOf(int64_t accountId, std::string_view tagHash) {
    std::lock_guard lock(m_lock);
    TrackStatus status;
    SqlStatement bought(m_db, "SELECT 1 FROM purchases WHERE account_id = ?1 AND tag_hash = ?2");
    bought.Bind(1, accountId).Bind(2, tagHash);
    status.bought = bought.Step();
    // One author may have several documents for the same track; DISTINCT lists the name once.
    SqlStatement authors(m_db, "SELECT DISTINCT a.user_name FROM track_maps m "
                               "JOIN didi_documents d ON d.id = m.didi_id JOIN authors au ON au.id = d.author_id "
                               "JOIN accounts a ON a.id = au.account_id WHERE m.tag_hash = ?1 ORDER BY a.user_name");
    authors.Bind(1, tagHash);
    while (authors.Step()) status.authors.push_back(authors.Text(0));
    return status;
}

// Updates the author's document when serverId names one, and otherwise inserts a new one. A
// serverId that is unknown or belongs to another author leaves that document alone and leads to a
// new id, so callers must go on with the returned id.
int64_t Storage::SaveDidi(int64_t authorId, int64_t serverId, std::string_view name, std::string_view document) {
    std::lock_guard lock(m_lock);
    Transaction transaction(m_db);
    SqlStatement owner(m_db, "SELECT account_id FROM authors WHERE id = ?1");
    owner.Bind(1, authorId);
    // authorId must already exist, as AuthorFor ensures.
    if (!owner.Step()) throw std::runtime_error("no author " + std::to_string(authorId));
    const int64_t accountId = owner.Int(0);
    EnsureUsage(m_db, accountId);  // counted before this document joins
    int64_t id = 0;
    if (serverId > 0) {
        // The old size has to be read before the UPDATE replaces the document.
        SqlStatement old(m_db, "SELECT length(CAST(document AS BLOB)) FROM didi_documents WHERE id = ?1 AND author_id = ?2");
        old.Bind(1, serverId).Bind(2, authorId);
        // Charges only the difference and no new document: going from 1,000 to 1,400 bytes adds
        // 400, and going to 700 adds -300, which is never refused.
        if (old.Step())
            Charge(m_db, accountId, 0, static_cast<int64_t>(document.size()) - old.Int(0), m_quota);
        SqlStatement update(m_db, "UPDATE didi_documents SET name = ?3, document = ?4, revision = revision + 1, "
                                  "saved_at = ?5 WHERE id = ?1 AND author_id = ?2");
        update.Bind(1, serverId).Bind(2, authorId).Bind(3, name).Bind(4, document).Bind(5, Now()).Run();
        // One changed row proves that the id exists and belongs to this author. Otherwise id stays
        // 0, which SQLite does not hand out here, and the insert below runs.
        if (sqlite3_changes(m_db) == 1) id = serverId;
    }
    if (id == 0) {
        SqlStatement(m_db, "INSERT INTO didi_documents (author_id, name, document, revision, saved_at) "
                           "VALUES (?1, ?2, ?3, 1, ?4)")
            .Bind(1, authorId)
            .Bind(2, name)
            .Bind(3, document)
            .Bind(4, Now())
            .Run();
        // Read right after the insert, before another insert on this connection can replace it.
        id = sqlite3_last_insert_rowid(m_db);
        Charge(m_db, accountId, 1, static_cast<int64_t>(document.size()), m_quota);
    }
    transaction.Commit();
    return id;
}

// The columns are selected in the order in which the record is initialized, so both must change
// together.
std::optional<DidiRecord> Storage::Didi(int64_t id) {
    std::lock_guard lock(m_lock);
    SqlStatement s(m_db, "SELECT id, author_id, revision, name, document FROM didi_documents WHERE id = ?1");
    s.Bind(1, id);
    if (!s.Step()) return std::nullopt;
    return DidiRecord{s.Int(0), s.Int(1), s.Int(2), s.Text(3), s.Text(4)};
}

// Gives one row for each pair of a user tool and a didi document mapped to its hash. A document
// mapped to two of the account's tools therefore appears twice, and a tool without a mapping does
// not appear.
std::vector<TrackTool> Storage::TrackTools(int64_t accountId) {
    std::lock_guard lock(m_lock);
    // The inner ORDER BY picks the track name: the comparison is 1 for the account's own row and 0
    // for others, so its own name wins even when another account's is newer. Without an own row
    // the latest name is used, and an empty string when nobody has stored the track.
    SqlStatement s(m_db, "SELECT d.id, d.revision, a.user_name, m.tag_hash, "
                         "COALESCE((SELECT t.name FROM tracks t WHERE t.tag_hash = m.tag_hash "
                         "  ORDER BY t.account_id = ?1 DESC, t.updated_at DESC LIMIT 1), '') "
                         "FROM user_tools u JOIN track_maps m ON m.tag_hash = u.tag_hash "
                         "JOIN didi_documents d ON d.id = m.didi_id JOIN authors au ON au.id = d.author_id "
                         "JOIN accounts a ON a.id = au.account_id WHERE u.account_id = ?1 ORDER BY d.id");
    s.Bind(1, accountId);
    std::vector<TrackTool> tools;
    while (s.Step()) tools.push_back({s.Int(0), s.Int(1), s.Text(2), s.Text(3), s.Text(4)});
    return tools;
}

}  // namespace service
