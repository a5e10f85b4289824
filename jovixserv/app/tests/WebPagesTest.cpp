// Web page addresses and opening them: only http and https.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "jovixserv/app/AppSettings.h"
#include "jovixserv/app/WebPages.h"
#include "jovixserv/client/ClientSettings.h"
#include "jovixserv/common/Settings.h"
#include "jovixserv/common/tests/LogReader.h"
#include "platform/shell/UrlOpener.h"

namespace {

// Swaps the process's URL opener for one that records the address and reports success, so no
// browser starts and a test can see exactly what would have been opened.
class WebPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SetUrlOpener hands back the opener it replaces. The new one captures this fixture, so
        // TearDown has to put the old one back before the fixture is destroyed.
        m_previous = platform::SetUrlOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override { platform::SetUrlOpener(m_previous); }
    std::vector<std::string> opened;

private:
    platform::UrlOpener m_previous;
};

}  // namespace

TEST_F(WebPagesTest, AccountPageEscapesTheNameAndCarriesTheMd5OfThePassword) {
    ASSERT_TRUE(RegSetString(kWebsiteValue, "https://www.example.org/"));
    struct Case {
        std::string user, password, url;
    };
    // The name is escaped byte by byte: "&" becomes %26, a space %20, and the two UTF-8 bytes of
    // the "ö" become %C3%B6. The hash is lower-case hex, and an empty password still gets one,
    // that of zero bytes.
    const std::vector<Case> cases = {
        {"anna", "secret", "https://www.example.org/gui.aspx?login=anna&hash=5ebe2294ecd0e0f08eab7690d2a6ee69"},
        {"a&b=c d", "", "https://www.example.org/gui.aspx?login=a%26b%3Dc%20d&hash=d41d8cd98f00b204e9800998ecf8427e"},
        {"J\xc3\xb6rg#1", "a", "https://www.example.org/gui.aspx?login=J%C3%B6rg%231&hash=0cc175b9c0f1b6a831c399e269772661"},
    };
    for (const Case& c : cases) EXPECT_EQ(AccountPageUrl(c.user, c.password), c.url) << c.user;
    EXPECT_EQ(HelpPageUrl(), "https://www.example.org/help.aspx");
    // A web site setting that is no web address: the page is refused, and the log keeps no hash.
    ASSERT_TRUE(RegSetString(kWebsiteValue, "file:///tmp"));
    // Created before the call, so that NewText covers what the refusal writes.
    const LogReader log;
    EXPECT_FALSE(OpenWebPage(AccountPageUrl("anna", "secret")));
    // These are the first eight digits of the hash of "secret" from the first case. The next check
    // wants the address up to its path, so the log entry must drop the query but still show which
    // page was refused.
    EXPECT_EQ(log.NewText().find("5ebe2294"), std::string::npos);
    EXPECT_NE(log.NewText().find("file:///tmp/gui.aspx"), std::string::npos);
}

// Holds only while no web site is stored, so it depends on starting without a value set by another
// test.
TEST_F(WebPagesTest, TheWebSiteDefaultsToTheLocalService) {
    EXPECT_EQ(GetWebsiteAddress(), kDefaultServerAddress);
    EXPECT_EQ(HelpPageUrl(), std::string(kDefaultServerAddress) + "/help.aspx");
}

TEST_F(WebPagesTest, LiveUsersAndStreamingSignUpAreOnTheirOwnSitesWhichDefaultToTheWebSite) {
    ASSERT_TRUE(RegSetString(kWebsiteValue, "https://www.example.org/"));
    EXPECT_EQ(LiveUsersPageUrl(), "https://www.example.org/");
    EXPECT_EQ(BroadcastSignupPageUrl(), "https://www.example.org/channels/signup");
    // The doubled slash must shrink to one, and the streaming address below, which has none, must
    // gain one before its path.
    ASSERT_TRUE(RegSetString(kCommunitySiteValue, "https://community.example.org//"));
    ASSERT_TRUE(RegSetString(kStreamingSiteValue, "https://streaming.example.net"));
    EXPECT_EQ(LiveUsersPageUrl(), "https://community.example.org/");
    EXPECT_EQ(BroadcastSignupPageUrl(), "https://streaming.example.net/channels/signup");
}

TEST_F(WebPagesTest, TheWebSitesHostNameIsTheAddressWithoutSchemePortOrPath) {
    // The user name before "@" is dropped along with the port. The brackets of an IPv6 address
    // stay, and the colons inside them must not be taken for the start of a port. An address
    // without a scheme is accepted too.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://www.example.org/", "www.example.org"},
        {"http://127.0.0.1:18087", "127.0.0.1"},
        {"https://user@site.example:8443/path?q=1", "site.example"},
        {"http://[::1]:8080/", "[::1]"},
        {"www.example.org", "www.example.org"},
    };
    for (const auto& [address, host] : cases) {
        ASSERT_TRUE(RegSetString(kWebsiteValue, address.c_str()));
        EXPECT_EQ(GetWebsiteHost(), host) << address;
    }
}

TEST_F(WebPagesTest, OnlyHttpAndHttpsAreOpened) {
    struct Case {
        const char* url;
        bool opens;
    };
    // The scheme is matched without regard to case, so "HTTPS:" opens. A plain path and an empty
    // address have no scheme and are refused.
    for (const Case& c : std::vector<Case>{{"http://127.0.0.1:8/help.aspx", true},
                                           {"HTTPS://example.org/update", true},
                                           {"file:///etc/passwd", false},
                                           {"javascript:alert(1)", false},
                                           {"/usr/bin/xterm", false},
                                           {"", false},
                                           {"ftp://example.org/x", false},
                                           {"file:///x?secret=1", false}}) {
        // The list and the log reader start afresh for each case; otherwise an earlier page or
        // refusal would be counted again.
        opened.clear();
        const LogReader log;
        EXPECT_EQ(OpenWebPage(c.url), c.opens) << c.url;
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.url;
        const std::string logged = log.NewText();
        EXPECT_EQ(logged.find("Refused to open a web page") != std::string::npos, !c.opens) << c.url << logged;
    }
}

TEST(AutostartWait, IsASettingWithA120SecondDefault) {
    struct Case {
        const char* stored;
        DWORD ms;
    };
    // The setting is in seconds and the result in milliseconds: "5" gives 5000. The accepted range
    // runs from 0 to 3600, both included; 3601, a negative number, a word or an empty value falls
    // back to 120000 instead of being clamped.
    for (const Case& c : std::vector<Case>{{"", 120000}, {"0", 0}, {"5", 5000}, {"3600", 3600000},
                                           {"3601", 120000}, {"-1", 120000}, {"ten", 120000}}) {
        ASSERT_TRUE(RegSetString(kAutostartWaitValue, c.stored));
        EXPECT_EQ(GetAutostartWaitMs(), c.ms) << c.stored;
    }
}
