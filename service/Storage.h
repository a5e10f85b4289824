// Everything the service keeps, in one SQLite file: accounts, authors, program start and
// finish, the tracks documents received with the tracks, user tools and track maps they
// carry, purchases, and Didi documents. Safe to call from every request thread.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "service/TrackEntry.h"

namespace service {

struct NewAccount {
    std::string userName, passwordHash, firstName, lastName, email, title, address, city, country, postcode, phone,
        company, messenger;
    std::string pageKey;  // the account page's key, kept with the account (none when empty)
    bool virtualAccessory = false;
};

struct AccountRecord {
    int64_t id = 0;
    std::string userName;
    std::string passwordHash;
    std::string email;
    std::string messenger;
    bool virtualAccessory = false;
};

struct TrackStatus {
    bool bought = false;
    std::vector<std::string> authors;  // user names of the accounts that published the track
};

struct DidiRecord {
    int64_t id = 0;
    int64_t authorId = 0;
    int64_t revision = 0;
    std::string name;
    std::string document;
};

// A published track offered as a music tool to a user who has the track as a user tool.
struct TrackTool {
    int64_t didiId = 0;
    int64_t revision = 0;
    std::string author;
    std::string tagHash;
    std::string trackName;
};

struct ProgramEvent {
    std::string program;
    std::string event;  // "start" or "finish"
};

// A request the stored data forbids (not a storage failure): becomes a client fault.
class StorageRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A change that would take the account over its storage quota: becomes a client fault.
class StorageQuotaExceeded : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What one account may keep. Documents: tracks documents received and Didi documents;
// bytes: the bytes of those documents and of the answers kept with them; tracks: the
// account's tracks and user tools.
struct StorageQuota {
    int64_t maxDocuments = 10000;
    int64_t maxTracks = 100000;
    int64_t maxBytes = 256ll << 20;
};

class Storage {
public:
    explicit Storage(const std::filesystem::path& file, StorageQuota quota = {});
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // False when the user name is taken. The account comes with its page key and its usage
    // counter in one transaction.
    bool CreateAccount(const NewAccount& account);
    std::optional<AccountRecord> FindAccount(std::string_view userName);
    std::optional<AccountRecord> FindAccount(int64_t id);
    void SetPasswordHash(int64_t accountId, std::string_view hash);
    bool SetVirtualAccessory(std::string_view userName, bool value);
    // The hash that opens the account page: a password hash of the MD5 hex digest of the
    // account's password (the page's address carries that digest).
    void SetPageKey(int64_t accountId, std::string_view hash);
    std::optional<std::string> PageKey(int64_t accountId);

    // The account's author number, made on first use.
    int64_t AuthorFor(int64_t accountId);
    std::optional<int64_t> ExistingAuthor(int64_t accountId);

    void AddProgramEvent(int64_t accountId, std::string_view program, std::string_view event);
    std::vector<ProgramEvent> ProgramEvents(int64_t accountId);

    // Keeps a received tracks document with the answer given to it and applies its
    // tracks, all or nothing. A track map to a Didi document of another author raises
    // StorageRefused; going over the quota raises StorageQuotaExceeded.
    void ApplyTracksDocument(int64_t accountId, std::string_view method, std::string_view text,
                             std::string_view answer, const std::vector<TrackEntry>& tracks);
    int64_t TracksDocumentCount(int64_t accountId);
    // The answer given to the account's latest tracks document of that method.
    std::optional<std::string> LastTracksAnswer(int64_t accountId, std::string_view method);
    std::optional<TrackEntry> Track(int64_t accountId, std::string_view tagHash);
    bool HasUserTool(int64_t accountId, std::string_view tagHash);
    std::vector<int64_t> TrackMaps(std::string_view tagHash);

    bool AddPurchase(std::string_view userName, std::string_view tagHash);
    TrackStatus StatusOf(int64_t accountId, std::string_view tagHash);

    // Saves a Didi document of the author: updates serverId when that document is the
    // author's own (a new revision), else stores a new one. Returns its id. Going over the
    // quota raises StorageQuotaExceeded and changes nothing.
    int64_t SaveDidi(int64_t authorId, int64_t serverId, std::string_view name, std::string_view document);
    std::optional<DidiRecord> Didi(int64_t id);

    std::vector<TrackTool> TrackTools(int64_t accountId);

private:
    const StorageQuota m_quota;
    std::mutex m_lock;
    sqlite3* m_db = nullptr;  // opened by the constructor; every use after under m_lock
};

}  // namespace service
