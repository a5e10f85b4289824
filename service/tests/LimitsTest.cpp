// The service's limits, met by real clients over TCP: deadlines for headers and bodies,
// connections per client address, chunked body caps, bounded password hashing and the
// slowing of failed logins. Nothing here measures time: the tests wait for states, with
// hang guards far above what any of them needs.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "service/tests/RawClient.h"
#include "service/tests/SoapCaller.h"
#include "testing/TempDir.h"
#include "testing/WaitFor.h"

namespace service::testing {
namespace {

using testing_support::WaitFor;

std::string Envelope(const std::string& method, const Args& args = {}) {
    return BuildEnvelope(method, args, std::nullopt);
}

class LimitsTest : public ::testing::Test {
protected:
    void Start(ServiceConfig config, LoginThrottle::Clock clock = &std::chrono::steady_clock::now) {
        ServiceOptions options;
        options.dataFolder = m_dir.Path() / "data";
        options.config = std::move(config);
        options.clock = std::move(clock);
        m_web = std::make_unique<WebService>(std::move(options));
        m_web->Start();
    }
    WebService& Web() { return *m_web; }
    int Port() { return m_web->Port(); }

    testing_support::TempDir m_dir;
    std::unique_ptr<WebService> m_web;
};

// Slow clients that each hold a connection, sending their headers a byte at a time, take
// no request thread: with more of them than threads, others are still served, and each
// slow one is cut off with 408 when its header deadline passes.
TEST_F(LimitsTest, SlowClientsDoNotStopOthersAndMeetTheirDeadline) {
    ServiceConfig config = QuickConfig();
    config.workerThreads = 2;
    config.headerSeconds = 2;
    Start(config);
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 12; ++i) {
        slow.push_back(std::make_unique<RawClient>(Port()));
        ASSERT_TRUE(slow.back()->Connected());
        ASSERT_TRUE(slow.back()->Send("P"));
    }
    ASSERT_TRUE(WaitFor([&] { return Web().OpenConnections() == 12; }));
    for (auto& client : slow) client->Send("O");  // still dripping

    SoapReply reply = Call(Web().BaseUrl(), "GetMandVer");
    EXPECT_EQ(reply.result.value_or("?"), "2.87") << reply.body;
    EXPECT_EQ(StatusOf(RawCall(Port(), "127.0.0.1", "GetNMandVer")), 200);

    for (auto& client : slow) {
        const std::string answer = client->ReadToEnd();
        EXPECT_EQ(StatusOf(answer), 408) << answer;
    }
    EXPECT_TRUE(WaitFor([&] { return Web().OpenConnections() == 0; }));
}

// Headers in time but a body that stalls: 408 once the body deadline passes.
TEST_F(LimitsTest, AStalledBodyMeetsItsDeadline) {
    ServiceConfig config = QuickConfig();
    config.bodySeconds = 1;
    Start(config);
    RawClient client(Port());
    ASSERT_TRUE(client.Send(SoapPostHead("GetMandVer", 100) + "<soap:Env"));
    const std::string answer = client.ReadToEnd();
    EXPECT_EQ(StatusOf(answer), 408) << answer;
}

// One address may hold only so many connections; the next is refused with 503 while
// another address is served, and a freed connection can be taken again.
TEST_F(LimitsTest, ConnectionsPerClientAddressAreCapped) {
    ServiceConfig config = QuickConfig();
    config.connectionsPerAddress = 3;
    config.headerSeconds = 600;  // the held connections outlive the test
    Start(config);
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<RawClient>(Port()));
        ASSERT_TRUE(held.back()->Send("POST"));
    }
    ASSERT_TRUE(WaitFor([&] { return Web().OpenConnections() == 3; }));
    EXPECT_EQ(StatusOf(RawCall(Port(), "127.0.0.1", "GetMandVer")), 503);
    const std::string other = RawCall(Port(), "127.0.0.2", "GetMandVer");
    EXPECT_EQ(StatusOf(other), 200) << other;
    EXPECT_NE(other.find("<GetMandVerResult>2.87</GetMandVerResult>"), std::string::npos) << other;

    held.pop_back();
    ASSERT_TRUE(WaitFor([&] { return Web().OpenConnections() == 2; }));
    EXPECT_EQ(StatusOf(RawCall(Port(), "127.0.0.1", "GetMandVer")), 200);
}

// A connection refused at connect time because its address holds too many already gets
// its 503 even while it is still sending its request: the service reads and drops what
// comes for a moment instead of resetting the connection.
TEST_F(LimitsTest, AConnectionRefusedAtConnectGetsItsAnswer) {
    ServiceConfig config = QuickConfig();
    config.connectionsPerAddress = 1;
    config.headerSeconds = 600;
    Start(config);
    RawClient held(Port());
    ASSERT_TRUE(held.Send("POST"));
    ASSERT_TRUE(WaitFor([&] { return Web().OpenConnections() == 1; }));
    RawClient refused(Port());
    const std::string body(4u << 20, ' ');
    EXPECT_TRUE(refused.Send(SoapPostHead("GetMandVer", body.size()) + body));
    refused.FinishSending();
    const std::string answer = refused.ReadToEnd();
    EXPECT_EQ(StatusOf(answer), 503) << answer;
}

// Bodies held at once are capped over all connections: a body that would pass the cap is
// refused with 503, and once the others are gone a body is taken again.
TEST_F(LimitsTest, BodiesHeldAtOnceAreCapped) {
    ServiceConfig config = QuickConfig();
    config.maxBufferedBytes = 96u << 10;
    Start(config);
    const std::string filler(40u << 10, ' ');
    std::vector<std::unique_ptr<RawClient>> holding;
    for (int i = 0; i < 2; ++i) {
        holding.push_back(std::make_unique<RawClient>(Port()));
        ASSERT_TRUE(holding.back()->Send(SoapPostHead("GetMandVer", 100u << 10) + filler));
    }
    ASSERT_TRUE(WaitFor([&] { return Web().BufferedBytes() == 2 * filler.size(); }));
    RawClient third(Port());
    third.Send(SoapPostHead("GetMandVer", 100u << 10) + filler);
    const std::string refused = third.ReadToEnd();
    EXPECT_EQ(StatusOf(refused), 503) << refused;
    holding.clear();
    ASSERT_TRUE(WaitFor([&] { return Web().OpenConnections() == 0; }));
    EXPECT_EQ(Web().BufferedBytes(), 0u);
    EXPECT_EQ(StatusOf(RawCall(Port(), "127.0.0.1", "GetMandVer")), 200);
}

// Chunked bodies count against the body limit as they arrive, without their framing.
TEST_F(LimitsTest, ChunkedBodiesAreReadAndCapped) {
    ServiceConfig config = QuickConfig();
    config.maxBodyBytes = 64u << 10;
    Start(config);

    // A chunked call within the limit is answered, however small its chunks.
    {
        const std::string body = Envelope("GetMandVer");
        std::string request = SoapPostHeadChunked("GetMandVer");
        for (size_t at = 0; at < body.size(); at += 7) {
            const std::string piece = body.substr(at, 7);
            char size[16];
            std::snprintf(size, sizeof size, "%zx;ext=1\r\n", piece.size());
            request += size + piece + "\r\n";
        }
        request += "0\r\nX-Trailer: 1\r\n\r\n";
        RawClient client(Port());
        client.Send(request);
        const std::string answer = client.ReadToEnd();
        EXPECT_EQ(StatusOf(answer), 200) << answer;
        EXPECT_NE(answer.find("2.87"), std::string::npos) << answer;
    }
    // Many small chunks over the limit: 413 before the client has sent a tenth of it.
    {
        RawClient client(Port());
        client.Send(SoapPostHeadChunked("GetMandVer"));
        const std::string chunk = "1000\r\n" + std::string(0x1000, ' ') + "\r\n";
        size_t sent = 0;
        while (sent < 10 * config.maxBodyBytes && client.Send(chunk)) sent += 0x1000;
        client.FinishSending();
        const std::string answer = client.ReadToEnd();
        EXPECT_EQ(StatusOf(answer), 413) << answer;
    }
    // One chunk that announces more than the limit: refused before its data comes.
    {
        RawClient client(Port());
        client.Send(SoapPostHeadChunked("GetMandVer") + "100000\r\n");
        EXPECT_EQ(StatusOf(client.ReadToEnd()), 413);
    }
    // Broken framing and both framings at once are bad requests.
    const std::string broken[] = {
        SoapPostHeadChunked("GetMandVer") + "zz\r\n",
        SoapPostHeadChunked("GetMandVer") + "3\r\nabcXX",
        "POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
        "POST / HTTP/1.1\r\nContent-Length: -3\r\n\r\n",
    };
    for (const std::string& request : broken) {
        RawClient client(Port());
        client.Send(request);
        EXPECT_EQ(StatusOf(client.ReadToEnd()), 400) << request;
    }
    // A body over the limit with Content-Length is refused from its headers.
    RawClient sized(Port());
    sized.Send(SoapPostHead("GetMandVer", config.maxBodyBytes + 1));
    EXPECT_EQ(StatusOf(sized.ReadToEnd()), 413);
    // Oversized headers.
    RawClient huge(Port());
    huge.Send("GET / HTTP/1.1\r\nX-Long: " + std::string(64u << 10, 'a'));
    EXPECT_EQ(StatusOf(huge.ReadToEnd()), 431);
}

// The client's address comes from the connection, never from a header the client sends.
TEST_F(LimitsTest, TheClientAddressHeaderCannotBeForged) {
    ServiceConfig config = QuickConfig();
    config.loginFreeFailuresPerName = 100;
    config.loginFreeFailuresPerAddress = 0;
    Start(config);
    // Each attempt claims another address; all of them come from 127.0.0.1, which the
    // first failure closes.
    const std::string body = Envelope("Authenticate", {{"userName", "x"}, {"password", "y"}});
    for (const char* claimed : {"10.9.9.9", "10.8.8.8"}) {
        std::string head = SoapPostHead("Authenticate", body.size());
        head.insert(head.size() - 2, std::string(kClientAddressHeader) + ": " + claimed + "\r\n");
        RawClient client(Port());
        client.Send(head + body);
        const std::string answer = client.ReadToEnd();
        EXPECT_NE(answer.find(claimed == std::string("10.9.9.9") ? "AuthenticationFailed" : "TooManyFailures"),
                  std::string::npos)
            << answer;
    }
}

// Failed logins close first the user name, then (with more failures) the address, for a
// time that doubles; a closed login is refused without looking at the password. The
// clock is the test's own.
TEST_F(LimitsTest, RepeatedLoginFailuresAreSlowedPerNameAndPerAddress) {
    auto now = std::make_shared<std::atomic<std::chrono::steady_clock::rep>>(0);
    ServiceConfig config = QuickConfig();
    config.loginFreeFailuresPerName = 3;
    config.loginFreeFailuresPerAddress = 6;
    config.loginBackoffSeconds = 10;
    Start(config, [now] { return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(*now)); });
    const auto advance = [&](std::chrono::seconds by) {
        *now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(by).count();
    };
    const std::string url = Web().BaseUrl();
    ASSERT_EQ(Call(url, "Register", Registration("anna", "right")).result.value_or("?"), "0");
    ASSERT_EQ(Call(url, "Register", Registration("bob", "right")).result.value_or("?"), "0");
    const auto login = [&](const std::string& user, const std::string& password) {
        return Call(url, "Authenticate", {{"userName", user}, {"password", password}});
    };

    for (int i = 0; i < 4; ++i) EXPECT_EQ(login("anna", "wrong").errorCode, "AuthenticationFailed") << i;
    SoapReply closed = login("anna", "right");
    EXPECT_EQ(closed.errorCode, "TooManyFailures") << closed.body;
    EXPECT_EQ(closed.faultCode, "soap:Client");
    EXPECT_EQ(closed.faultString, "Too many failed logins; try again in 10 seconds");
    EXPECT_TRUE(login("bob", "right").result);  // another name from the same address

    advance(std::chrono::seconds(10));
    EXPECT_EQ(login("anna", "wrong").errorCode, "AuthenticationFailed");
    EXPECT_EQ(login("anna", "right").faultString, "Too many failed logins; try again in 20 seconds");
    advance(std::chrono::seconds(20));
    EXPECT_TRUE(login("anna", "right").result);
    EXPECT_EQ(login("anna", "wrong").errorCode, "AuthenticationFailed");  // a success cleared the name

    // The address has 6 failures now; the 7th closes it for every name.
    EXPECT_EQ(login("carl", "x").errorCode, "AuthenticationFailed");
    EXPECT_EQ(login("bob", "right").errorCode, "TooManyFailures");
    const std::string elsewhere =
        RawCall(Port(), "127.0.0.2", "Authenticate", {{"userName", "bob"}, {"password", "right"}});
    EXPECT_NE(elsewhere.find("<AuthenticateResult>"), std::string::npos) << elsewhere;
}

// Many logins at once: never more hashes than the slots, and every call is answered (a
// session, or the fault Busy) while other calls go on.
TEST_F(LimitsTest, PasswordHashingIsBounded) {
    ServiceConfig config = QuickConfig();
    config.hashConcurrency = 1;
    config.hashWaiting = 1;
    config.workerThreads = 8;
    config.connectionsPerAddress = 64;  // all the calls come from 127.0.0.1
    Start(config);
    const std::string url = Web().BaseUrl();
    ASSERT_EQ(Call(url, "Register", Registration("anna", "right")).result.value_or("?"), "0");
    std::atomic<int> sessions = 0, busy = 0, other = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
        threads.emplace_back([&] {
            SoapReply r = Call(url, "Authenticate", {{"userName", "anna"}, {"password", "right"}});
            if (r.result) ++sessions;
            if (r.errorCode == "Busy" && r.faultCode == "soap:Server") ++busy;
        });
    }
    for (int i = 0; i < 4; ++i)
        if (Call(url, "GetMandVer").result) ++other;
    for (auto& t : threads) t.join();
    EXPECT_EQ(sessions + busy, 16);
    EXPECT_GE(sessions, 1);
    EXPECT_EQ(other, 4);
    EXPECT_EQ(Web().Handlers().Hashing().Peak(), 1u);
}

TEST(HashingSlotsTest, WaitersQueueUpToTheLimitAndTheRestAreTurnedAway) {
    HashingSlots slots(1, 1);
    auto first = slots.Enter();
    ASSERT_TRUE(first);
    std::atomic<bool> entered = false;
    std::thread waiter([&] {
        auto slot = slots.Enter();
        entered = slot.has_value();
    });
    ASSERT_TRUE(WaitFor([&] { return slots.Waiting() == 1; }));
    EXPECT_FALSE(slots.Enter());  // one runs, one waits: no room
    EXPECT_FALSE(entered);
    first.reset();
    waiter.join();
    EXPECT_TRUE(entered);
    EXPECT_TRUE(slots.Enter());
    EXPECT_EQ(slots.Peak(), 1u);
}

TEST(LoginThrottleTest, BackoffDoublesUpToItsMostAndIsForgotten) {
    std::chrono::steady_clock::time_point now{};
    LoginThrottle throttle(ThrottleRule{2, std::chrono::seconds(1), std::chrono::seconds(5), std::chrono::seconds(60)},
                           ThrottleRule{1000, std::chrono::seconds(1), std::chrono::seconds(5), std::chrono::seconds(60)},
                           [&] { return now; });
    const struct {
        int failures;
        std::optional<std::chrono::seconds> closed;
    } cases[] = {{1, std::nullopt}, {2, std::nullopt}, {3, std::chrono::seconds(1)}, {4, std::chrono::seconds(2)},
                 {5, std::chrono::seconds(4)}, {6, std::chrono::seconds(5)}, {7, std::chrono::seconds(5)}};
    for (const auto& c : cases) {
        throttle.Failed("anna", "a");
        EXPECT_EQ(throttle.Closed("anna", "b"), c.closed) << c.failures;
        if (c.closed) now += *c.closed;
        EXPECT_EQ(throttle.Closed("anna", "b"), std::nullopt) << c.failures;
    }
    EXPECT_EQ(throttle.Closed("bob", "a"), std::nullopt);
    now += std::chrono::seconds(60);  // forgotten: two free failures again
    throttle.Failed("anna", "a");
    throttle.Failed("anna", "a");
    EXPECT_EQ(throttle.Closed("anna", "a"), std::nullopt);
    throttle.Failed("anna", "a");
    EXPECT_EQ(throttle.Closed("anna", "a"), std::chrono::seconds(1));
}

}  // namespace
}  // namespace service::testing
