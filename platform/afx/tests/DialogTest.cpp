// Dialog objects: modal runs with the message map and data exchange, modeless dialogs,
// and owner-drawn buttons drawn through reflection.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/afx/Button.h"
#include "platform/afx/ComboBox.h"
#include "platform/afx/Dialog.h"
#include "platform/afx/Edit.h"
#include "platform/afx/FileDialog.h"
#include "platform/afx/Menu.h"
#include "platform/afx/MessageBox.h"
#include "platform/kernel/Text.h"
#include "testing/TempDir.h"
#include "platform/user/DisplayDriver.h"
#include "platform/user/tests/VisibleWindow.h"

using namespace testing_support;

namespace {

constexpr WORD kName = 1023;
constexpr WORD kRemember = 1025;
constexpr WORD kApply = 1030;
constexpr WORD kPicture = 1040;

// Array order is tab order, and the key sequences in the tests depend on it: Name, Remember,
// Apply, OK, Exit. The picture button has no WS_TABSTOP, so Tab passes from Apply straight to OK.
const DLGITEMTEMPLATE kItems[] = {
    {WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 7, 7, 100, 10, kName, WC_BUTTONW, L"Name"},
    {WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 7, 20, 100, 10, kRemember, WC_BUTTONW, L"Remember my password"},
    {WS_VISIBLE | WS_TABSTOP, 0, 7, 34, 50, 14, kApply, WC_BUTTONW, L"Apply"},
    {WS_VISIBLE | BS_OWNERDRAW, 0, 70, 34, 20, 14, kPicture, WC_BUTTONW, L""},
    {WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 7, 60, 50, 14, IDOK, WC_BUTTONW, L"OK"},
    {WS_VISIBLE | WS_TABSTOP, 0, 60, 60, 50, 14, IDCANCEL, WC_BUTTONW, L"Exit"},
};
const DLGTEMPLATE kTemplate = {WS_POPUP | WS_VISIBLE | DS_SETFONT, 0, 0, 0, 133, 95, L"Login", 8, L"MS Shell Dlg",
                               kItems, static_cast<WORD>(std::size(kItems))};
const platform::DialogTable kTable{{190, &kTemplate}};

// Values from WM_APP upwards belong to the application, so this cannot be mistaken for a system
// message.
constexpr UINT WM_TEST_INPUT = WM_APP + 7;

class PictureButton : public CButton {
public:
    void DrawItem(LPDRAWITEMSTRUCT item) override {
        // Keeps the reason for each draw, so a test can tell that drawing happened and what kind
        // came first.
        actions.push_back(item->itemAction);
        HBRUSH brush = CreateSolidBrush(RGB(0, 128, 0));
        FillRect(item->hDC, &item->rcItem, brush);
        // The brush is made anew for each draw and must be released each time.
        DeleteObject(brush);
    }
    std::vector<UINT> actions;
};

class LoginDialog : public CDialog {
public:
    using CDialog::MapCommand;
    using CDialog::MapMessage;
    // Feeds `keys` to the dialog from inside its own message loop, the only way to type into
    // DoModal while it blocks the test.
    explicit LoginDialog(std::vector<WPARAM> keys) : CDialog(190), m_keys(std::move(keys)) {
        MapCommand(kApply, [this] { ++applied; });
        // One key at a time, each after the previous one was handled, as a user types.
        MapMessage(WM_TEST_INPUT, [this](WPARAM, LPARAM) -> LRESULT {
            // After the last key nothing more is posted, so the chain ends; an empty list leaves
            // the dialog without input.
            if (m_next >= m_keys.size()) return 0;
            const WPARAM key = m_keys[m_next++];
            platform::DeliverKey(WM_KEYDOWN, key, 0);
            platform::DeliverKey(WM_KEYUP, key, 0);
            ::PostMessageW(m_hWnd, WM_TEST_INPUT, 0, 0);
            return 0;
        });
    }

    BOOL OnInitDialog() override {
        // The base call runs the first data exchange, which sets the check box and attaches
        // `picture`.
        CDialog::OnInitDialog();
        initialised = true;
        ::PostMessageW(m_hWnd, WM_TEST_INPUT, 0, 0);
        ::SetTimer(m_hWnd, 1, 10000, nullptr);  // a run that never ends fails instead of hanging
        MapMessage(WM_TIMER, [this](WPARAM, LPARAM) -> LRESULT {
            // -2 is neither IDOK nor IDCANCEL, so a run ended by the timer fails the test's check
            // of the result.
            EndDialog(-2);
            return 0;
        });
        // TRUE leaves the initial focus to the dialog, which gives it to the first tab stop, Name;
        // the key sequences count from there.
        return TRUE;
    }
    void DoDataExchange(CDataExchange* dx) override {
        // Copies `remember` to the check box at start-up and back when the dialog is accepted.
        DDX_Check(dx, kRemember, remember);
        DDX_Control(dx, kPicture, picture);
    }
    void OnOK() override {
        // Counted before the base call, which takes over the controls' values and ends the dialog.
        okCalls++;
        CDialog::OnOK();
    }

    bool initialised = false;
    // Starts ticked, so a test that unticks the box can see whether the new value was taken over.
    int remember = BST_CHECKED;
    int okCalls = 0;
    int applied = 0;
    PictureButton picture;

private:
    std::vector<WPARAM> m_keys;
    size_t m_next = 0;
};

class AfxDialogTest : public ::testing::Test {
protected:
    // Each test gets a new headless display, selected before it makes windows.
    void SetUp() override { platform::SelectDisplay(platform::MakeHeadlessDisplay(640, 480)); }
};

}  // namespace

TEST_F(AfxDialogTest, DoModalRunsInitMapAndDataExchangeAndEndsOnEnter) {
    // Tab to "Remember" and untick it with the space bar, Tab to Apply and press it,
    // then Enter (on Apply: Apply again), Tab to OK and Enter.
    LoginDialog dialog({VK_TAB, VK_SPACE, VK_TAB, VK_SPACE, VK_RETURN, VK_TAB, VK_RETURN});
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(dialog.initialised);
    // One press comes from the space bar and one from Enter, which presses the focused push button
    // rather than the default OK. That is why OnOK ran only once, for the last key.
    EXPECT_EQ(dialog.applied, 2);
    EXPECT_EQ(dialog.okCalls, 1);
    EXPECT_EQ(dialog.remember, BST_UNCHECKED);
    // Both handles were reset when the windows received WM_NCDESTROY, so neither object points at
    // a dead window.
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    EXPECT_EQ(dialog.picture.m_hWnd, nullptr);
}

TEST_F(AfxDialogTest, EscapeCancelsWithoutTakingTheControlsValues) {
    LoginDialog dialog({VK_TAB, VK_SPACE, VK_ESCAPE});
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.okCalls, 0);
    // The box was unticked on screen, but cancelling skips the transfer to the member.
    EXPECT_EQ(dialog.remember, BST_CHECKED);
}

TEST_F(AfxDialogTest, OwnerDrawnButtonObjectDrawsItselfThroughReflection) {
    LoginDialog dialog({});
    // Modeless creation also runs OnInitDialog, so `picture` is attached when Create returns.
    ASSERT_TRUE(dialog.Create(190));
    ASSERT_TRUE(dialog.picture.m_hWnd != nullptr);
    // Painting happens as messages are dispatched; before this the button need not have been
    // drawn.
    PumpPending();
    EXPECT_FALSE(dialog.picture.actions.empty());
    EXPECT_EQ(dialog.picture.actions.front(), ODA_DRAWENTIRE);
    RECT r{};
    dialog.picture.GetWindowRect(&r);
    RECT d{};
    dialog.GetWindowRect(&d);
    auto pixels = platform::WindowPixels(dialog.m_hWnd);
    ASSERT_TRUE(pixels);
    // The button's centre in screen coordinates, less the dialog's top-left corner, gives the
    // position in the dialog's own pixels. A button from 100 to 120 in a dialog at 40 would be
    // read at 110 - 40 = 70.
    EXPECT_EQ(pixels->Get((r.left + r.right) / 2 - d.left, (r.top + r.bottom) / 2 - d.top), Opaque(RGB(0, 128, 0)));
    dialog.DestroyWindow();
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

namespace {

class OwnerDrawOnCreate : public CButton {
public:
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override {
        // Added here and not in the call to Create, so the button can be owner-drawn only if
        // CreateEx uses the changed structure.
        cs.style |= static_cast<LONG>(BS_OWNERDRAW);
        return TRUE;
    }
    void DrawItem(LPDRAWITEMSTRUCT item) override { drawn = item->CtlID; }
    // Stays 0 until DrawItem has run, then holds the control's id.
    UINT drawn = 0;
};

}  // namespace

TEST_F(AfxDialogTest, PreCreateWindowMakesAButtonOwnerDrawn) {
    LoginDialog dialog({});
    ASSERT_TRUE(dialog.Create(190));
    OwnerDrawOnCreate button;
    ASSERT_TRUE(button.Create(L"Hint!", WS_CHILD | WS_VISIBLE | WS_TABSTOP, RECT{100, 5, 120, 25}, &dialog, 1012));
    EXPECT_EQ(button.GetButtonStyle(), BS_OWNERDRAW);
    PumpPending();
    // WM_DRAWITEM went to the dialog, whose base WindowProc reflected it to the button's object,
    // which drew.
    EXPECT_EQ(button.drawn, 1012u);
    button.DestroyWindow();
    dialog.DestroyWindow();
}

TEST_F(AfxDialogTest, GetDlgItemGivesAnObjectForEveryControl) {
    LoginDialog dialog({});
    ASSERT_TRUE(dialog.Create(190));
    // No member is attached to Apply, yet the call still yields a usable object.
    CWnd* apply = dialog.GetDlgItem(kApply);
    ASSERT_NE(apply, nullptr);
    apply->EnableWindow(FALSE);
    // Asks the window itself, to show that the object acted on the real control.
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dialog.m_hWnd, kApply)));
    // Where an object is already attached, that same object is returned; an unknown id gives null.
    EXPECT_EQ(dialog.GetDlgItem(kPicture), &dialog.picture);
    EXPECT_EQ(dialog.GetDlgItem(4242), nullptr);
    dialog.SetDlgItemText(kApply, L"Apply now");
    EXPECT_EQ(dialog.GetDlgItemText(kApply), L"Apply now");
    dialog.DestroyWindow();
}

namespace {

// The same number as kName is harmless, because ids need only differ within one dialog.
constexpr WORD kUser = 1023;
constexpr WORD kDevices = 1000;

const DLGITEMTEMPLATE kFormItems[] = {
    {WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 7, 7, 100, 12, kUser, WC_EDITW, L""},
    {WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_SORT, 0, 7, 24, 100, 60, kDevices, WC_COMBOBOXW, L""},
    {WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 7, 60, 50, 14, IDOK, WC_BUTTONW, L"Save"},
};
const DLGTEMPLATE kForm = {WS_POPUP | WS_VISIBLE | DS_SETFONT, 0, 0, 0, 120, 80, L"Form", 8, L"MS Shell Dlg",
                           kFormItems, static_cast<WORD>(std::size(kFormItems))};

class FormDialog : public CDialog {
public:
    FormDialog() {
        MapControl(EN_CHANGE, kUser, [this] { ++userChanges; });
        // Reads the text when the notification arrives, by which time `devices` is attached and
        // the new selection is in place.
        MapControl(CBN_SELCHANGE, kDevices, [this] { picked = devices.GetLBText(devices.GetCurSel()); });
    }
    BOOL OnInitDialog() override {
        // Must come first: the exchange it runs attaches `devices` and `user`, which the lines
        // below use.
        CDialog::OnInitDialog();
        for (const wchar_t* name : {L"Webcam", L"Capture card", L"no camera"}) devices.AddString(name);
        // CBS_SORT reorders the entries to "Capture card", "no camera", "Webcam", so the index is
        // looked up by text instead of assumed from the order of insertion.
        devices.SetCurSel(devices.FindStringExact(-1, L"Webcam"));
        // Limits what is entered from now on to 8 characters.
        user.SetLimitText(8);
        return TRUE;
    }
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Control(dx, kUser, user);
        DDX_Control(dx, kDevices, devices);
        // Fills the edit control from `name` at start-up and reads it back on UpdateData(TRUE).
        DDX_Text(dx, kUser, name);
    }

    CEdit user;
    CComboBox devices;
    std::wstring name = L"ann";
    int userChanges = 0;
    std::wstring picked;
};

}  // namespace

TEST_F(AfxDialogTest, EditAndComboObjectsReportThroughTheMessageMap) {
    FormDialog dialog;
    // Takes the template directly, so no id is looked up.
    ASSERT_TRUE(dialog.CreateIndirect(&kForm));
    PumpPending();
    EXPECT_EQ(dialog.user.GetText(), L"ann");
    EXPECT_EQ(dialog.userChanges, 1);  // DDX put the member's text in
    // Selects the whole text, so the replacement removes "ann" and has all 8 characters to fill.
    dialog.user.SetSel(0, -1);
    dialog.user.ReplaceSel(L"bob and carol");
    // "bob and carol" has 13 characters; the limit cuts it after the eighth, the second space.
    EXPECT_EQ(dialog.user.GetText(), L"bob and ");
    // The whole replacement counts as a single change.
    EXPECT_EQ(dialog.userChanges, 2);
    EXPECT_EQ(dialog.devices.GetCount(), 3);
    EXPECT_EQ(dialog.devices.GetLBText(0), L"Capture card");
    EXPECT_EQ(dialog.devices.GetCurSel(), 2);
    EXPECT_TRUE(dialog.picked.empty());  // set by the program: no notification
    ::SetFocus(dialog.devices.m_hWnd);
    // Moves the selection from index 2 to 1. Being user input, it sends CBN_SELCHANGE, unlike
    // SetCurSel.
    platform::DeliverKey(WM_KEYDOWN, VK_UP, 0);
    PumpPending();
    EXPECT_EQ(dialog.picked, L"no camera");
    EXPECT_TRUE(dialog.UpdateData(TRUE));
    // The member keeps its old value until UpdateData(TRUE) copies the control's text into it.
    EXPECT_EQ(dialog.name, L"bob and ");
    dialog.DestroyWindow();
}

TEST_F(AfxDialogTest, AfxMessageBoxIsOwnedByTheActiveWindowAndNamedAfterTheProgram) {
    AfxSetAppName(L"Dezodu");
    LoginDialog dialog({});
    ASSERT_TRUE(dialog.Create(190));
    ::SetActiveWindow(dialog.m_hWnd);
    std::wstring caption;
    HWND owner = nullptr;
    ::SetTimer(dialog.m_hWnd, 2, 20, nullptr);
    // AfxMessageBox blocks until the box is closed, so the checks run from a timer message that
    // the box's own loop dispatches. This handler takes the place of the one mapped in
    // OnInitDialog, which would end the dialog.
    dialog.MapMessage(WM_TIMER, [&](WPARAM, LPARAM) -> LRESULT {
        ::KillTimer(dialog.m_hWnd, 2);
        // While the box is open it is the active window, so both its caption and its owner can be
        // read from here.
        HWND box = ::GetActiveWindow();
        wchar_t buffer[64] = {};
        ::GetWindowTextW(box, buffer, 64);
        caption = buffer;
        owner = ::GetWindow(box, GW_OWNER);
        // Enter presses the box's OK button, which lets AfxMessageBox return.
        platform::DeliverKey(WM_KEYDOWN, VK_RETURN, 0);
        return 0;
    });
    EXPECT_EQ(AfxMessageBox("Please specify output filepath"), IDOK);
    EXPECT_EQ(caption, L"Dezodu");
    EXPECT_EQ(owner, dialog.m_hWnd);
    dialog.DestroyWindow();
}

namespace {

const MENUITEMTEMPLATE kPopupItems[] = {
    {MF_DEFAULT, 32782, L"Maximize", nullptr, 0},
    {0, 32785, L"Quit", nullptr, 0},
};
// A bar with one entry, the pop-up, which the test reaches as sub-menu 0.
const MENUITEMTEMPLATE kBar[] = {{MF_POPUP, 0, L"_POPUP_", kPopupItems, 2}};
const MENUTEMPLATE kMenu = {kBar, 1};
const platform::MenuTable kMenuTable{{197, &kMenu}};

}  // namespace

TEST_F(AfxDialogTest, MenuObjectTracksItsPopupAndTheDialogGetsTheCommand) {
    LoginDialog dialog({});
    std::vector<UINT> commands;
    dialog.MapCommand(32785, [&] { commands.push_back(32785); });
    ASSERT_TRUE(dialog.Create(190));
    CMenu menu;
    ASSERT_TRUE(menu.LoadMenu(197));
    CMenu* popup = menu.GetSubMenu(0);
    ASSERT_NE(popup, nullptr);
    // Asking again must give the same object, so the pointer kept in `popup` stays good.
    EXPECT_EQ(menu.GetSubMenu(0), popup);
    // The item marked MF_DEFAULT is reported by its command id, not its position.
    EXPECT_EQ(popup->GetDefaultItem(0), 32782u);
    // The return value is the state before the call, hence unchecked.
    EXPECT_EQ(popup->CheckMenuItem(32785, MF_CHECKED), MF_UNCHECKED);
    ::SetActiveWindow(dialog.m_hWnd);
    // Queued in advance because TrackPopupMenu blocks and reads them in its own loop. With nothing
    // highlighted, Up goes to the last item, Quit, and Enter chooses it.
    platform::DeliverKey(WM_KEYDOWN, VK_UP, 0);
    platform::DeliverKey(WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_TRUE(popup->TrackPopupMenu(TPM_LEFTBUTTON, 20, 20, &dialog));
    // The chosen command is posted to the dialog, so it arrives only once the queue is pumped.
    PumpPending();
    EXPECT_EQ(commands, std::vector<UINT>{32785});
    // Copied first, so the handle can still be tested after the object has given it up.
    HMENU handle = menu.m_hMenu;
    EXPECT_TRUE(menu.DestroyMenu());
    EXPECT_FALSE(::IsMenu(handle));
    dialog.DestroyWindow();
}

TEST_F(AfxDialogTest, FileDialogObjectTakesABarSeparatedFilterAndItsExtension) {
    testing_support::TempDir dir;
    std::filesystem::create_directories(dir.Path() / "records");
    std::ofstream(dir.Path() / "records" / "old.mp3") << "x";
    LoginDialog owner({});
    ASSERT_TRUE(owner.Create(190));
    ::SetActiveWindow(owner.m_hWnd);
    std::vector<std::wstring> types;
    owner.MapMessage(WM_TIMER, [&](WPARAM id, LPARAM) -> LRESULT {
        // Other timers are ignored, among them the ten-second one from OnInitDialog, so it cannot
        // end the owner here.
        if (id != 3) return 0;
        ::KillTimer(owner.m_hWnd, 3);
        HWND fileDialog = ::GetActiveWindow();
        HWND typeList = ::GetDlgItem(fileDialog, 103);
        // Collects the entries of the type list while the file dialog is open, as they cannot be
        // read after it closes.
        for (LRESULT i = 0; i < ::SendMessageW(typeList, CB_GETCOUNT, 0, 0); ++i) {
            wchar_t text[64] = {};
            ::SendMessageW(typeList, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            types.emplace_back(text);
        }
        // Typed without an extension, so the result shows whether the default "mp3" is added.
        for (wchar_t ch : std::wstring(L"clip")) platform::DeliverKey(WM_CHAR, ch, 0);
        platform::DeliverKey(WM_KEYDOWN, VK_RETURN, 0);
        return 0;
    });
    ::SetTimer(owner.m_hWnd, 3, 20, nullptr);
    // FALSE asks for a save dialog. The filter pairs a label with a pattern, separated by bars, so
    // "Audio MP3|*.mp3|" makes one type and only its label is listed.
    CFileDialog save(FALSE, L"mp3", nullptr, OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOREADONLYRETURN,
                     L"Audio MP3|*.mp3|", &owner);
    const std::wstring folder = platform::Utf8ToWide((dir.Path() / "records").string());
    // Only the pointer is stored, so `folder` must stay alive and unchanged until DoModal returns.
    save.m_ofn.lpstrInitialDir = folder.c_str();
    EXPECT_EQ(save.DoModal(), IDOK);
    // The typed "clip" has gained its extension and been joined to the starting folder with a
    // forward slash.
    EXPECT_EQ(save.GetPathName(), folder + L"/clip.mp3");
    EXPECT_EQ(save.GetFileName(), L"clip.mp3");
    EXPECT_EQ(save.GetFileExt(), L"mp3");
    EXPECT_EQ(types, std::vector<std::wstring>{L"Audio MP3"});
    owner.DestroyWindow();
}
