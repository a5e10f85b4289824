// The lyric dialog: splitting the lines edit, the links' length, and a modal run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "didi2mp3/dexoeditor/EditorResources.h"
#include "didi2mp3/dexoeditor/LyricFrame.h"
#include "platform/user/DisplayDriver.h"
#include "platform/user/User.h"

namespace {

using Lines = std::vector<std::string>;

// A text and the lines expected from splitting it.
struct SplitCase {
    const char* text;
    Lines lines;
};

TEST(LyricFrameTest, SplitsAtEveryKindOfLineBreak) {
    const std::string longLine = [] {
        std::string s;
        for (int i = 0; i < 200; ++i) s += "\xC3\xA9\xE2\x82\xAC";  // é€, 1000 bytes
        return s;
    }();
    // A break ends a line, and text after the last break counts only when it isn't empty. So
    // "one\r\n" gives one line, while "\r\n" gives a single empty one. The pair \r\n is one break,
    // but \n\n and \r\r are two each.
    const SplitCase cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"one\r\ntwo\r\nthree", {"one", "two", "three"}},
        {"one\ntwo\nthree", {"one", "two", "three"}},
        {"one\rtwo\rthree", {"one", "two", "three"}},
        {"one\r\ntwo\nthree\rfour", {"one", "two", "three", "four"}},
        {"one\r\n\r\ntwo", {"one", "", "two"}},  // an empty line between
        {"one\n\ntwo", {"one", "", "two"}},
        {"one\r\rtwo", {"one", "", "two"}},
        {"one\r\n", {"one"}},  // a single final break gives no line
        {"one\r\n\r\n", {"one", ""}},
        {"\r\none", {"", "one"}},
        {"\r\n", {""}},
        {"\n\n", {"", ""}},
    };
    for (const SplitCase& c : cases) EXPECT_EQ(CLyricFrame::SplitLines(c.text), c.lines) << c.text;
    // Long lines of multi-byte characters come back whole.
    EXPECT_EQ(CLyricFrame::SplitLines(longLine + "\r\n" + longLine), (Lines{longLine, longLine}));
}

// The setters take links of any length. What comes back fits 255 bytes plus the terminator, hence
// the 256-byte buffer.
TEST(LyricFrameTest, LinksAreCutAt255BytesOnACharacterBoundary) {
    CLyricFrame dialog;
    char out[256];
    const std::string ascii(300, 'a');
    dialog.SetFacebook(ascii.c_str());
    dialog.GetFacebook(out, sizeof out);
    EXPECT_EQ(std::string(out), ascii.substr(0, 255));

    // 254 bytes, then a two-byte character that would end at byte 256: it goes whole.
    const std::string wide = std::string(254, 'b') + "\xC3\xA9" + "c";
    // The two-byte character would take bytes 255 and 256, one past the limit. The "c" behind it
    // would fit in the free byte but must not move up, so 254 bytes remain.
    dialog.SetMySpace(wide.c_str());
    dialog.GetMySpace(out, sizeof out);
    EXPECT_EQ(std::string(out), std::string(254, 'b'));

    // A smaller destination cuts the same way.
    char small[4];
    dialog.SetFacebook("\xE2\x82\xAC\xE2\x82\xAC");  // €€
    // Four bytes hold one three-byte euro sign and the terminator.
    dialog.GetFacebook(small, sizeof small);
    EXPECT_EQ(std::string(small), "\xE2\x82\xAC");
}

// Drives a modal dialog from within its own message loop. DoModal blocks the test, so Run starts a
// thread timer first, and the loop's dispatching calls Tick, which hands the dialog's window to
// the test's action. The action has to close the dialog, or Run doesn't return.
class LyricDialogRun : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SelectDisplay(platform::MakeHeadlessDisplay(1024, 768));
        // A popup without a frame, 600 by 400 with its centre at (400, 300); the placement checks
        // count on these numbers.
        ASSERT_TRUE(owner.CreateEx(0, nullptr, L"owner", WS_POPUP | WS_VISIBLE, RECT{100, 100, 700, 500}, nullptr, 0));
    }
    void TearDown() override { owner.DestroyWindow(); }

    // Runs the dialog modally; `act` runs inside the modal loop with the dialog's window.
    INT_PTR Run(CLyricFrame& dialog, std::function<void(HWND)> act) {
        // Stored before DoModal, which returns only once the dialog has closed.
        s_act = std::move(act);
        ::SetTimer(nullptr, 0, 1, &LyricDialogRun::Tick);
        const INT_PTR result = dialog.DoModal(owner.m_hWnd);
        return result;
    }

    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
        HWND dialog = ::GetActiveWindow();
        // Until the dialog is the active window the timer keeps running, and the next tick tries
        // again.
        if (CWnd::WindowText(dialog) != L"Lyric Dialog" || !s_act) return;
        ::KillTimer(nullptr, id);
        auto act = std::move(s_act);
        // A moved-from function may still hold something, so it is emptied explicitly; a later
        // tick then finds nothing to run.
        s_act = nullptr;
        act(dialog);
    }

    static std::wstring Text(HWND dialog, int id) { return CWnd::WindowText(::GetDlgItem(dialog, id)); }

    CWnd owner;
    // Static because a timer procedure gets no pointer to the fixture.
    static inline std::function<void(HWND)> s_act;
};

TEST_F(LyricDialogRun, ShowsTheLinesAndLinksAndTakesThemBackOnOk) {
    CLyricFrame dialog;
    dialog.SetLines({"one", "two"});
    dialog.SetFacebook("https://facebook.example/me");
    dialog.SetMySpace("https://myspace.example/me");
    std::wstring shown;
    std::wstring facebook;
    std::wstring mySpace;
    RECT placed{};
    // The texts and the position are copied out while the window exists; they are checked after
    // the run.
    const INT_PTR result = Run(dialog, [&](HWND hwnd) {
        shown = Text(hwnd, IDC_LYRIC_LINES);
        facebook = Text(hwnd, IDC_LYRIC_FACEBOOK);
        mySpace = Text(hwnd, IDC_LYRIC_MYSPACE);
        ::GetWindowRect(hwnd, &placed);
        ::SetDlgItemTextW(hwnd, IDC_LYRIC_LINES, L"uno\r\n\r\ndos\r\n");
        ::SetDlgItemTextW(hwnd, IDC_LYRIC_FACEBOOK, (std::wstring(300, L'f')).c_str());
        ::SetDlgItemTextW(hwnd, IDC_LYRIC_MYSPACE, L"");
        ::SendMessageW(::GetDlgItem(hwnd, IDOK), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(shown, L"one\r\ntwo");
    EXPECT_EQ(facebook, L"https://facebook.example/me");
    EXPECT_EQ(mySpace, L"https://myspace.example/me");
    // Centred on the owner by its client size.
    const SIZE size = platform::DialogTemplateSize(*static_cast<const DLGTEMPLATE*>(::LockResource(::LoadResource(
        nullptr, ::FindResourceW(nullptr, MAKEINTRESOURCEW(IDD_LYRIC_DIALOG), RT_DIALOG)))));
    // The owner's left edge plus half its width, less half the dialog's width.
    EXPECT_EQ(placed.left, 100 + 300 - size.cx / 2);
    EXPECT_EQ(placed.top, 100 + 200 - size.cy / 2);

    // The empty line in the middle stays, and the final break adds none.
    EXPECT_EQ(dialog.GetLines(), (Lines{"uno", "", "dos"}));
    char out[256];
    dialog.GetFacebook(out, sizeof out);
    EXPECT_EQ(std::string(out), std::string(255, 'f'));
    dialog.GetMySpace(out, sizeof out);
    // An emptied edit clears the link set before.
    EXPECT_EQ(std::string(out), "");
}

TEST_F(LyricDialogRun, AnEmptyEditGivesNoLinesAndCancelKeepsEverything) {
    CLyricFrame dialog;
    dialog.SetLines({"one"});
    dialog.SetFacebook("fb");
    EXPECT_EQ(Run(dialog,
                  [](HWND hwnd) {
                      ::SetDlgItemTextW(hwnd, IDC_LYRIC_LINES, L"changed");
                      ::SetDlgItemTextW(hwnd, IDC_LYRIC_FACEBOOK, L"changed");
                      ::SendMessageW(::GetDlgItem(hwnd, IDCANCEL), BM_CLICK, 0, 0);
                  }),
              IDCANCEL);
    EXPECT_EQ(dialog.GetLines(), (Lines{"one"}));
    char out[256];
    dialog.GetFacebook(out, sizeof out);
    EXPECT_EQ(std::string(out), "fb");

    // The same object runs again, starting from what Cancel kept. The link's edit is left alone,
    // so OK reads "fb" back.
    EXPECT_EQ(Run(dialog,
                  [](HWND hwnd) {
                      ::SetDlgItemTextW(hwnd, IDC_LYRIC_LINES, L"");
                      ::SendMessageW(::GetDlgItem(hwnd, IDOK), BM_CLICK, 0, 0);
                  }),
              IDOK);
    EXPECT_TRUE(dialog.GetLines().empty());
    dialog.GetFacebook(out, sizeof out);
    EXPECT_EQ(std::string(out), "fb");
}

}  // namespace
