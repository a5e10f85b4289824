// Dialog 105, the broadcast account: the order of its checks, what it stores (the password
// sealed, only when remembered), what Cancel leaves alone, and a plain stored password.
#include <gtest/gtest.h>

#include "jovixserv/app/AppMessageBox.h"
#include "jovixserv/app/AppResources.h"
#include "jovixserv/app/AppSettings.h"
#include "jovixserv/app/DovivBroadcastDlg.h"
#include "jovixserv/app/tests/DialogScript.h"
#include "jovixserv/common/ProtectedSetting.h"
#include "jovixserv/common/Settings.h"
#include "platform/shell/UrlOpener.h"

using namespace app_testing;
using Broadcast = Scripted<CDovivBroadcastDlg>;

namespace {

// Replaces message boxes with a recorder that stores "caption: text" and answers IDOK at once, so
// a complaint from the dialog cannot block the script. The recorder captures the fixture, so
// TearDown must remove it before the fixture is destroyed.
class DovivBroadcastDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SelectDisplay(platform::MakeHeadlessDisplay(1024, 768));
        InitCommonControls();
        SetAppMessageBox([this](HWND, const char* text, const char* caption, UINT) {
            boxes.push_back(std::string(caption != nullptr ? caption : "") + ": " + (text != nullptr ? text : ""));
            return IDOK;
        });
    }
    void TearDown() override { SetAppMessageBox({}); }
    std::vector<std::string> boxes;
};

TEST_F(DovivBroadcastDlgTest, EachMissingFieldIsNamedInOrderAndTheDialogStays) {
    // Each step finds the form as the previous one left it. The first OK has no field filled, and
    // the second has only the channel and password, so both name the username. The third has
    // "anna" and "chan" but no password; the fourth has "anna" and "pw" but no channel. Reaching
    // the fifth step shows that none of the four refusals closed the dialog.
    Broadcast dialog({
        [](Broadcast& d) { d.Click(IDOK); },
        [](Broadcast& d) {
            d.Type(IDC_BROADCAST_CHANNEL, "chan");
            d.Type(IDC_BROADCAST_PASSWORD, "pw");
            d.Click(IDOK);
        },
        [](Broadcast& d) {
            d.Type(IDC_BROADCAST_USER, "anna");
            d.Type(IDC_BROADCAST_PASSWORD, "");
            d.Click(IDOK);
        },
        [](Broadcast& d) {
            d.Type(IDC_BROADCAST_PASSWORD, "pw");
            d.Type(IDC_BROADCAST_CHANNEL, "");
            d.Click(IDOK);
        },
        [](Broadcast& d) {
            EXPECT_EQ(d.Title(), "Dezodu broadcast");
            d.Click(IDCANCEL);
        },
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Dezodu: Please specify the username", "Dezodu: Please specify the username",
                                               "Dezodu: Please specify the password",
                                               "Dezodu: Please specify the channel"}));
    // Holds only if the settings contain no username when the test starts.
    EXPECT_EQ(RegGetString(kBroadcastUsernameValue), "") << "nothing stored while the form is incomplete";
}

TEST_F(DovivBroadcastDlgTest, StartStoresTheAccountWithTheRememberedPasswordSealed) {
    Broadcast dialog({[](Broadcast& d) {
        d.Type(IDC_BROADCAST_USER, "anna");
        d.Type(IDC_BROADCAST_PASSWORD, "s3cret");
        d.Type(IDC_BROADCAST_CHANNEL, "music");
        // The click toggles the box, so this ticks it only because it starts unticked when nothing
        // is stored. In the second run the same click unticks it.
        d.Click(IDC_BROADCAST_REMEMBER);
        d.Click(IDOK);
    }});
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(dialog.GetUserName(), "anna");
    EXPECT_EQ(dialog.GetPassword(), "s3cret");
    EXPECT_EQ(dialog.GetChannel(), "music");
    EXPECT_EQ(RegGetString(kBroadcastUsernameValue), "anna");
    EXPECT_EQ(RegGetString(kBroadcastChannelValue), "music");
    EXPECT_EQ(RegGetString(kBroadcastPasswordRememberValue), "yes");
    EXPECT_EQ(RegGetProtectedString(kBroadcastPasswordValue), "s3cret");
    // Reads the raw stored value, where the line above reads it unsealed. Searching backwards from
    // position 0 can match only at the very start, so a result of 0 means the value begins with
    // the prefix.
    EXPECT_EQ(RegGetString(kBroadcastPasswordValue).rfind(kProtectedValuePrefix, 0), 0u) << "never in clear";

    // The next time the form comes filled in, and unticking forgets the password.
    Broadcast again({[](Broadcast& d) {
        EXPECT_EQ(d.Text(IDC_BROADCAST_USER), "anna");
        EXPECT_EQ(d.Text(IDC_BROADCAST_PASSWORD), "s3cret");
        EXPECT_EQ(d.Text(IDC_BROADCAST_CHANNEL), "music");
        EXPECT_TRUE(d.Checked(IDC_BROADCAST_REMEMBER));
        d.Click(IDC_BROADCAST_REMEMBER);
        d.Click(IDOK);
    }});
    ASSERT_EQ(again.DoModal(), IDOK);
    // Unticking affects only what is stored: the dialog object still hands its caller the typed
    // password, while the stored value becomes empty and the flag "no".
    EXPECT_EQ(again.GetPassword(), "s3cret") << "this broadcast still has it";
    EXPECT_EQ(RegGetString(kBroadcastPasswordValue), "");
    EXPECT_EQ(RegGetString(kBroadcastPasswordRememberValue), "no");
}

TEST_F(DovivBroadcastDlgTest, CancelStoresNothingAndAPlainOldPasswordStillReads) {
    ASSERT_TRUE(RegSetString(kBroadcastUsernameValue, "old"));
    // Written without sealing, so the value lacks the protected prefix; the dialog must show such
    // a value as it stands.
    ASSERT_TRUE(RegSetString(kBroadcastPasswordValue, "plain"));
    ASSERT_TRUE(RegSetString(kBroadcastPasswordRememberValue, "yes"));
    Broadcast dialog({[](Broadcast& d) {
        EXPECT_EQ(d.Text(IDC_BROADCAST_PASSWORD), "plain");
        // The edits differ from the stored values, so the checks after Cancel would notice if any
        // of them were saved. The password must also still be "plain", which shows that merely
        // opening the dialog does not reseal it.
        d.Type(IDC_BROADCAST_USER, "new");
        d.Type(IDC_BROADCAST_CHANNEL, "c");
        d.Click(IDCANCEL);
    }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(RegGetString(kBroadcastUsernameValue), "old");
    EXPECT_EQ(RegGetString(kBroadcastChannelValue), "");
    EXPECT_EQ(RegGetString(kBroadcastPasswordValue), "plain");
}

}  // namespace

TEST_F(DovivBroadcastDlgTest, SignUpOpensTheStreamingSitesSignUpPage) {
    std::vector<std::string> opened;
    // The opener captures the local list by reference, so the previous one has to be put back
    // before this test returns.
    const platform::UrlOpener previous = platform::SetUrlOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    ASSERT_TRUE(RegSetString(kWebsiteValue, "http://127.0.0.1:18087"));
    // Opening the page leaves the dialog running, so a second step must cancel it; otherwise the
    // script would idle until its limit ends the dialog with -7.
    Broadcast first({[](Broadcast& d) { d.Click(IDC_BROADCAST_SIGNUP); }, [](Broadcast& d) { d.Click(IDCANCEL); }});
    first.DoModal();
    ASSERT_TRUE(RegSetString(kStreamingSiteValue, "https://streaming.example/"));
    Broadcast second({[](Broadcast& d) { d.Click(IDC_BROADCAST_SIGNUP); }, [](Broadcast& d) { d.Click(IDCANCEL); }});
    second.DoModal();
    platform::SetUrlOpener(previous);
    EXPECT_EQ(opened, (std::vector<std::string>{"http://127.0.0.1:18087/channels/signup",
                                                "https://streaming.example/channels/signup"}));
}
