// Hostile clients against the real service, over TCP: each case attacks, checks what the
// attacker gets, and then checks that a normal client from another address is answered as
// usual and that the heap the attack used was bounded and given back. Nothing here
// measures time: the tests wait for states, with hang guards far above what they need.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "service/WebPages.h"
#include "service/tests/RawClient.h"
#include "service/tests/SoapCaller.h"
#include "testing/TempDir.h"
#include "testing/WaitFor.h"

namespace service::testing {
namespace {

using testing_support::WaitFor;

constexpr const char* kAttacker = "127.0.0.1";
constexpr const char* kNormal = "127.0.0.2";

// Small blocks and the large ones malloc maps of their own.
size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Bytes the process has read through read() and pread() (the store reads its file so).
std::optional<size_t> BytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    size_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return std::nullopt;
}

// The most heap in use while it lives, sampled on a thread of its own.
class HeapPeak {
public:
    HeapPeak() : m_peak(HeapInUse()), m_sampler([this] {
        while (!m_stop) {
            m_peak = std::max(m_peak.load(), HeapInUse());
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }) {}
    ~HeapPeak() { Stop(); }
    size_t Stop() {
        m_stop = true;
        if (m_sampler.joinable()) m_sampler.join();
        return m_peak;
    }

private:
    std::atomic<bool> m_stop = false;
    std::atomic<size_t> m_peak;
    std::thread m_sampler;
};

// A whole request over a raw connection from `source`; the answer as sent.
std::string Raw(int port, const std::string& source, const std::string& request) {
    RawClient client(port, source);
    client.Send(request);
    return client.ReadToEnd();
}

// A call with a session over a raw connection from `source`.
std::string SessionCall(int port, const std::string& source, const std::string& method, const std::string& session,
                        const Args& args = {}) {
    const std::string body = BuildEnvelope(method, args, session);
    return Raw(port, source, SoapPostHead(method, body.size()) + body);
}

std::string PageRequest(const std::string& login, const std::string& hash) {
    return "GET /gui.aspx?login=" + login + "&hash=" + hash + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

bool HasSession(const std::string& answer) { return answer.find("<AuthenticateResult>") != std::string::npos; }

struct Target {
    WebService& web;
    int port;
    std::vector<std::unique_ptr<RawClient>> held = {};  // the attacker's connections kept open
};

struct HostileCase {
    const char* name;
    std::function<void(ServiceConfig&)> configure;
    // Runs the attack and checks what the attacker gets.
    std::function<void(Target&)> attack;
    // What the normal client asks for and must get, after the attack.
    std::function<void(Target&)> normal;
    size_t maxPeakGrowth;  // heap the attack may take at its peak
    size_t maxKeptGrowth;  // heap still taken once the attack is over
    // Fills the data folder before the service starts.
    std::function<void(const std::filesystem::path&)> prepare = {};
};

// A catalogue of one accessory, `sysname`, whose archive is `archive`, in the data folder.
void OneAccessory(const std::filesystem::path& data, const std::string& sysname, const std::string& archive) {
    const auto folder = data / "accessories";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "index.xml") << "<accessories><accessory id=\"1\" sysname=\"" << sysname
                                        << "\" name=\"" << sysname.substr(0, sysname.find('_'))
                                        << "\"/></accessories>";
    std::ofstream(folder / (sysname + ".zip"), std::ios::binary) << archive;
}

// A large accessory in the catalogue of the data folder; the archive's bytes in Base64,
// as the answer carries them.
std::string kBigArchiveBase64;

void BigAccessory(const std::filesystem::path& data) {
    std::string bytes(12u << 20, '\0');
    randombytes_buf(bytes.data(), bytes.size());
    OneAccessory(data, "Big_01", bytes);
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();
    kBigArchiveBase64 = std::move(text);
}

std::string SessionOf(const std::string& answer) {
    const std::string open = "<AuthenticateResult>";
    const size_t at = answer.find(open);
    if (at == std::string::npos) return {};
    return answer.substr(at + open.size(), 64);
}

// The session of `user` (password "right") logged in from `source`; empty when it got none.
std::string SessionFor(int port, const std::string& source, const std::string& user) {
    return SessionOf(RawCall(port, source, "Authenticate", {{"userName", user}, {"password", "right"}}));
}

// Readers that ask for the large archive in `session`, one from each of `sources`, and never
// take the answer; their connections are held in `r`.
void HoldArchiveReaders(Target& r, const std::string& session, const std::vector<std::string>& sources) {
    const std::string body = BuildEnvelope("FetchAccessoryBySystemName", {{"systemName", "Big_01"}}, session);
    for (const std::string& source : sources) {
        r.held.push_back(std::make_unique<RawClient>(r.port, source));
        ASSERT_TRUE(r.held.back()->Send(SoapPostHead("FetchAccessoryBySystemName", body.size()) + body));
    }
}

// A catalogue of one small accessory.
void SmallAccessory(const std::filesystem::path& data) { OneAccessory(data, "Small_01", "PK"); }

// The storage quota of the full account, and the Didi document it keeps saving.
constexpr long long kFullQuota = 16ll << 20;
constexpr size_t kFullWrite = 64u << 10;

std::string FullWriteDidi() {
    const std::string open = "<DidiResource>", close = "</DidiResource>";
    return open + std::string(kFullWrite - open.size() - close.size(), ' ') + close;
}

Args SaveDidiArgs(const std::string& didi) {
    return {{"name", "customDidi"}, {"authorId", "0"}, {"reserved", "0"}, {"serverId", "0"}, {"didi", didi}};
}

const HostileCase kCases[] = {
    {"SlowReadersOfLargeAnswers",
     [](ServiceConfig& c) {
         c.workerThreads = 2;
         c.sendSeconds = 600;  // the readers outlive the test
         c.connectionsPerAddress = 64;
     },
     [](Target& r) {
         // Readers that ask for a large archive and never take the answer, more of them
         // than there are workers.
         const std::string session = SessionFor(r.port, kAttacker, "anna");
         ASSERT_EQ(session.size(), 64u);
         ASSERT_NO_FATAL_FAILURE(HoldArchiveReaders(r, session, std::vector<std::string>(6, kAttacker)));
         // Other calls are served meanwhile.
         const std::string answer = RawCall(r.port, kNormal, "GetMandVer");
         EXPECT_NE(answer.find("<GetMandVerResult>2.87</GetMandVerResult>"), std::string::npos) << answer;
     },
     [](Target& r) {
         EXPECT_TRUE(HasSession(RawCall(r.port, kNormal, "Authenticate", {{"userName", "bob"}, {"password", "right"}})));
         // A slow reader that reads at last gets the whole archive.
         const std::string whole = r.held.front()->ReadToEnd();
         EXPECT_EQ(StatusOf(whole), 200) << whole.substr(0, 300);
         EXPECT_NE(whole.find(">" + kBigArchiveBase64 + "</FetchAccessoryBySystemNameResult>"), std::string::npos);
         r.held.clear();
     },
     // Answers are sent from disk: the heap does not grow with the answers held.
     32u << 20, 4u << 20, BigAccessory},
    {"SlowReadersOfOneAccountFromManyAddresses",
     [](ServiceConfig& c) {
         c.workerThreads = 2;
         c.sendSeconds = 600;  // the readers outlive the test
         c.connectionsPerAccount = 3;
     },
     [](Target& r) {
         // One account's readers, each from an address of its own so that no address is
         // full, that ask for a large archive and never take the answer.
         const std::string session = SessionFor(r.port, kAttacker, "anna");
         ASSERT_EQ(session.size(), 64u);
         const int64_t anna = r.web.Store().FindAccount("anna")->id;
         ASSERT_NO_FATAL_FAILURE(HoldArchiveReaders(r, session, {"127.0.0.10", "127.0.0.11", "127.0.0.12"}));
         ASSERT_TRUE(WaitFor([&] { return r.web.AccountConnections(anna) == 3; }));
         // The account is full: its next call is refused like a connection of a full address.
         const std::string refused =
             SessionCall(r.port, "127.0.0.13", "FetchAccessoryBySystemName", session, {{"systemName", "Big_01"}});
         EXPECT_EQ(StatusOf(refused), 503) << refused.substr(0, 300);
         EXPECT_NE(refused.find("Too many connections of this account"), std::string::npos) << refused.substr(0, 300);
         // A reader that goes away frees its place.
         r.held.pop_back();
         ASSERT_TRUE(WaitFor([&] { return r.web.AccountConnections(anna) == 2; }));
         const std::string again = SessionCall(r.port, "127.0.0.13", "HasVirtualAccessory", session);
         EXPECT_NE(again.find("<HasVirtualAccessoryResult>false</HasVirtualAccessoryResult>"), std::string::npos)
             << again.substr(0, 300);
     },
     [](Target& r) {
         // Another account is served, its large answer too.
         const std::string session = SessionFor(r.port, kNormal, "bob");
         ASSERT_EQ(session.size(), 64u);
         const std::string whole =
             SessionCall(r.port, kNormal, "FetchAccessoryBySystemName", session, {{"systemName", "Big_01"}});
         EXPECT_NE(whole.find(">" + kBigArchiveBase64 + "</FetchAccessoryBySystemNameResult>"), std::string::npos)
             << whole.substr(0, 300);
         r.held.clear();
     },
     32u << 20, 4u << 20, BigAccessory},
    {"AReaderThatNeverTakesItsAnswer",
     [](ServiceConfig& c) { c.sendSeconds = 2; },
     [](Target& r) {
         // A reader that asks for a large archive and never reads is cut off once the
         // send deadline passes: its connection, and its account's place, are given up.
         const std::string session = SessionFor(r.port, kAttacker, "anna");
         ASSERT_EQ(session.size(), 64u);
         const int64_t anna = r.web.Store().FindAccount("anna")->id;
         ASSERT_NO_FATAL_FAILURE(HoldArchiveReaders(r, session, {kAttacker}));
         ASSERT_TRUE(WaitFor([&] { return r.web.AccountConnections(anna) == 1; }));
         ASSERT_TRUE(WaitFor([&] { return r.web.OpenConnections() == 0 && r.web.AccountConnections(anna) == 0; }));
         const std::string cut = r.held.front()->ReadToEnd();
         EXPECT_EQ(StatusOf(cut), 200) << cut.substr(0, 300);
         EXPECT_EQ(cut.find("</FetchAccessoryBySystemNameResult>"), std::string::npos);
         r.held.clear();
     },
     [](Target& r) {
         // Small answers only: a large one would have to be taken within the short deadline.
         EXPECT_TRUE(HasSession(RawCall(r.port, kNormal, "Authenticate", {{"userName", "bob"}, {"password", "right"}})));
     },
     32u << 20, 4u << 20, BigAccessory},
    {"ForgedAddressBehindABareLineFeed",
     [](ServiceConfig& c) {
         c.loginFreeFailuresPerName = 1000;
         c.loginFreeFailuresPerAddress = 0;  // the first failure closes an address
     },
     [](Target& r) {
         // A field that hides the address header after a bare LF, claiming the normal
         // client's address: refused as a whole, so nothing is counted against it.
         for (int i = 0; i < 3; ++i) {
             const std::string answer =
                 RawCall(r.port, kAttacker, "Authenticate", {{"userName", "anna"}, {"password", "wrong"}},
                         std::string("X-Note: a\n") + kClientAddressHeader + ": " + kNormal + "\r\n");
             EXPECT_EQ(StatusOf(answer), 400) << answer;
         }
     },
     [](Target& r) {
         EXPECT_TRUE(HasSession(
             RawCall(r.port, kNormal, "Authenticate", {{"userName", "anna"}, {"password", "right"}})));
     },
     4u << 20, 1u << 20},
    {"HeadersThatReadersSplitDifferently",
     [](ServiceConfig&) {},
     [](Target& r) {
         const std::string variants[] = {
             "X-Note: a\rX-Other: b\r\n",  // bare CR
             "X-Note: a\r\n folded\r\n",   // obsolete line folding
             "X-Note: a\x01z\r\n",         // a control character in a value
             std::string("X-Note: a\0z\r\n", 13),
             "X-Note : a\r\n",             // a blank before the colon
             "X Note: a\r\n",              // a name that is not a token
         };
         for (const std::string& field : variants) {
             const std::string answer = RawCall(r.port, kAttacker, "GetMandVer", {}, field);
             EXPECT_EQ(StatusOf(answer), 400) << field;
         }
     },
     [](Target& r) {
         const std::string answer = RawCall(r.port, kNormal, "GetMandVer", {}, "X-Note: a\tb\r\n");
         EXPECT_NE(answer.find("<GetMandVerResult>2.87</GetMandVerResult>"), std::string::npos) << answer;
     },
     4u << 20, 1u << 20},
    {"AccountPageAsAPasswordOracle",
     [](ServiceConfig& c) {
         c.loginFreeFailuresPerName = 3;
         c.loginBackoffSeconds = 600;
     },
     [](Target& r) {
         for (int i = 0; i < 5; ++i) Raw(r.port, kAttacker, PageRequest("anna", Md5Hex("guess" + std::to_string(i))));
         const std::string right = Raw(r.port, kAttacker, PageRequest("anna", Md5Hex("right")));
         EXPECT_EQ(StatusOf(right), 429) << right;
         EXPECT_EQ(right.find("Signed in as"), std::string::npos) << right;
         // The page's failures close the name for the SOAP login too.
         const std::string login =
             RawCall(r.port, kNormal, "Authenticate", {{"userName", "anna"}, {"password", "right"}});
         EXPECT_NE(login.find("TooManyFailures"), std::string::npos) << login;
     },
     [](Target& r) {
         EXPECT_TRUE(HasSession(RawCall(r.port, kNormal, "Authenticate", {{"userName", "bob"}, {"password", "right"}})));
         EXPECT_EQ(StatusOf(Raw(r.port, kNormal, PageRequest("bob", Md5Hex("right")))), 200);
     },
     4u << 20, 1u << 20},
    {"AccountPageWithinTheHashingSlots",
     [](ServiceConfig& c) {
         c.hashConcurrency = 1;
         c.hashWaiting = 0;
     },
     [](Target& r) {
         // Every slot is taken (by this test): the page does not hash beside them.
         auto held = r.web.Handlers().Hashing().Enter();
         ASSERT_TRUE(held);
         const std::string busy = Raw(r.port, kAttacker, PageRequest("anna", Md5Hex("right")));
         EXPECT_EQ(StatusOf(busy), 503) << busy;
         EXPECT_EQ(busy.find("Signed in as"), std::string::npos) << busy;
     },
     [](Target& r) { EXPECT_EQ(StatusOf(Raw(r.port, kNormal, PageRequest("bob", Md5Hex("right")))), 200); },
     4u << 20, 1u << 20},
    {"FailedLoginsWithHugeUserNames",
     [](ServiceConfig& c) {
         c.loginFreeFailuresPerAddress = 1000;
         c.connectionsPerAddress = 64;
     },
     [](Target& r) {
         for (int i = 0; i < 16; ++i) {
             const std::string name(1u << 20, static_cast<char>('a' + i));
             const std::string answer =
                 RawCall(r.port, kAttacker, "Authenticate", {{"userName", name}, {"password", "x"}});
             EXPECT_NE(answer.find("AuthenticationFailed"), std::string::npos) << answer.substr(0, 300);
         }
     },
     [](Target& r) {
         EXPECT_TRUE(HasSession(RawCall(r.port, kNormal, "Authenticate", {{"userName", "anna"}, {"password", "right"}})));
     },
     64u << 20, 4u << 20},
    {"ABodyOfTinyElements",
     [](ServiceConfig&) {},
     [](Target& r) {
         std::string body = BuildEnvelope("GetMandVer", {}, std::nullopt);
         std::string tiny;
         for (size_t i = 0; i < (7u << 20) / 4; ++i) tiny += "<a/>";
         body.insert(body.find("</soap:Body>"), tiny);
         const std::string answer = Raw(r.port, kAttacker, SoapPostHead("GetMandVer", body.size()) + body);
         EXPECT_EQ(StatusOf(answer), 500) << answer.substr(0, 300);
         EXPECT_NE(answer.find("BadRequest"), std::string::npos) << answer.substr(0, 300);
     },
     [](Target& r) {
         const std::string answer = RawCall(r.port, kNormal, "GetMandVer");
         EXPECT_NE(answer.find("<GetMandVerResult>2.87</GetMandVerResult>"), std::string::npos) << answer;
     },
     // The body itself is held a few times over on its way (gate, engine, parser input).
     64u << 20, 4u << 20},
    {"SignUpFloodFromOneAddress",
     [](ServiceConfig& c) { c.signUpsPerAddress = 3; },
     [](Target& r) {
         // anna and bob came from the setup's own address; the attacker has its own share.
         for (int i = 0; i < 3; ++i) {
             const std::string answer =
                 RawCall(r.port, "127.0.0.3", "Register", Registration("flood" + std::to_string(i), "pw"));
             EXPECT_NE(answer.find("<RegisterResult>0</RegisterResult>"), std::string::npos) << answer;
         }
         const std::string refused = RawCall(r.port, "127.0.0.3", "Register", Registration("flood9", "pw"));
         EXPECT_NE(refused.find("TooManyRegistrations"), std::string::npos) << refused;
         EXPECT_FALSE(r.web.Store().FindAccount("flood9"));
     },
     [](Target& r) {
         const std::string answer = RawCall(r.port, kNormal, "Register", Registration("carl", "pw"));
         EXPECT_NE(answer.find("<RegisterResult>0</RegisterResult>"), std::string::npos) << answer;
     },
     16u << 20, 4u << 20},
    {"AFullAccountThatKeepsWriting",
     [](ServiceConfig& c) { c.maxBytes = kFullQuota; },
     [](Target& r) {
         // anna keeps all her quota but room for three more documents, in large tracks
         // documents put straight into the store.
         auto& store = r.web.Store();
         const int64_t anna = store.FindAccount("anna")->id;
         const int64_t fill = kFullQuota - 3 * static_cast<int64_t>(kFullWrite) - static_cast<int64_t>(kFullWrite) / 2;
         for (int64_t kept = 0; kept < fill;) {
             const int64_t chunk = std::min<int64_t>(1 << 20, fill - kept);
             const std::string document(static_cast<size_t>(chunk), 'x');
             store.ApplyTracksDocument(anna, "GetLibraryItemStatus", document, "", {});
             kept += chunk;
         }
         const std::string session = SessionFor(r.port, kAttacker, "anna");
         ASSERT_EQ(session.size(), 64u);
         const std::optional<size_t> readBefore = BytesRead();
         ASSERT_TRUE(readBefore);
         // She saves one document after another, past her quota, while the normal client
         // logs in and reads the catalogue.
         const std::string didi = FullWriteDidi();
         std::vector<std::string> writes;
         std::thread writer([&] {
             for (int i = 0; i < 6; ++i)
                 writes.push_back(SessionCall(r.port, kAttacker, "SaveDidi", session, SaveDidiArgs(didi)));
         });
         const std::string bob = SessionFor(r.port, kNormal, "bob");
         EXPECT_EQ(bob.size(), 64u);
         const std::string catalogue = SessionCall(r.port, kNormal, "FetchAccessoryNamesAndDescriptions", bob);
         EXPECT_EQ(StatusOf(catalogue), 200) << catalogue.substr(0, 300);
         EXPECT_NE(catalogue.find("Small_01"), std::string::npos) << catalogue.substr(0, 300);
         writer.join();
         ASSERT_EQ(writes.size(), 6u);
         for (size_t i = 0; i < writes.size(); ++i) {
             const std::string answer = "write " + std::to_string(i) + ": " + writes[i].substr(0, 300);
             if (i < 3) {
                 EXPECT_NE(writes[i].find("<SaveDidiResult>"), std::string::npos) << answer;
             } else {
                 EXPECT_EQ(StatusOf(writes[i]), 500) << answer;
                 EXPECT_NE(writes[i].find("QuotaExceeded"), std::string::npos) << answer;
             }
         }
         // A write checks the quota against what the account keeps without reading it
         // back: all six together read far less than the account holds.
         const std::optional<size_t> readAfter = BytesRead();
         ASSERT_TRUE(readAfter);
         EXPECT_LT(*readAfter - *readBefore, static_cast<size_t>(kFullQuota) / 2)
             << "read " << (*readAfter - *readBefore) / 1024 << " KiB";
     },
     [](Target& r) {
         // Another account's quota is its own: bob saves the same document.
         const std::string session = SessionFor(r.port, kNormal, "bob");
         ASSERT_EQ(session.size(), 64u);
         const std::string saved = SessionCall(r.port, kNormal, "SaveDidi", session, SaveDidiArgs(FullWriteDidi()));
         EXPECT_NE(saved.find("<SaveDidiResult>"), std::string::npos) << saved.substr(0, 300);
     },
     16u << 20, 4u << 20, SmallAccessory},
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileClientTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileClientTest, TheNormalClientIsServedAndMemoryStaysBounded) {
    const HostileCase& c = GetParam();
    testing_support::TempDir dir;
    ServiceConfig config = QuickConfig();
    c.configure(config);
    if (c.prepare) c.prepare(dir.Path() / "data");
    RunningService service(dir.Path() / "data", config);
    Target run{service.Web(), service.Web().Port()};
    for (const char* user : {"anna", "bob"}) {
        const std::string answer = RawCall(run.port, "127.0.0.4", "Register", Registration(user, "right"));
        ASSERT_NE(answer.find("<RegisterResult>0</RegisterResult>"), std::string::npos) << answer;
    }
    malloc_trim(0);
    const size_t before = HeapInUse();
    size_t peak = 0;
    {
        HeapPeak sampler;
        c.attack(run);
        peak = sampler.Stop();
    }
    c.normal(run);
    const size_t after = HeapInUse();
    EXPECT_LE(peak, before + c.maxPeakGrowth) << "peak heap growth " << (peak - before) / 1024 << " KiB";
    EXPECT_LE(after, before + c.maxKeptGrowth) << "kept heap growth " << (after - before) / 1024 << " KiB";
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileClientTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase>& param) { return param.param.name; });

}  // namespace
}  // namespace service::testing
