// The sign-up dialog driven through its controls against the local web service: the
// validation texts, the register answers (registered, name taken, server failure), the
// two pages on the tab control and Tab moving within the page shown.
#include "jovixserv/app/AppResources.h"
#include "jovixserv/app/RegisterDlg.h"
#include "jovixserv/app/tests/DialogScript.h"

using namespace app_testing;
using SignUp = Scripted<CRegisterDlg>;

namespace {

class RegisterDlgTest : public AppFixture {
protected:
    static void Fill(SignUp& d, const std::string& user, const std::string& email, const std::string& repeat = "pw") {
        HWND page = *d.Page(0);
        auto type = [page](int id, const std::string& text) {
            ::SetWindowTextW(::GetDlgItem(page, id), platform::Utf8ToWide(text).c_str());
        };
        type(IDC_REG_USER, user);
        type(IDC_REG_PASSWORD, "pw");
        type(IDC_REG_REPEAT, repeat);
        type(IDC_REG_FIRST_NAME, "Anna");
        type(IDC_REG_LAST_NAME, "Berg");
        type(IDC_REG_EMAIL, email);
        HWND page2 = *d.Page(1);
        ::SetWindowTextW(::GetDlgItem(page2, IDC_REG_CITY), L"Graz");
        ::SetWindowTextW(::GetDlgItem(page2, IDC_REG_PHONE), L"555");
    }
    static void ClickTab(SignUp& d, int index) {
        RECT item{};
        d.Tabs().GetItemRect(index, &item);
        POINT centre{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
        ::ClientToScreen(d.Tabs(), &centre);
        platform::DeliverMouse(centre, WM_LBUTTONDOWN, MK_LBUTTON);
        platform::DeliverMouse(centre, WM_LBUTTONUP, 0);
    }
};

}  // namespace

TEST_F(RegisterDlgTest, ValidationTextsKeepTheDialogOpenAndSendNothing) {
    struct Case {
        std::string user, email, repeat, warning;
    };
    const std::vector<Case> cases = {
        {"newbie", "anna@example", "pw", "Email is wrong\n"},
        {"newbie", "anna", "pw", "Email is wrong\nEmail is wrong\n"},
        {"", "anna@example.org", "px", "UserName must be provided\nPassword do not match\n"},
    };
    for (const Case& c : cases) {
        boxes.clear();
        SignUp dialog({[&](SignUp& d) {
                           Fill(d, c.user, c.email, c.repeat);
                           d.Click(IDOK);
                       },
                       [&](SignUp& d) { d.Click(IDCANCEL); }});
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.warning);
        EXPECT_EQ(boxes[0].caption, "WARNING!");
        EXPECT_EQ(app->m_registration.texts[RegistrationInfo::Email], c.email) << "what was typed stays";
        EXPECT_EQ(app->m_registration.texts[RegistrationInfo::City], "Graz");
    }
    EXPECT_FALSE(m_service->Web().Store().FindAccount("newbie"));
}

TEST_F(RegisterDlgTest, RegistersANewAccount) {
    SignUp dialog({[&](SignUp& d) {
        EXPECT_EQ(::SendMessageW(::GetDlgItem(*d.Page(0), IDC_REG_MESSENGER), CB_GETCURSEL, 0, 0), 0);
        Fill(d, "newbie", "new@example.org");
        d.Click(IDOK);
    }});
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(boxes.empty());
    const auto account = m_service->Web().Store().FindAccount("newbie");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->email, "new@example.org");
    EXPECT_EQ(account->messenger, "Dezodu");
    const auto& t = app->m_registration.texts;
    EXPECT_EQ(t[RegistrationInfo::UserName], "newbie");
    EXPECT_EQ(t[RegistrationInfo::Password], "pw");
    EXPECT_EQ(t[RegistrationInfo::Messenger], "Dezodu");
    EXPECT_EQ(t[RegistrationInfo::Phone], "555");
}

TEST_F(RegisterDlgTest, ATakenNameAndAServerFailureKeepTheDialogOpen) {
    m_service->Web().Script().Fault("Register", "Server", "out of order", 1);
    SignUp dialog({[&](SignUp& d) {
                       Fill(d, "tester", "t@example.org");
                       d.Click(IDOK);  // the server fails
                   },
                   [&](SignUp& d) { d.Click(IDOK); },  // the name is taken
                   [&](SignUp& d) {
                       EXPECT_EQ(d.Text(::GetDlgItem(*d.Page(0), IDC_REG_USER)), "tester");
                       d.Click(IDCANCEL);
                   }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Error while trying to register in the server");
    EXPECT_EQ(boxes[0].caption, "ERROR");
    EXPECT_EQ(boxes[1].text, "Such username already exists");
    EXPECT_EQ(boxes[1].caption, "WARNING!");
    EXPECT_EQ(app->m_registration.texts[RegistrationInfo::UserName], "tester");
}

TEST_F(RegisterDlgTest, TabsShowOnePageAndTabMovesWithinIt) {
    HWND lastOfPage = nullptr;
    SignUp dialog({[&](SignUp& d) {
                       EXPECT_TRUE(::IsWindowVisible(*d.Page(0)));
                       EXPECT_FALSE(::IsWindowVisible(*d.Page(1)));
                       const LRESULT countries =
                           ::SendMessageW(::GetDlgItem(*d.Page(1), IDC_REG_COUNTRY), CB_GETCOUNT, 0, 0);
                       EXPECT_GT(countries, 200);
                       EXPECT_EQ(::SendMessageW(::GetDlgItem(*d.Page(1), IDC_REG_TITLE), CB_GETCOUNT, 0, 0), 2);
                       // Tab from the page's last control comes round to its first.
                       lastOfPage = ::GetDlgItem(*d.Page(0), IDC_REG_MESSENGER);
                       ::SetFocus(lastOfPage);
                       platform::DeliverKey(WM_KEYDOWN, VK_TAB, 0);
                       platform::DeliverKey(WM_KEYUP, VK_TAB, 0);
                   },
                   [&](SignUp& d) {
                       EXPECT_EQ(::GetFocus(), ::GetDlgItem(*d.Page(0), IDC_REG_USER));
                       ClickTab(d, 1);
                   },
                   [&](SignUp& d) {
                       EXPECT_EQ(d.Tabs().GetCurSel(), 1);
                       EXPECT_FALSE(::IsWindowVisible(*d.Page(0)));
                       EXPECT_TRUE(::IsWindowVisible(*d.Page(1)));
                       ::SetFocus(::GetDlgItem(*d.Page(1), IDC_REG_ADDRESS));
                       platform::DeliverKey(WM_KEYDOWN, VK_TAB, 0);
                       platform::DeliverKey(WM_KEYUP, VK_TAB, 0);
                   },
                   [&](SignUp& d) {
                       EXPECT_EQ(::GetFocus(), ::GetDlgItem(*d.Page(1), IDC_REG_CITY));
                       d.Click(IDCANCEL);
                   }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.Left(), 0u);
}
