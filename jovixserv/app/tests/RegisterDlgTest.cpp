// The sign-up dialog driven through its controls against the local web service: the
// validation texts, the register answers (registered, name taken, server failure), the
// two pages on the tab control and Tab moving within the page shown.
#include "jovixserv/app/AppResources.h"
#include "jovixserv/app/RegisterDlg.h"
#include "jovixserv/app/tests/DialogScript.h"

using namespace app_testing;
using SignUp = Scripted<CRegisterDlg>;

namespace {

// Each test hands its SignUp a list of steps, which drive the open dialog while DoModal runs. A
// step that leaves the dialog open is followed by the next one, so a test that expects a refusal
// needs a later step to cancel.
class RegisterDlgTest : public AppFixture {
protected:
    // Writes to the controls of both pages, whichever is shown. The password is fixed at "pw", so
    // any other `repeat` makes a mismatch. The messenger, title and country boxes are left alone,
    // and the tests rely on the messenger's initial selection.
    static void Fill(SignUp& d, const std::string& user, const std::string& email, const std::string& repeat = "pw") {
        HWND page = *d.Page(0);
        // The tests keep their texts as UTF-8, while SetWindowTextW needs UTF-16.
        auto type = [page](int id, const std::string& text) {
            ::SetWindowTextW(::GetDlgItem(page, id), platform::Utf8ToWide(text).c_str());
        };
        type(IDC_REG_USER, user);
        type(IDC_REG_PASSWORD, "pw");
        type(IDC_REG_REPEAT, repeat);
        type(IDC_REG_FIRST_NAME, "Anna");
        type(IDC_REG_LAST_NAME, "Berg");
        type(IDC_REG_EMAIL, email);
        // These controls are filled while their page is still hidden. The later checks for "Graz"
        // and "555" show that the hidden page is read as well.
        HWND page2 = *d.Page(1);
        ::SetWindowTextW(::GetDlgItem(page2, IDC_REG_CITY), L"Graz");
        ::SetWindowTextW(::GetDlgItem(page2, IDC_REG_PHONE), L"555");
    }
    // Uses the mouse because selecting a tab by message sends no selection-change notification, so
    // the page switch would go untested. The effects are checked in the step after the click.
    static void ClickTab(SignUp& d, int index) {
        RECT item{};
        // The item's rectangle is in the tab control's client coordinates, so its centre must be
        // converted to screen coordinates before use. A tab spanning 2 to 62 across and 2 to 22
        // down gives (32, 12).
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
    // "anna@example" lacks only the dot and gets one email line; "anna" lacks both the @ and the
    // dot and gets the same line twice. The last row has a valid email, so only the empty name and
    // "px" against "pw" are reported.
    const std::vector<Case> cases = {
        {"newbie", "anna@example", "pw", "Email is wrong\n"},
        {"newbie", "anna", "pw", "Email is wrong\nEmail is wrong\n"},
        {"", "anna@example.org", "px", "UserName must be provided\nPassword do not match\n"},
    };
    for (const Case& c : cases) {
        // The list of boxes outlives a single dialog. Without clearing it, the second case would
        // count two boxes and fail.
        boxes.clear();
        SignUp dialog({[&](SignUp& d) {
                           Fill(d, c.user, c.email, c.repeat);
                           d.Click(IDOK);
                       },
                       [&](SignUp& d) { d.Click(IDCANCEL); }});
        // IDCANCEL can only come from the second step, which shows that OK did not close the
        // dialog.
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        // All problems share one box. The assertion also guards the indexing below.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.warning);
        EXPECT_EQ(boxes[0].caption, "WARNING!");
        EXPECT_EQ(app->m_registration.texts[RegistrationInfo::Email], c.email) << "what was typed stays";
        EXPECT_EQ(app->m_registration.texts[RegistrationInfo::City], "Graz");
    }
    // Covers the first two cases, which used this name; the third had none to look up.
    EXPECT_FALSE(m_service->Web().Store().FindAccount("newbie"));
}

TEST_F(RegisterDlgTest, RegistersANewAccount) {
    SignUp dialog({[&](SignUp& d) {
        // Fill never sets the messenger, so the "Dezodu" expected below comes from this
        // preselected first entry. With nothing selected the answer would be -1.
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
    // Set before the dialog opens so that the first OK meets it. The second OK must get past it to
    // reach the name check, as the order of the expected boxes shows.
    m_service->Web().Script().Fault("Register", "Server", "out of order", 1);
    // Only the first step fills the form. The second OK sends what the controls still hold, so a
    // dialog that cleared them after a failure would not get the "already exists" answer.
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
                       // The lists of the second page must be filled before it is first shown. The
                       // country count is only a lower bound, while the titles must be exactly
                       // two.
                       const LRESULT countries =
                           ::SendMessageW(::GetDlgItem(*d.Page(1), IDC_REG_COUNTRY), CB_GETCOUNT, 0, 0);
                       EXPECT_GT(countries, 200);
                       EXPECT_EQ(::SendMessageW(::GetDlgItem(*d.Page(1), IDC_REG_TITLE), CB_GETCOUNT, 0, 0), 2);
                       // Tab from the page's last control comes round to its first.
                       lastOfPage = ::GetDlgItem(*d.Page(0), IDC_REG_MESSENGER);
                       ::SetFocus(lastOfPage);
                       // The focus is checked in the next step, which gives the dialog's message
                       // loop a turn to handle the key.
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
    // No step may be left over, since expectations inside a step that never ran would fail
    // silently.
    EXPECT_EQ(dialog.Left(), 0u);
}

// The page shown lies over the tab control's display area: its labels and controls must be
// drawn above the tab control, at first, after a change of tab and after the tab control
// repaints by itself.
TEST_F(RegisterDlgTest, ThePageShownIsDrawnOverTheTabControl) {
    // A COLORREF has zero in its top byte, while the picture's pixels carry full alpha there:
    // 0x00C0C0C0 becomes 0xFFC0C0C0.
    auto opaque = [](int index) { return 0xFF000000u | (GetSysColor(index) & 0xFFFFFFu); };
    // The system colours are grey-scale: the channel order does not matter here.
    const std::uint32_t tabBackground = opaque(COLOR_WINDOW);
    const std::uint32_t face = opaque(COLOR_BTNFACE);
    const std::uint32_t shadow = opaque(COLOR_BTNSHADOW);
    // Were the two colours equal, the background check could not tell the page from a tab control
    // painted over it.
    ASSERT_NE(face, tabBackground);
    // The label on the edit box's row.
    auto labelOf = [](HWND page, HWND edit) -> HWND {
        RECT box{};
        ::GetWindowRect(edit, &box);
        for (HWND child = ::GetWindow(page, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
            RECT r{};
            ::GetWindowRect(child, &r);
            // Takes the first child that ends left of the edit box and whose middle lies within
            // the box's height. For a box from 40 to 60, a label from 43 to 55 (middle 49) matches
            // and one from 65 to 77 (middle 71) does not.
            if (child != edit && r.right <= box.left && (r.top + r.bottom) / 2 > box.top &&
                (r.top + r.bottom) / 2 < box.bottom)
                return child;
        }
        return nullptr;
    };
    // A failed ASSERT leaves only this lambda, so the step carries on and still reaches its click.
    // The trace text tells which moment failed.
    auto expectDrawn = [&](HWND page, int editId, const char* when) {
        SCOPED_TRACE(when);
        const auto picture = DrawnPicture(page);
        ASSERT_TRUE(picture);
        // The page's own background, not the tab control's.
        EXPECT_EQ(picture->Get(picture->Width() - 2, picture->Height() - 2), face);
        HWND edit = ::GetDlgItem(page, editId);
        const auto box = DrawnPicture(edit);
        ASSERT_TRUE(box);
        int border = 0;  // the sunken edge's top line is shadow up to its light corner
        // Stops before the last column, so a box 100 pixels wide must give exactly 99.
        for (int x = 0; x + 1 < box->Width(); ++x) border += box->Get(x, 0) == shadow ? 1 : 0;
        EXPECT_EQ(border, box->Width() - 1) << "the edit box's top border";
        // The inside of an edit box has the window colour too, hence the comparison with
        // tabBackground. The boxes are empty in this test, so no text can cover the sampled pixel.
        EXPECT_EQ(box->Get(box->Width() - 4, box->Height() / 2), tabBackground) << "the edit box's inside";
        HWND label = labelOf(page, edit);
        ASSERT_NE(label, nullptr);
        const auto text = DrawnPicture(label);
        ASSERT_TRUE(text);
        int dark = 0;
        // With grey colours the low byte alone gives the brightness. Requiring more than ten dark
        // pixels keeps a few stray ones from passing as text.
        for (int y = 0; y < text->Height(); ++y)
            for (int x = 0; x < text->Width(); ++x) dark += (text->Get(x, y) & 0xFF) < 0x60 ? 1 : 0;
        EXPECT_GT(dark, 10) << "the label's text";
        EXPECT_EQ(text->Get(text->Width() - 1, 0), face) << "the label's background";
    };
    SignUp dialog({[&](SignUp& d) {
                       HWND page = *d.Page(0);
                       expectDrawn(page, IDC_REG_USER, "at first");
                       // Asks only the tab control to repaint, the case in which it could cover a
                       // page that is not redrawn after it.
                       d.Tabs().Invalidate();
                       expectDrawn(page, IDC_REG_USER, "the tab control repainted");
                       ClickTab(d, 1);
                   },
                   [&](SignUp& d) {
                       HWND page = *d.Page(1);
                       expectDrawn(page, IDC_REG_CITY, "the second page");
                       ClickTab(d, 0);
                   },
                   [&](SignUp& d) {
                       HWND page = *d.Page(0);
                       expectDrawn(page, IDC_REG_EMAIL, "the first page again");
                       d.Click(IDCANCEL);
                   }});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.Left(), 0u);
}
