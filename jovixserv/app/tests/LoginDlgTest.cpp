// The login dialog driven through its controls against the local web service: the
// countdown on injected timer ticks, the user taking over, remembered passwords, a failed
// automatic login switching autologin off, and a login slower than the countdown that
// never starts a second one.
#include <chrono>

#include "jovixserv/app/AppResources.h"
#include "jovixserv/app/AppSettings.h"
#include "jovixserv/app/LoginDlg.h"
#include "jovixserv/app/tests/DialogScript.h"
#include "jovixserv/common/ProtectedSetting.h"
#include "jovixserv/common/Scrambler.h"

using namespace app_testing;
using Login = Scripted<CLoginDlg>;

namespace {

// Runs the login dialog modally with a list of steps that tick, type and click, then checks what
// it left behind. A test first sets the remembered state, since the dialog takes its fields and
// the countdown from it. DoModal then carries out the steps, and its result is compared with the
// message boxes, the stored settings and the number of sessions on the service. That number tells
// a real login from one merely shown on the screen.
class LoginDlgTest : public AppFixture {
protected:
    // Call it before DoModal. Autologin is stored as on whatever the password is, so an empty one
    // gives the case of autologin with nothing to log in with.
    void Remembered(const char* password) {
        app->m_credentials = {"tester", password};
        ASSERT_TRUE(RegSetString(kAutologValue, "true"));
    }
};

}  // namespace

TEST_F(LoginDlgTest, CountdownShowsTheSecondsAndLogsInAtTheSixthTick) {
    Remembered("pw123");
    std::vector<std::string> titles, buttons;
    Login dialog({[&](Login& d) {
        EXPECT_TRUE(d.Checked(IDC_AUTOLOGIN));
        EXPECT_TRUE(d.Checked(IDC_REMEMBER));
        EXPECT_EQ(d.Text(IDC_LOGIN_USER), "tester");
        titles.push_back(d.Title());
        // The title is plain until the first tick. Tick n then shows 6 - n in both the title and
        // the button: 5 at the first, 1 at the fifth.
        for (int i = 0; i < 5; ++i) {
            d.Tick();
            titles.push_back(d.Title());
            buttons.push_back(d.Text(IDOK));
        }
        EXPECT_EQ(Sessions(), 0u);
        d.Tick();  // the sixth: the login runs
    }});
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(titles, (std::vector<std::string>{"Zarvio login", "[5]Zarvio login...", "[4]Zarvio login...",
                                                "[3]Zarvio login...", "[2]Zarvio login...", "[1]Zarvio login..."}));
    EXPECT_EQ(buttons, (std::vector<std::string>{"[5]OK", "[4]OK", "[3]OK", "[2]OK", "[1]OK"}));
    EXPECT_EQ(Sessions(), 1u);
    EXPECT_TRUE(boxes.empty());
    // The name is only scrambled, but the password is sealed as well: it has to be unsealed by
    // RegGetProtectedString before it can be unscrambled.
    EXPECT_EQ(UnscrambleString(RegGetString(kUserValue)), "tester");
    EXPECT_EQ(UnscrambleString(RegGetProtectedString(kPasswordValue)), "pw123");
    EXPECT_NE(RegGetString(kPasswordValue), ScrambleString("pw123")) << "stored sealed";
    EXPECT_EQ(app->m_registration.texts[RegistrationInfo::UserName], "tester");
    EXPECT_EQ(app->m_credentials.password, "pw123");
}

TEST_F(LoginDlgTest, FocusingThePasswordStopsTheCountdownButKeepsAutologinStored) {
    Remembered("pw123");
    Login dialog({[&](Login& d) {
                      d.Tick();
                      d.Tick();
                      EXPECT_EQ(d.Title(), "[4]Zarvio login...");
                      ::SetFocus(d.Item(IDC_LOGIN_PASSWORD));
                  },
                  [&](Login& d) {
                      EXPECT_FALSE(d.Checked(IDC_AUTOLOGIN));
                      EXPECT_EQ(d.Title(), "Zarvio login");
                      EXPECT_EQ(d.Text(IDOK), "OK");
                      // Eight ticks are more than the six a full countdown needs, so one still
                      // running would have logged in by now.
                      for (int i = 0; i < 8; ++i) d.Tick();
                      EXPECT_EQ(Sessions(), 0u) << "no login without the countdown";
                      d.Click(IDCANCEL);
                  }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // Taking over clears only the tick in the dialog; a failed automatic login also writes "false"
    // to the setting.
    EXPECT_EQ(RegGetString(kAutologValue), "true");
    EXPECT_EQ(Sessions(), 0u);
}

TEST_F(LoginDlgTest, AutologinWithoutARememberedPasswordDoesNotCount) {
    Remembered("");
    Login dialog({[&](Login& d) {
        EXPECT_FALSE(d.Checked(IDC_AUTOLOGIN));
        EXPECT_FALSE(d.Checked(IDC_REMEMBER));
        EXPECT_EQ(d.Text(IDC_LOGIN_USER), "tester");
        EXPECT_EQ(d.Text(IDC_LOGIN_PASSWORD), "");
        // One tick is enough here, as a running countdown would already show [5].
        d.Tick();
        EXPECT_EQ(d.Title(), "Zarvio login");
        d.Click(IDCANCEL);
    }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

TEST_F(LoginDlgTest, AFailedAutomaticLoginSwitchesAutologinOff) {
    Remembered("wrong");
    Login dialog({[&](Login& d) {
                      for (int i = 0; i < 6; ++i) d.Tick();
                  },
                  [&](Login& d) {
                      ASSERT_EQ(boxes.size(), 1u);
                      EXPECT_EQ(boxes[0].text, "Unable to login to the server\nCheck your Name and Password");
                      EXPECT_EQ(boxes[0].caption, "ERROR");
                      // The login hides the window and shows the tray icon, so a failure has to
                      // undo both and enable the controls again for another try.
                      EXPECT_TRUE(::IsWindowVisible(d.m_hWnd));
                      EXPECT_TRUE(d.TrayIcon().IsHidden());
                      EXPECT_TRUE(::IsWindowEnabled(d.Item(IDOK)));
                      EXPECT_TRUE(::IsWindowEnabled(d.Item(IDC_LOGIN_USER)));
                      EXPECT_FALSE(d.Checked(IDC_AUTOLOGIN));
                      EXPECT_EQ(RegGetString(kAutologValue), "false");
                      // The user corrects the password and logs in by hand.
                      d.Type(IDC_LOGIN_PASSWORD, "pw123");
                      d.Click(IDC_REMEMBER);  // unticked: the password is not kept
                      d.Click(IDOK);
                  }});
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // The wrong password opened no session; the one counted comes from the login by hand.
    EXPECT_EQ(Sessions(), 1u);
    EXPECT_EQ(RegGetString(kPasswordValue), "");
}

TEST_F(LoginDlgTest, EmptyFieldsAreRefusedBeforeAnythingIsSent) {
    // With both fields empty only the name is asked for: each refused click gives one message, and
    // the password is looked at once a name is there.
    Login dialog({[&](Login& d) { d.Click(IDOK); },
                  [&](Login& d) {
                      d.Type(IDC_LOGIN_USER, "x");
                      d.Click(IDOK);
                  },
                  [&](Login& d) { d.Click(IDCANCEL); }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Enter your login name");
    EXPECT_EQ(boxes[1].text, "Enter your password");
    EXPECT_EQ(boxes[1].caption, "Login info error");
    EXPECT_EQ(UnscrambleString(RegGetString(kUserValue)), "x") << "the one-character name is stored";
    EXPECT_EQ(Sessions(), 0u);
}

TEST_F(LoginDlgTest, ALoginSlowerThanTheCountdownIsNeverStartedTwice) {
    Remembered("pw123");
    // The delay applies to one call and keeps the login waiting long enough for the queued
    // messages to be handled meanwhile.
    m_service->Web().Script().Delay("Authenticate", std::chrono::milliseconds(1500), 1);
    int probed = 0;
    Login dialog({[&](Login& d) {
        for (int i = 0; i < 5; ++i) d.Tick();
        // Ticks and a click already queued when the login starts come while it waits.
        for (int i = 0; i < 8; ++i) ::PostMessageW(d.m_hWnd, WM_TIMER, CLoginDlg::kCountdownTimer, 0);
        ::PostMessageW(d.m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        ::PostMessageW(d.m_hWnd, WM_TEST_PROBE, 0, 0);
        d.Tick();  // the sixth tick starts the login
    }});
    // The probe is posted last, so the eight ticks and the click ahead of it have already been
    // handled when it runs.
    dialog.probe = [&](Login& d) {
        ++probed;
        EXPECT_TRUE(d.IsLoggingIn()) << "the probe comes from the login's wait";
        EXPECT_FALSE(d.Countdown().IsCounting());
        EXPECT_FALSE(::IsWindowVisible(d.m_hWnd));
        EXPECT_TRUE(d.TrayIcon().IsCreated());
        EXPECT_FALSE(d.TrayIcon().IsHidden()) << "the tray icon says Dezodu is loading";
        EXPECT_EQ(d.TrayIcon().GetBalloonText(), "Loading Dezodu..");
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // Without this count the checks inside the probe could be skipped unnoticed.
    EXPECT_EQ(probed, 1);
    EXPECT_FALSE(dialog.TrayIcon().IsCreated()) << "removed after the login";
    EXPECT_EQ(Sessions(), 1u) << "one login";
    // Shows that the login really was slowed; a fast one would prove nothing about a second start.
    EXPECT_EQ(m_service->Web().Script().DelaysEnded(), 1);
    EXPECT_TRUE(boxes.empty());
}
