// The client address behind a trusted proxy, met over TCP: the address a failed login is
// counted against (the first failure closes an address) shows which address the service
// took for the client. The proxy is 127.0.0.20; the clients it names are 127.0.0.5x.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "service/ProxyTrust.h"
#include "service/tests/RawClient.h"
#include "service/tests/SoapCaller.h"
#include "testing/TempDir.h"
#include "testing/WaitFor.h"

namespace service::testing {
namespace {

using testing_support::WaitFor;

constexpr const char* kProxy = "127.0.0.20";
const char* const kProbed[] = {"127.0.0.20", "127.0.0.21", "127.0.0.50", "127.0.0.51", "127.0.0.60"};

std::string Login(int port, const std::string& source, const std::string& user, const std::string& password,
                  const std::string& fields = {}) {
    return RawCall(port, source, "Authenticate", {{"userName", user}, {"password", password}}, fields);
}

struct ProxyCase {
    const char* name;
    std::vector<std::string> trusted;
    const char* source;
    std::string fields;  // header lines the request carries
    int status;          // of the failed login
    const char* charged; // the address closed by it; nullptr: none
};

void PrintTo(const ProxyCase& c, std::ostream* out) { *out << c.name; }

const ProxyCase kCases[] = {
    {"NoProxyConfiguredHeaderIgnored", {}, kProxy, "X-Forwarded-For: 127.0.0.50\r\n", 500, "127.0.0.20"},
    {"TrustedProxyNamesTheClient", {kProxy}, kProxy, "X-Forwarded-For: 127.0.0.50\r\n", 500, "127.0.0.50"},
    {"RightmostEntryIsBelieved", {kProxy}, kProxy, "X-Forwarded-For: 127.0.0.60, 127.0.0.50\r\n", 500, "127.0.0.50"},
    {"LinesOfTheFieldJoinInOrder", {kProxy}, kProxy,
     "X-Forwarded-For: 127.0.0.60\r\nx-forwarded-for: 127.0.0.51\r\n", 500, "127.0.0.51"},
    {"ClientSentEntriesLeftOfItAreNotChecked", {kProxy}, kProxy, "X-Forwarded-For: garbage,127.0.0.50\r\n", 500,
     "127.0.0.50"},
    {"UntrustedPeerHeaderIgnored", {kProxy}, "127.0.0.21", "X-Forwarded-For: 127.0.0.50\r\n", 500, "127.0.0.21"},
    {"TrustedProxyWithoutHeaderIsTheClient", {kProxy}, kProxy, "", 500, "127.0.0.20"},
    {"OurOwnAddressHeaderStillDropped", {kProxy}, kProxy,
     std::string(kClientAddressHeader) + ": 127.0.0.60\r\nX-Forwarded-For: 127.0.0.50\r\n", 500, "127.0.0.50"},
    {"AddressWithPortRefused", {kProxy}, kProxy, "X-Forwarded-For: 127.0.0.50:4711\r\n", 400, nullptr},
    {"NameRefused", {kProxy}, kProxy, "X-Forwarded-For: client.example\r\n", 400, nullptr},
    {"EmptyRightmostEntryRefused", {kProxy}, kProxy, "X-Forwarded-For: 127.0.0.50, \r\n", 400, nullptr},
    {"BlankValueRefused", {kProxy}, kProxy, "X-Forwarded-For: \r\n", 400, nullptr},
    {"LeadingZerosRefused", {kProxy}, kProxy, "X-Forwarded-For: 127.0.0.050\r\n", 400, nullptr},
    {"MalformedFromUntrustedPeerIgnored", {kProxy}, "127.0.0.21", "X-Forwarded-For: nonsense\r\n", 500,
     "127.0.0.21"},
};

class ProxyTrustTest : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(ProxyTrustTest, TheClientAddressIsTheSocketsOrATrustedProxysWord) {
    const ProxyCase& c = GetParam();
    testing_support::TempDir dir;
    ServiceConfig config = QuickConfig();
    config.trustedProxies = c.trusted;
    config.loginFreeFailuresPerName = 1000;
    config.loginFreeFailuresPerAddress = 0;  // the first failure closes an address
    config.loginBackoffSeconds = 600;
    RunningService service(dir.Path() / "data", config);
    const int port = service.Web().Port();
    ASSERT_EQ(service.Call("Register", Registration("bob", "right")).result.value_or("?"), "0");

    const std::string answer = Login(port, c.source, "anna", "wrong", c.fields);
    EXPECT_EQ(StatusOf(answer), c.status) << answer.substr(0, 300);
    if (c.status == 500) {
        EXPECT_NE(answer.find("AuthenticationFailed"), std::string::npos) << answer;
    }

    // Straight from each address (no header): only the charged one is closed.
    for (const char* address : kProbed) {
        const std::string probe = Login(port, address, "bob", "right");
        const bool closed = probe.find("TooManyFailures") != std::string::npos;
        EXPECT_EQ(closed, c.charged != nullptr && std::string(c.charged) == address)
            << address << ": " << probe.substr(0, 300);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProxyTrustTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ProxyCase>& param) { return param.param.name; });

// Behind a trusted proxy the connections count towards the clients it names: the proxy
// may hold more than one address's share, a named client no more than its own.
TEST(ProxyConnectionsTest, ATrustedProxysConnectionsCountTowardsTheNamedClients) {
    testing_support::TempDir dir;
    ServiceConfig config = QuickConfig();
    config.trustedProxies = {kProxy};
    config.connectionsPerAddress = 2;
    config.bodySeconds = 600;  // the held connections outlive the test
    RunningService service(dir.Path() / "data", config);
    const int port = service.Web().Port();
    const std::string body = BuildEnvelope("GetMandVer", {}, std::nullopt);
    std::string head = SoapPostHead("GetMandVer", body.size());
    const auto named = [&](const std::string& client) {
        std::string h = head;
        h.insert(h.size() - 2, "X-Forwarded-For: " + client + "\r\n");
        return h;
    };
    // Four held requests through the proxy (headers whole, body pending), two per client.
    std::vector<std::unique_ptr<RawClient>> held;
    for (const char* client : {"127.0.0.50", "127.0.0.50", "127.0.0.51", "127.0.0.51"}) {
        held.push_back(std::make_unique<RawClient>(port, kProxy));
        ASSERT_TRUE(held.back()->Send(named(client)));
    }
    ASSERT_TRUE(WaitFor([&] { return service.Web().OpenConnections() == 4; }));
    RawClient third(port, kProxy);
    third.Send(named("127.0.0.50") + body);
    const std::string refused = third.ReadToEnd();
    EXPECT_EQ(StatusOf(refused), 503) << refused;
    RawClient other(port, kProxy);
    other.Send(named("127.0.0.52") + body);
    const std::string served = other.ReadToEnd();
    EXPECT_NE(served.find("<GetMandVerResult>2.87</GetMandVerResult>"), std::string::npos) << served;
}

TEST(ProxyTrustParseTest, OnlyAddressLiteralsAreAddresses) {
    EXPECT_EQ(ProxyTrust::Canonical("10.0.0.1").value_or("-"), "10.0.0.1");
    EXPECT_EQ(ProxyTrust::Canonical("0:0:0::1").value_or("-"), "::1");
    EXPECT_EQ(ProxyTrust::Canonical("2001:DB8::1").value_or("-"), "2001:db8::1");
    for (const char* bad : {"", " 10.0.0.1", "10.0.0.1 ", "[::1]", "10.0.0", "10.0.0.256", "10.0.0.1/8", "localhost",
                            "1.2.3.4.5", "::1%lo"})
        EXPECT_FALSE(ProxyTrust::Canonical(bad)) << bad;
    EXPECT_EQ(ProxyTrust::ForwardedClient(" 1.1.1.1 ,\t2001:db8::7 ").value_or("-"), "2001:db8::7");
    EXPECT_FALSE(ProxyTrust::ForwardedClient("1.1.1.1,"));
    EXPECT_FALSE(ProxyTrust::ForwardedClient("unknown"));
}

}  // namespace
}  // namespace service::testing
