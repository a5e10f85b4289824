// The save-file and folder-choice dialogs, answered by injected input.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/commdlg/CommDlg.h"
#include "platform/commdlg/ShlObj.h"
#include "platform/kernel/Text.h"
#include "testing/TempDir.h"
#include "platform/user/tests/VisibleWindow.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Repeats the private ids of FileDialog.cpp and has to follow their order.
constexpr WORD kFolderEdit = 100;
constexpr WORD kEntries = 101;
constexpr WORD kName = 102;
constexpr WORD kType = 103;
// The folder dialog numbers its controls anew, so 101 and 102 mean other controls there than
// above.
constexpr WORD kPathEdit = 101;  // of the folder dialog
constexpr WORD kFolderList = 102;

// One step per tick of the owner's timer, given the active window (the dialog or a
// message box in front of it).
using Step = std::function<void(HWND active)>;

// Delivers the whole text within one tick. The window is ignored: the characters go in as keyboard
// input, so the right field must already have the focus.
Step Type(const std::wstring& text) {
    return [text](HWND) {
        for (wchar_t ch : text) platform::DeliverKey(WM_CHAR, static_cast<WPARAM>(ch), 0);
    };
}
Step Press(WPARAM key) {
    return [key](HWND) {
        platform::DeliverKey(WM_KEYDOWN, key, 0);
        platform::DeliverKey(WM_KEYUP, key, 0);
    };
}
// Picks the entry of a drop-down list as a user does: a click opens the list, a click
// on the entry takes it (two steps).
std::vector<Step> Pick(WORD list, const std::wstring& text) {
    // Moves to the point first, then presses and releases, as a real mouse would.
    auto click = [](POINT p) {
        platform::DeliverMouse(p, WM_MOUSEMOVE, 0);
        platform::DeliverMouse(p, WM_LBUTTONDOWN, MK_LBUTTON);
        platform::DeliverMouse(p, WM_LBUTTONUP, 0);
    };
    Step open = [list, click](HWND active) {
        RECT r{};
        GetWindowRect(GetDlgItem(active, list), &r);
        click(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    };
    // A step of its own, because the list must have opened in an earlier tick before a row can be
    // clicked.
    Step take = [list, text, click](HWND active) {
        HWND combo = GetDlgItem(active, list);
        // A failed ASSERT in a step leaves only that step; the test itself runs on and the later
        // steps still come.
        ASSERT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
        const auto index =
            SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
        ASSERT_GE(index, 0) << platform::WideToUtf8(text);
        const auto count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
        RECT r{};
        GetWindowRect(GetCapture(), &r);  // the open list holds the mouse
        // Row height from the open list without its 1-pixel borders, taking it that all rows show
        // at once. Four rows in a height of 66 give 64 / 4 = 16, and row 1 is clicked at top + 1 +
        // 16 + 8, its middle.
        const LONG row = (r.bottom - r.top - 2) / static_cast<LONG>(count);
        click(POINT{r.left + 10, r.top + 1 + row * static_cast<LONG>(index) + row / 2});
    };
    return {open, take};
}

// Joins the groups into one sequence, so a Pick, which is two steps, can stand among single steps.
std::vector<Step> Steps(std::initializer_list<std::vector<Step>> groups) {
    std::vector<Step> all;
    for (const auto& group : groups) all.insert(all.end(), group.begin(), group.end());
    return all;
}

// Gives a bare lambda the Step type, so it can stand in a braced list beside the other steps.
Step Check(std::function<void(HWND)> check) { return check; }

std::wstring ItemText(HWND dialog, WORD id) {
    wchar_t buffer[1024] = {};
    GetDlgItemTextW(dialog, id, buffer, 1024);
    return buffer;
}

std::vector<std::wstring> Entries(HWND dialog, WORD id) {
    std::vector<std::wstring> entries;
    HWND combo = GetDlgItem(dialog, id);
    for (LRESULT i = 0; i < SendMessageW(combo, CB_GETCOUNT, 0, 0); ++i) {
        wchar_t buffer[512] = {};
        SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer));
        entries.emplace_back(buffer);
    }
    return entries;
}

// Runs a modal dialog from within: the test's thread is held in the dialog call, but the dialog's
// message loop still serves the owner's timer, and each tick plays the next step. Steps must be
// set before the dialog is opened.
class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Chosen before the owner window is made, so that the windows appear on the headless
        // display.
        platform::SelectDisplay(platform::MakeHeadlessDisplay(800, 600));
        root = dir.Path() / "music";
        fs::create_directories(root / "sub");
        std::ofstream(root / "a.mp3") << "x";
        // The capital letters test both the filter and the sorting; c.avi below is there to be
        // left out by "*.mp3".
        std::ofstream(root / "B.MP3") << "x";
        std::ofstream(root / "c.avi") << "x";
        owner = std::make_unique<VisibleWindow>(0, WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100},
                                                [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
                                                    if (message != WM_TIMER)
                                                        return DefWindowProcW(hwnd, message, wParam, lParam);
                                                    HWND active = GetActiveWindow();
                                                    // Ticks before the dialog is active use up no step.
                                                    if (active == nullptr || active == hwnd) return LRESULT{0};
                                                    // next moves on before the step runs: a step may
                                                    // open a message box with its own loop, and a tick
                                                    // in there must play the following step, not the
                                                    // same one. Once the steps are used up, more than
                                                    // 300 further ticks (about 4.5 seconds at 15 ms)
                                                    // close the active window, so a failed test does not
                                                    // hang.
                                                    if (next < steps.size()) steps[next++](active);
                                                    else if (++idle > 300) PostMessageW(active, WM_CLOSE, 0, 0);
                                                    return LRESULT{0};
                                                });
        SetTimer(*owner, 1, 15, nullptr);
    }

    OPENFILENAMEW SaveRequest() {
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = *owner;
        // The literal's own ending zero is the extra one that closes the list.
        ofn.lpstrFilter = L"Audio MP3\0*.mp3\0Everything\0*.*\0";
        ofn.lpstrFile = file;
        ofn.nMaxFile = static_cast<DWORD>(std::size(file));
        ofn.lpstrDefExt = L"mp3";
        ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOREADONLYRETURN | OFN_OVERWRITEPROMPT;
        // Kept in the fixture because the request holds just a pointer to the text, which is read
        // after this method has returned.
        initial = platform::Utf8ToWide(root.string());
        ofn.lpstrInitialDir = initial.c_str();
        return ofn;
    }

    TempDir dir;
    fs::path root;
    std::wstring initial;
    wchar_t file[1024] = {};
    std::vector<Step> steps;
    size_t next = 0;
    int idle = 0;
    // Declared last, so it is destroyed first: its message handler uses steps, next and idle.
    std::unique_ptr<VisibleWindow> owner;
};

}  // namespace

TEST_F(FileDialogTest, TypedNameGetsTheDefaultExtensionInTheShownFolder) {
    std::vector<std::wstring> listed;
    std::vector<std::wstring> listedAll;
    steps = Steps({{Check([&](HWND d) {
                       EXPECT_EQ(ItemText(d, kFolderEdit), platform::Utf8ToWide(root.string()));
                       listed = Entries(d, kEntries);
                       EXPECT_EQ(GetFocus(), GetDlgItem(d, kName));
                   })},
                   Pick(kType, L"Everything"),
                   {Check([&](HWND d) {
                        listedAll = Entries(d, kEntries);
                        // Picking the type took the focus away from the name field, and the typed
                        // text has to land there.
                        SetFocus(GetDlgItem(d, kName));
                    }),
                    Type(L"song"), Press(VK_RETURN)}});
    OPENFILENAMEW ofn = SaveRequest();
    ASSERT_TRUE(GetSaveFileNameW(&ofn));
    const std::wstring expected = platform::Utf8ToWide((root / "song.mp3").string());
    EXPECT_EQ(std::wstring(file), expected);
    // "song.mp3" has 8 characters, so the name starts 8 before the end of the path and the
    // extension 3 before it.
    EXPECT_EQ(ofn.nFileOffset, expected.size() - 8);
    EXPECT_EQ(ofn.nFileExtension, expected.size() - 3);
    // Index 1 in the dialog comes back as the 1-based 2, though the request left it at 0.
    EXPECT_EQ(ofn.nFilterIndex, 2u);
    // a.mp3 stands before B.MP3, which an order by character code would reverse; c.avi appears
    // only with the second type.
    EXPECT_EQ(listed, (std::vector<std::wstring>{L"..", L"sub/", L"a.mp3", L"B.MP3"}));
    EXPECT_EQ(listedAll, (std::vector<std::wstring>{L"..", L"sub/", L"a.mp3", L"B.MP3", L"c.avi"}));
    // A modal dialog disables its owner while it runs and must enable it again at the end.
    EXPECT_TRUE(IsWindowEnabled(*owner));
}

TEST_F(FileDialogTest, PickingASubfolderOpensItAndAFileTakesItsName) {
    std::wstring folderShown;
    // The way back through ".." matters: a.mp3 is listed in the first folder, not in sub.
    steps = Steps({Pick(kEntries, L"sub/"), {Check([&](HWND d) { folderShown = ItemText(d, kFolderEdit); })},
                   Pick(kEntries, L".."), Pick(kEntries, L"a.mp3"),
                   {Check([](HWND d) { EXPECT_EQ(ItemText(d, kName), L"a.mp3"); }), Press(VK_RETURN),
                    // a.mp3 exists: the overwrite question; No keeps the dialog
                    Check([](HWND box) {
                        wchar_t caption[32] = {};
                        GetWindowTextW(box, caption, 32);
                        EXPECT_STREQ(caption, L"Confirm");
                    }),
                    Press(VK_TAB), Press(VK_RETURN),  // Tab to No, Enter
                    Press(VK_RETURN),                 // asked again
                    Press(VK_RETURN)}});              // Yes
    OPENFILENAMEW ofn = SaveRequest();
    ASSERT_TRUE(GetSaveFileNameW(&ofn));
    EXPECT_EQ(folderShown, platform::Utf8ToWide((root / "sub").string()));
    EXPECT_EQ(std::wstring(file), platform::Utf8ToWide((root / "a.mp3").string()));
}

TEST_F(FileDialogTest, MissingFolderIsRefusedAndCancelReturnsNoError) {
    int boxes = 0;
    // The first Enter brings up the warning, the second dismisses it, and Escape then cancels the
    // dialog behind it.
    steps = {Type(L"nosuch/x"), Press(VK_RETURN),
             Check([&boxes](HWND box) {
                 wchar_t text[512] = {};
                 GetDlgItemTextW(box, 0xFFFF, text, 512);
                 if (std::wstring(text).find(L"The folder does not exist.") != std::wstring::npos) ++boxes;
             }),
             Press(VK_RETURN), Press(VK_ESCAPE)};
    OPENFILENAMEW ofn = SaveRequest();
    EXPECT_FALSE(GetSaveFileNameW(&ofn));
    // A refusal inside the dialog is not an error of the call; after cancelling, the code is 0.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(file[0], L'\0');
}

TEST_F(FileDialogTest, ReadOnlyFileIsRefusedWhenAsked) {
    chmod((root / "c.avi").c_str(), 0444);
    // The superuser can write despite mode 0444, so the refusal under test would not come.
    if (access((root / "c.avi").c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights over every file";
    bool refused = false;
    // c.avi does not match the chosen type, yet it may be typed: the filter governs the list, not
    // the name field.
    steps = {Type(L"c.avi"), Press(VK_RETURN),
             Check([&refused](HWND box) {
                 wchar_t text[512] = {};
                 GetDlgItemTextW(box, 0xFFFF, text, 512);
                 refused = std::wstring(text).find(L"read-only") != std::wstring::npos;
             }),
             Press(VK_RETURN), Press(VK_ESCAPE)};
    OPENFILENAMEW ofn = SaveRequest();
    EXPECT_FALSE(GetSaveFileNameW(&ofn));
    EXPECT_TRUE(refused);
}

TEST_F(FileDialogTest, TooSmallBufferIsAnError) {
    steps = {Type(L"a-rather-long-file-name"), Press(VK_RETURN)};
    OPENFILENAMEW ofn = SaveRequest();
    // Understates the real array, so the path built from the folder and this name cannot fit in 8
    // characters.
    ofn.nMaxFile = 8;
    EXPECT_FALSE(GetSaveFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
    // Refused before a dialog opens, so it does not matter that the steps are used up. The new
    // code also shows that the earlier one was replaced.
    ofn.lStructSize = 12;
    EXPECT_FALSE(GetSaveFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
}

TEST_F(FileDialogTest, FolderBrowserReturnsTheChosenFolderInTaskMemory) {
    PIDLIST_ABSOLUTE start = ILCreateFromPathW(platform::Utf8ToWide(root.string()).c_str());
    ASSERT_NE(start, nullptr);
    std::wstring title;
    steps = Steps({{Check([&](HWND d) {
                       title = ItemText(d, 100);
                       // The files of the folder are missing from this list, since the folder
                       // dialog asks for subfolders alone.
                       EXPECT_EQ(Entries(d, kFolderList), (std::vector<std::wstring>{L"..", L"sub/"}));
                   })},
                   Pick(kFolderList, L"sub/"),
                   {Check([&](HWND d) {
                        EXPECT_EQ(ItemText(d, kPathEdit), platform::Utf8ToWide((root / "sub").string()));
                    }),
                    Press(VK_RETURN)}});
    wchar_t name[MAX_PATH] = {};
    BROWSEINFOW info{};
    info.hwndOwner = *owner;
    // Sets the folder shown first; ".." still leads above it.
    info.pidlRoot = start;
    info.pszDisplayName = name;
    info.lpszTitle = L"Select a directory";
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    ASSERT_NE(chosen, nullptr);
    wchar_t path[MAX_PATH] = {};
    EXPECT_TRUE(SHGetPathFromIDListW(chosen, path));
    EXPECT_EQ(std::wstring(path), platform::Utf8ToWide((root / "sub").string()));
    EXPECT_STREQ(name, L"sub");
    EXPECT_EQ(title, L"Select a directory");
    // One list is released with CoTaskMemFree and the other with ILFree, as both work on the same
    // task memory.
    CoTaskMemFree(chosen);
    ILFree(start);
}

TEST_F(FileDialogTest, FolderBrowserRefusesATypedFolderThatIsMissingAndCancels) {
    bool refused = false;
    steps = {Type(L"/nowhere/at/all"), Press(VK_RETURN),  // typed over the selected path
             Check([&refused](HWND box) {
                 wchar_t text[512] = {};
                 GetDlgItemTextW(box, 0xFFFF, text, 512);
                 refused = std::wstring(text).find(L"does not exist") != std::wstring::npos;
             }),
             Press(VK_RETURN), Press(VK_ESCAPE)};
    // pidlRoot stays null, so the dialog does not start in the fixture's folder; the typed path is
    // absolute and does not depend on it.
    BROWSEINFOW info{};
    info.hwndOwner = *owner;
    EXPECT_EQ(SHBrowseForFolderW(&info), nullptr);
    EXPECT_TRUE(refused);
    // Starts with a character in it, to show that a failing call empties the buffer.
    wchar_t path[MAX_PATH] = {L'x'};
    EXPECT_FALSE(SHGetPathFromIDListW(nullptr, path));
    EXPECT_EQ(path[0], L'\0');
}
