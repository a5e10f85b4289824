// The web site's pages: help, and the account page opened only with the MD5 digest of the
// account's password, listing the accessories the account is offered.
#include <httplib.h>

#include <fstream>

#include "service/WebPages.h"
#include "service/tests/ServiceTest.h"

namespace service::testing {
namespace {

class WebPagesTest : public ServiceTest {
protected:
    // Each request uses a client of its own, so no connection state carries over. The result is
    // false when no answer arrived, and callers test it before reading the status.
    httplib::Result Get(const std::string& path) {
        httplib::Client client(Service().Url());
        return client.Get(path);
    }
};

}  // namespace

// The account page tests build their hashes with Md5Hex, so its output is pinned here against
// fixed lower-case digests.
TEST(Md5Hex, KnownDigests) {
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Hex("secret"), "5eb65d433a752f20d1da4eb86c784c8a");
}

TEST_F(WebPagesTest, HelpPage) {
    auto r = Get("/help.aspx");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->get_header_value("Content-Type").find("text/html"), std::string::npos);
    EXPECT_NE(r->body.find("Dezodu help"), std::string::npos);
}

TEST_F(WebPagesTest, PagesOfTheSitesTheServiceStandsInFor) {
    struct Case {
        std::string path, title;
    };
    for (const Case& c : std::vector<Case>{{"/", "Dezodu community"}, {"/channels/signup", "Streaming sign-up"}}) {
        auto r = Get(c.path);
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, 200) << c.path;
        EXPECT_NE(r->get_header_value("Content-Type").find("text/html"), std::string::npos) << c.path;
        EXPECT_NE(r->body.find(c.title), std::string::npos) << c.path;
    }
    // A path without a page still gets an HTTP answer, with status 404.
    auto other = Get("/live");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 404);
}

TEST_F(WebPagesTest, AccountPageChecksTheHashAndListsTheAccessories) {
    const auto folder = Dir() / "data" / "accessories";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "index.xml")
        << R"(<accessories><accessory id="7" sysname="Hat_red_01" name="Red &amp; hat" description="Felt"/></accessories>)";
    // The stub stands in for the archive; these requests ask for the listing and not for its
    // contents.
    std::ofstream(folder / "Hat_red_01.zip") << "PK";
    Service().SignUpAndLogin("anna.b", "secret");
    Service().SignUpAndLogin("other", "secret2");

    struct Case {
        std::string query;
        int status;
    };
    // Every refusal gives the same 403, whether the digest is wrong or empty, the bare password
    // was sent, or the name is unknown or missing.
    const std::vector<Case> cases = {
        {"login=anna.b&hash=" + Md5Hex("secret"), 200},
        {"login=anna%2Eb&hash=" + Md5Hex("secret"), 200},  // an escaped name reads the same
        {"login=anna.b&hash=" + Md5Hex("secret2"), 403},  // another account's password
        {"login=anna.b&hash=secret", 403},
        {"login=anna.b&hash=", 403},
        {"login=nobody&hash=" + Md5Hex("secret"), 403},
        {"hash=" + Md5Hex("secret"), 403},
    };
    for (const Case& c : cases) {
        auto r = Get("/gui.aspx?" + c.query);
        ASSERT_TRUE(r) << c.query;
        EXPECT_EQ(r->status, c.status) << c.query;
        // The page must show the ampersand of the name in escaped form, followed by a colon and
        // the description.
        const bool listed = r->body.find("Red &amp; hat: Felt") != std::string::npos;
        // This works both ways: the accessory has to be listed on success, and a refused page must
        // not show it.
        EXPECT_EQ(listed, c.status == 200) << c.query;
        if (c.status == 200) {
            EXPECT_NE(r->body.find("Signed in as <b>anna.b</b>"), std::string::npos);
        }
    }
}

// The page key comes with the account itself: a new account's page opens before its
// first login.
TEST_F(WebPagesTest, ANewAccountsPageOpensBeforeItsFirstLogin) {
    // Register is called directly because SignUpAndLogin would also log in, and that could supply
    // the key by itself. A result of 0 means the account was made.
    ASSERT_EQ(Service().Call("Register", Registration("anna", "secret")).result.value_or("?"), "0");
    const auto account = Service().Web().Store().FindAccount("anna");
    ASSERT_TRUE(account);
    EXPECT_TRUE(Service().Web().Store().PageKey(account->id));
    EXPECT_EQ(Get("/gui.aspx?login=anna&hash=" + Md5Hex("secret"))->status, 200);
}

TEST_F(WebPagesTest, AnAccountFromBeforeThePagesGetsItsKeyAtLogin) {
    Service().SignUpAndLogin("anna", "secret");
    auto account = Service().Web().Store().FindAccount("anna");
    ASSERT_TRUE(account);
    // Text that is no digest can match no hash, which puts the account in the state of one without
    // a usable key. The 403 that follows proves the key is really consulted.
    Service().Web().Store().SetPageKey(account->id, "not a hash");
    EXPECT_EQ(Get("/gui.aspx?login=anna&hash=" + Md5Hex("secret"))->status, 403);
    // Logging in replaces the unusable key, so the same request succeeds afterwards.
    ASSERT_TRUE(Service().Call("Authenticate", {{"userName", "anna"}, {"password", "secret"}}).result);
    EXPECT_EQ(Get("/gui.aspx?login=anna&hash=" + Md5Hex("secret"))->status, 200);
}

}  // namespace service::testing
