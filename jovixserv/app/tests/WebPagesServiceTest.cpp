// Every web page the program opens, answered by the local service that stands in for the
// web site, the community site and the streaming service's site.
#include <gtest/gtest.h>

#include <httplib.h>

#include <string>
#include <vector>

#include "jovixserv/app/AppSettings.h"
#include "jovixserv/app/WebPages.h"
#include "jovixserv/common/Settings.h"
#include "service/tests/SoapCaller.h"
#include "testing/TempDir.h"

TEST(WebPagesService, EveryPageTheProgramOpensIsServedByTheLocalService) {
    testing_support::TempDir dir;
    service::testing::RunningService local(dir.Path() / "service");
    local.SignUpAndLogin("anna.b", "secret");
    // As scripts/run leaves the settings: the web site is the local service; the community
    // site and the streaming service's site are not set, so they are the web site too.
    ASSERT_TRUE(RegSetString(kWebsiteValue, (local.Url() + "/").c_str()));

    struct Link {
        const char* what;
        std::string url;
    };
    const std::vector<Link> links = {
        {"help (tray Help, first run)", HelpPageUrl()},
        {"account page (Get New Tools!)", AccountPageUrl("anna.b", "secret")},
        {"live users (tray Watch live Dezodu users)", LiveUsersPageUrl()},
        {"streaming sign-up (broadcast dialog)", BroadcastSignupPageUrl()},
    };
    httplib::Client client(local.Url());
    for (const Link& link : links) {
        ASSERT_EQ(link.url.rfind(local.Url() + "/", 0), 0u) << link.what << ": " << link.url;
        const auto answer = client.Get(link.url.substr(local.Url().size()));
        ASSERT_TRUE(answer) << link.what;
        EXPECT_EQ(answer->status, 200) << link.what << ": " << link.url;
        EXPECT_NE(answer->get_header_value("Content-Type").find("text/html"), std::string::npos) << link.what;
    }
}
