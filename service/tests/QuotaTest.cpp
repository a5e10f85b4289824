// Per-account storage quotas: documents, tracks and bytes, each with the fault
// QuotaExceeded and nothing stored by the refused call.
#include <sqlite3.h>

#include <fstream>

#include "service/Storage.h"
#include "service/tests/ServiceTest.h"

namespace service::testing {
namespace {

// Fills an account up to a small limit, checks that the call which goes beyond it is refused, and
// checks that calls which still fit are accepted. The fixture's tests go through SOAP calls and
// begin with StartWith, which restarts the service with the limits under test and signs up the
// accounts whose sessions the helpers need. Where the kept data matters, they look straight into
// the running service's store. Two further tests need no service: one drives Storage on a database
// whose usage rows were deleted, the other loads configuration files, good and bad.
constexpr const char* kDidi = "<?xml version=\"1.0\"?><DidiResource><FILES/></DidiResource>";

// Builds a document with the tracks t<first> to t<first+count-1>; Tracks(4, 2) holds t4 and t5.
// Id, hash and name depend on the index alone, so overlapping ranges name the same tracks, which
// the track quota test relies on.
std::string Tracks(int first, int count) {
    std::string body;
    for (int i = first; i < first + count; ++i) {
        const std::string tag = "t" + std::to_string(i);
        body += "<track client_id=\"" + tag + "\"><attribute name=\"cml_tag_id_hash\" value=\"" + tag +
                "\"/><attribute name=\"cml_didi_name\" value=\"Song\"/></track>";
    }
    return "<didi_tracks xmlns=\"http://dezodu.invalid/didi_tracks.xsd\">" + body + "</didi_tracks>";
}

class QuotaTest : public ServiceTest {
protected:
    // Has to run before the helpers are used: it replaces the service that SetUp started, and the
    // sessions it stores belong to the new one. Tests pass roomy values for the limits they do not
    // examine, so that only one limit can cause a refusal.
    void StartWith(long long documents, long long tracks, long long bytes) {
        ServiceConfig config = QuickConfig();
        config.maxDocuments = documents;
        config.maxTracks = tracks;
        config.maxBytes = bytes;
        Restart(config);
        m_anna = Service().SignUpAndLogin("anna");
        m_bob = Service().SignUpAndLogin("bob");
    }
    SoapReply Update(const std::string& session, int first, int count) {
        return Service().Call("UpdateCmlTracks", {{"tracksXml", Tracks(first, count)}}, session);
    }
    // A serverId of 0 asks for a new document; the id returned by an earlier save replaces that
    // document.
    SoapReply SaveDidi(const std::string& session, int serverId, const std::string& didi = kDidi) {
        return Service().Call("SaveDidi",
                              {{"name", "customDidi"}, {"authorId", "0"}, {"reserved", "0"},
                               {"serverId", std::to_string(serverId)}, {"didi", didi}},
                              session);
    }
    // Counts the tracks documents only; saved Didi documents are not in this number although they
    // use up the same quota. The user must already have an account, since the lookup is
    // dereferenced directly.
    int64_t Documents(const std::string& user) {
        return Service().Web().Store().TracksDocumentCount(Service().Web().Store().FindAccount(user)->id);
    }
    std::string m_anna, m_bob;
};

// The cause is told by the error code in the fault's detail; the HTTP status is 500 even though
// the fault code blames the client.
void ExpectQuotaFault(const SoapReply& r) {
    EXPECT_EQ(r.errorCode, "QuotaExceeded") << r.body;
    EXPECT_EQ(r.faultCode, "soap:Client");
    EXPECT_EQ(r.status, 500);
}

// The limit of 3 is reached by one track update, one Didi and one status request, so both kinds of
// write must then fail.
TEST_F(QuotaTest, DocumentsAreCountedPerAccount) {
    StartWith(3, 1000, 1 << 30);
    EXPECT_TRUE(Update(m_anna, 0, 1).result);
    EXPECT_TRUE(SaveDidi(m_anna, 0).result);  // Didi documents count too
    EXPECT_TRUE(Service().Call("GetLibraryItemStatus", {{"tracksXml", Tracks(0, 1)}}, m_anna).result);
    ExpectQuotaFault(Update(m_anna, 1, 1));
    ExpectQuotaFault(SaveDidi(m_anna, 0));
    // The update and the status request make 2; the Didi is counted elsewhere, and the refused
    // update added nothing. The next check shows that its track t1 was not kept either.
    EXPECT_EQ(Documents("anna"), 2);
    EXPECT_FALSE(Service().Web().Store().Track(Service().Web().Store().FindAccount("anna")->id, "t1"));
    EXPECT_TRUE(Update(m_bob, 0, 1).result);  // another account has its own quota
}

// With room for a single document, saving under the returned id must succeed and give the same id
// back, while a save with id 0 needs a second place and is refused.
TEST_F(QuotaTest, ReplacingADidiDocumentTakesNoNewDocument) {
    StartWith(1, 1000, 1 << 30);
    SoapReply first = SaveDidi(m_anna, 0);
    ASSERT_TRUE(first.result) << first.body;
    EXPECT_EQ(SaveDidi(m_anna, std::stoi(*first.result)).result, first.result);
    ExpectQuotaFault(SaveDidi(m_anna, 0));
}

TEST_F(QuotaTest, TracksAreCountedAndARefusedDocumentStoresNothing) {
    StartWith(1000, 5, 1 << 30);
    EXPECT_TRUE(Update(m_anna, 0, 4).result);
    // Four tracks are kept and two new ones would make 6 against a limit of 5. The whole document
    // is refused, not just the track too many, so t4 still counts as new below and fits as the
    // fifth.
    ExpectQuotaFault(Update(m_anna, 4, 2));
    EXPECT_EQ(Documents("anna"), 1);
    EXPECT_TRUE(Update(m_anna, 0, 4).result);  // the same tracks again take no more room
    EXPECT_TRUE(Update(m_anna, 4, 1).result);
}

TEST_F(QuotaTest, BytesAreCountedAndAGrowingDidiIsRefused) {
    StartWith(1000, 1000, 4096);
    // The text is 14 + 3000 + 15 = 3029 bytes. One copy fits into 4096, two would need 6058.
    const std::string big = "<DidiResource>" + std::string(3000, ' ') + "</DidiResource>";
    SoapReply saved = SaveDidi(m_anna, 0, big);
    ASSERT_TRUE(saved.result) << saved.body;
    ExpectQuotaFault(SaveDidi(m_anna, 0, big));
    const std::string bigger = "<DidiResource>" + std::string(5000, ' ') + "</DidiResource>";
    // Replacing is checked against the new size: 5029 bytes exceed the limit even with the old
    // text gone. The stored document must stay as it was.
    ExpectQuotaFault(SaveDidi(m_anna, std::stoi(*saved.result), bigger));
    EXPECT_EQ(Service().Web().Store().Didi(std::stoi(*saved.result))->document, big);
    // The short document has 58 bytes, so after the replacement a further 3029 bytes bring the
    // texts to 3087, below 4096.
    EXPECT_TRUE(SaveDidi(m_anna, std::stoi(*saved.result), kDidi).result);  // shrinking is fine
    EXPECT_TRUE(SaveDidi(m_anna, 0, big).result);                             // and frees room
}

// An account of a store from before the usage counter has no counter yet: its first
// write counts what it already keeps, so the quota holds for it too.
TEST(UsageCounterTest, AnAccountWithoutACounterIsCountedFromWhatItKeeps) {
    testing_support::TempDir dir;
    const auto db = dir.Path() / "service.db";
    StorageQuota quota;
    quota.maxBytes = 4096;
    const std::string document(3000, 'x');
    int64_t id = 0;
    {
        // The inner scope closes this store before the database is opened directly through SQLite
        // below.
        Storage store(db, quota);
        NewAccount a;
        a.userName = "anna";
        a.passwordHash = "x";
        ASSERT_TRUE(store.CreateAccount(a));
        id = store.FindAccount("anna")->id;
        store.ApplyTracksDocument(id, "GetLibraryItemStatus", document, "", {});
    }
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
    // Removing the usage rows leaves the account and its 3000-byte document in place, which is the
    // state the reopened store has to cope with.
    EXPECT_EQ(sqlite3_exec(raw, "DELETE FROM account_usage", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);

    Storage store(db, quota);
    // A count starting from zero would accept these 3000 bytes; the refusal shows that the 3000
    // already kept were added, 6000 in all.
    EXPECT_THROW(store.ApplyTracksDocument(id, "GetLibraryItemStatus", document, "", {}), StorageQuotaExceeded);
    EXPECT_EQ(store.TracksDocumentCount(id), 1);
    store.ApplyTracksDocument(id, "GetLibraryItemStatus", std::string(1000, 'y'), "", {});
    // 3000 + 1000 + 96 is exactly 4096: reaching the limit is allowed, and the single byte that
    // follows is refused.
    store.ApplyTracksDocument(id, "GetLibraryItemStatus", std::string(96, 'y'), "", {});  // 4096 bytes in all
    EXPECT_THROW(store.ApplyTracksDocument(id, "GetLibraryItemStatus", "z", "", {}), StorageQuotaExceeded);
}

TEST(ServiceConfigTest, ReadsLimitsAndQuotas) {
    testing_support::TempDir dir;
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before Load reads it.
    std::ofstream(dir.Path() / "service.conf")
        << "[limits]\nheader_seconds = 3\nbody_seconds = 4\nsend_seconds = 5\nmax_body_bytes = 1000\n"
           "max_buffered_bytes = 2000\n"
           "connections_per_address = 6\nconnections_per_account = 13\nmax_connections = 7\nworker_threads = 9\n"
           "hash_concurrency = 1\n"
           "hash_waiting = 0\nlogin_free_failures_per_name = 2\nlogin_free_failures_per_address = 8\n"
           "login_backoff_seconds = 2\nlogin_backoff_max_seconds = 60\nlogin_memory_seconds = 600\n"
           "[quota]\nmax_documents = 10\nmax_tracks = 11\nmax_bytes = 12\n"
           "[service]\ntrusted_proxies = 10.0.0.1, 0:0::1 192.168.2.3\n";
    const ServiceConfig c = ServiceConfig::Load(dir.Path() / "service.conf");
    EXPECT_EQ(c.headerSeconds, 3);
    EXPECT_EQ(c.bodySeconds, 4);
    EXPECT_EQ(c.sendSeconds, 5);
    EXPECT_EQ(c.maxBodyBytes, 1000u);
    EXPECT_EQ(c.maxBufferedBytes, 2000u);
    EXPECT_EQ(c.connectionsPerAddress, 6u);
    EXPECT_EQ(c.connectionsPerAccount, 13u);
    // Both a comma and blanks separate the entries, and each address is kept in its canonical
    // spelling: 0:0::1 becomes ::1.
    EXPECT_EQ(c.trustedProxies, (std::vector<std::string>{"10.0.0.1", "::1", "192.168.2.3"}));
    EXPECT_EQ(c.maxConnections, 7u);
    EXPECT_EQ(c.workerThreads, 9u);
    EXPECT_EQ(c.hashConcurrency, 1u);
    // Zero is a valid value here, unlike for the limits in the list of bad files below.
    EXPECT_EQ(c.hashWaiting, 0u);
    EXPECT_EQ(c.loginFreeFailuresPerName, 2u);
    EXPECT_EQ(c.loginFreeFailuresPerAddress, 8u);
    EXPECT_EQ(c.loginBackoffSeconds, 2);
    EXPECT_EQ(c.loginBackoffMaxSeconds, 60);
    EXPECT_EQ(c.loginMemorySeconds, 600);
    EXPECT_EQ(c.maxDocuments, 10);
    EXPECT_EQ(c.maxTracks, 11);
    EXPECT_EQ(c.maxBytes, 12);
    // Each text holds one bad setting: a zero, a negative number, a word in place of a number, or
    // a proxy given as a host name, with a port or as a network range. Load must throw rather than
    // fall back to a default.
    for (const char* text : {"[limits]\nheader_seconds = 0\n", "[limits]\nworker_threads = -1\n",
                             "[limits]\nmax_body_bytes = lots\n", "[quota]\nmax_tracks = 0\n",
                             "[limits]\nconnections_per_account = 0\n", "[service]\ntrusted_proxies = proxy.lan\n",
                             "[service]\ntrusted_proxies = 10.0.0.1:8080\n", "[service]\ntrusted_proxies = 10.0.0.0/8\n"}) {
        std::ofstream(dir.Path() / "bad.conf") << text;
        EXPECT_THROW(ServiceConfig::Load(dir.Path() / "bad.conf"), std::runtime_error) << text;
    }
}

}  // namespace
}  // namespace service::testing
