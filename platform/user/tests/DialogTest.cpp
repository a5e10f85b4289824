// Dialogs from templates: sizing in dialog units, modal runs ended by keys and by
// EndDialog, tab order, the default button and the item helpers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/user/tests/VisibleWindow.h"

using namespace testing_support;

namespace {

// These ids tie the tests to rows of kItems. The control with id kEdit is an automatic check box
// labelled "First"; it is the first tab stop, so the focus tests start from it.
constexpr WORD kEdit = 100;
constexpr WORD kCheck = 101;
constexpr WORD kHidden = 102;
constexpr WORD kDisabled = 103;
constexpr WORD kOther = 104;

// Row order is tab order, so moving a row changes the id lists that the Tab tests expect. WS_GROUP
// on kEdit and on IDOK splits the rows into two groups. The label has no WS_TABSTOP, kHidden lacks
// WS_VISIBLE and kDisabled has WS_DISABLED, which leaves five reachable stops: kEdit, kCheck,
// kOther, IDOK and IDCANCEL. The four numbers after the extended style are x, y, width and height
// in dialog units.
const DLGITEMTEMPLATE kItems[] = {
    {WS_VISIBLE, 0, 7, 7, 60, 10, 0xFFFF, WC_STATICW, L"Name:"},
    {WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX, 0, 70, 7, 80, 12, kEdit, WC_BUTTONW, L"First"},
    {WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 70, 22, 80, 10, kCheck, WC_BUTTONW, L"Check"},
    {WS_TABSTOP, 0, 70, 34, 80, 10, kHidden, WC_BUTTONW, L"Hidden"},
    {WS_VISIBLE | WS_TABSTOP | WS_DISABLED, 0, 70, 46, 80, 10, kDisabled, WC_BUTTONW, L"Disabled"},
    {WS_VISIBLE | WS_TABSTOP, 0, 70, 58, 80, 14, kOther, WC_BUTTONW, L"Other"},
    {WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON | WS_GROUP, 0, 50, 78, 50, 14, IDOK, WC_BUTTONW, L"OK"},
    {WS_VISIBLE | WS_TABSTOP, 0, 104, 78, 50, 14, IDCANCEL, WC_BUTTONW, L"Cancel"},
};

// The layout test repeats this position, size and title as literals, so both places must change
// together. Taking the count from std::size keeps it in step when a row is added to kItems.
const DLGTEMPLATE kDialog = {WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_SETFONT, 0, 10, 10, 160, 96, L"Test dialog",
                             8, L"MS Shell Dlg", kItems, static_cast<WORD>(std::size(kItems))};

// The dialog procedure runs the test's function (null: default handling).
using Script = std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)>;
// Points at the running test's own Script member and does not own it. The fixture sets it before
// the test body and clears it afterwards.
Script* g_script = nullptr;

// Looks the script up again for each message, so a test may assign or replace it at any time
// before the dialog is made. The second check matters because the fixture's script starts out
// empty, and calling an empty std::function throws. FALSE leaves the message to the dialog
// manager.
INT_PTR CALLBACK ScriptProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return g_script != nullptr && *g_script ? (*g_script)(hwnd, message, wParam, lParam) : FALSE;
}

// A private message that scripts post to themselves from WM_INITDIALOG. Being posted, it is
// handled only once the dialog's message loop runs, and numbers from WM_APP up do not clash with
// system messages.
constexpr UINT WM_TEST_INPUT = WM_APP + 1;

class DialogTest : public ::testing::Test {
protected:
    // The headless display must be chosen before the test makes a window. Pointing g_script at a
    // still empty script is fine, because ScriptProc then falls back to default handling.
    void SetUp() override {
        platform::SelectDisplay(platform::MakeHeadlessDisplay(800, 600));
        g_script = &script;
    }
    // The script dies with the fixture, so the pointer must not outlive it.
    void TearDown() override { g_script = nullptr; }

    Script script;
};

// Queues a key press and release, with Shift held around both when asked. Nothing acts on the keys
// until a message loop takes them, and no WM_CHAR is delivered, so a test that needs the character
// must deliver it itself.
void Key(WPARAM key, bool shift = false) {
    if (shift) platform::DeliverKey(WM_KEYDOWN, VK_SHIFT, 0);
    platform::DeliverKey(WM_KEYDOWN, key, 0);
    platform::DeliverKey(WM_KEYUP, key, 0);
    if (shift) platform::DeliverKey(WM_KEYUP, VK_SHIFT, 0);
}

// A script that, once the modal run is going, delivers `keys` and then records the
// commands the dialog gets, ending the dialog with the command's id.
struct ModalRun {
    std::vector<WPARAM> keys;
    // Index of the next key to deliver. Zero also marks the first WM_TEST_INPUT, when the timer is
    // started and the owner is looked at.
    size_t next = 0;
    std::vector<WORD> commands;
    bool ownerDisabledDuringRun = false;
    // Optional: while it is null, ownerDisabledDuringRun stays false.
    HWND owner = nullptr;

    // The returned script captures this object by address, so the ModalRun must stay in place
    // until the modal call has returned. The script drives itself: WM_INITDIALOG posts the first
    // WM_TEST_INPUT, and each of those delivers one key and posts the next.
    Script MakeScript() {
        return [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
            if (message == WM_INITDIALOG) {
                // Posted rather than handled here, because the dialog is not yet shown and its
                // modal loop has not started. Returning TRUE lets the manager put the focus on the
                // first tab stop.
                PostMessageW(hwnd, WM_TEST_INPUT, 0, 0);
                return TRUE;
            }
            if (message == WM_TIMER) {  // a run that never ends fails instead of hanging
                // -2 differs from the -1 of a call that could not run and from the 41 and 42 that
                // the commands give, so a timeout is recognisable in the result.
                EndDialog(hwnd, -2);
                return TRUE;
            }
            if (message == WM_TEST_INPUT) {
                // One key at a time, each after the previous one was handled, as a user types.
                if (next == 0) {
                    // With no timer procedure given, the timer comes back as the WM_TIMER handled
                    // above, after ten seconds.
                    SetTimer(hwnd, 1, 10000, nullptr);
                    ownerDisabledDuringRun = owner != nullptr && !IsWindowEnabled(owner);
                }
                if (next < keys.size()) {
                    Key(keys[next++]);
                    // After the last key one more message is posted; it finds next equal to
                    // keys.size() and delivers nothing.
                    PostMessageW(hwnd, WM_TEST_INPUT, 0, 0);
                }
                return TRUE;
            }
            if (message == WM_COMMAND) {
                commands.push_back(LOWORD(wParam));
                // Adding 40 shows that the result comes from this call and is not just the
                // command's id: IDOK (1) gives 41 and IDCANCEL (2) gives 42. Other commands, such
                // as kOther, are recorded and the run goes on.
                if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(hwnd, LOWORD(wParam) + 40);
                return TRUE;
            }
            return FALSE;
        };
    }
};

// Dispatches what is ready through the dialog manager, as a modeless dialog's loop does.
void PumpDialog(HWND dialog) {
    MSG msg;
    // The null window filter takes messages for all windows of this thread, controls and child
    // pages included. The loop stops when the queue is empty; the count bounds it should messages
    // keep producing new ones.
    for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        // A message the dialog manager has handled must not be dispatched again, or the control
        // would see the key twice.
        if (!IsDialogMessageW(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

}  // namespace

TEST_F(DialogTest, TemplateIsLaidOutInDialogUnitsOfItsFont) {
    HWND dialog = CreateDialogIndirectParamW(nullptr, &kDialog, nullptr, &ScriptProc, 0);
    ASSERT_NE(dialog, nullptr);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    const SIZE base = platform::DialogBaseUnits(font);
    // An 8-point sans face: about 6 x 13 pixels per 4 x 8 units.
    EXPECT_GE(base.cx, 4);
    EXPECT_LE(base.cx, 9);
    EXPECT_GE(base.cy, 10);
    EXPECT_LE(base.cy, 18);

    RECT window{};
    GetWindowRect(dialog, &window);
    // The whole window rectangle, caption included, is expected to match the template. With base
    // units of 6 x 13, 160 x 96 units become 240 x 156 pixels. Both divisions are exact for any
    // font, since 160 is a multiple of 4 and 96 of 8.
    EXPECT_EQ(window.right - window.left, 160 * base.cx / 4);
    EXPECT_EQ(window.bottom - window.top, 96 * base.cy / 8);
    EXPECT_EQ(window.left, 10 * base.cx / 4);

    RECT item{};
    GetWindowRect(GetDlgItem(dialog, IDCANCEL), &item);
    // Turns the screen rectangle into the dialog's client coordinates, as its two corner points,
    // so it can be compared with the template position.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&item), 2);
    // The Cancel row as edges instead of sizes: 104 + 50 = 154 and 78 + 14 = 92.
    RECT expected{104, 78, 154, 92};
    ASSERT_TRUE(MapDialogRect(dialog, &expected));
    EXPECT_EQ(item.left, expected.left);
    EXPECT_EQ(item.top, expected.top);
    EXPECT_EQ(item.right, expected.right);
    EXPECT_EQ(item.bottom, expected.bottom);
    // Checks MapDialogRect against plain arithmetic, so that the layout and the mapping cannot
    // agree on a wrong scale unnoticed.
    EXPECT_EQ(expected.left, 104 * base.cx / 4);

    wchar_t title[32] = {};
    GetWindowTextW(dialog, title, 32);
    EXPECT_STREQ(title, L"Test dialog");
    DestroyWindow(dialog);
}

TEST_F(DialogTest, InitDialogGetsTheFirstTabStopAndTheParameterAndFocusGoesThere) {
    HWND first = nullptr;
    LPARAM param = 0;
    script = [&](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> INT_PTR {
        if (message != WM_INITDIALOG) return FALSE;
        // For WM_INITDIALOG, wParam is the control about to get the focus, and returning TRUE
        // accepts that choice. The label comes first in the template but is no tab stop, so kEdit
        // is expected.
        first = reinterpret_cast<HWND>(wParam);
        param = lParam;
        return TRUE;
    };
    HWND dialog = CreateDialogIndirectParamW(nullptr, &kDialog, nullptr, &ScriptProc, 1234);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(first, GetDlgItem(dialog, kEdit));
    EXPECT_EQ(param, 1234);
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, kEdit));
    DestroyWindow(dialog);
}

TEST_F(DialogTest, ModalRunEndsWithTheKeyThatEndsIt) {
    struct Case {
        WPARAM key;
        WORD command;
    };
    // The focus starts on a check box, so Enter goes to the default button OK, while Escape stands
    // for Cancel. Each case gets a fresh owner and run.
    for (const Case& c : {Case{VK_RETURN, IDOK}, Case{VK_ESCAPE, IDCANCEL}}) {
        VisibleWindow owner(0, WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100});
        ModalRun run;
        run.keys = {c.key};
        run.owner = owner;
        script = run.MakeScript();
        const INT_PTR result = DialogBoxIndirectParamW(nullptr, &kDialog, owner, &ScriptProc, 0);
        EXPECT_EQ(result, c.command + 40) << c.key;
        EXPECT_EQ(run.commands, std::vector<WORD>{c.command});
        EXPECT_TRUE(run.ownerDisabledDuringRun);
        // The owner must be usable and active again by the time the modal call returns, not at
        // some later message.
        EXPECT_TRUE(IsWindowEnabled(owner));
        EXPECT_EQ(GetActiveWindow(), static_cast<HWND>(owner));
    }
}

// Without a parent the dialog is owned by the active window, which it holds; a nested
// run of the same template (a command that comes while it runs) brings it forward instead.
TEST_F(DialogTest, WithoutAParentTheActiveWindowOwnsTheRunAndANestedRunOfItReturnsAtOnce) {
    VisibleWindow main(0, WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100});
    // With a null parent the active window becomes the owner, so main has to be active before the
    // run starts.
    SetActiveWindow(main);
    HWND owner = nullptr;
    bool mainDisabled = false;
    INT_PTR nested = 0;
    HWND activeAfterNested = nullptr;
    script = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG) {
            PostMessageW(hwnd, WM_TEST_INPUT, 0, 0);
            return TRUE;
        }
        if (message == WM_TEST_INPUT) {
            owner = GetWindow(hwnd, GW_OWNER);
            mainDisabled = !IsWindowEnabled(main);
            // Puts main in front again, so that activeAfterNested can show whether the nested call
            // brought the running dialog forward.
            SetActiveWindow(main);
            // Expected to return -1 without making a window. A second dialog would run this same
            // script and nest once more from its own WM_TEST_INPUT.
            nested = DialogBoxIndirectParamW(nullptr, &kDialog, nullptr, &ScriptProc, 0);
            activeAfterNested = GetActiveWindow();
            EndDialog(hwnd, 9);
            return TRUE;
        }
        return FALSE;
    };
    const HWND before = GetActiveWindow();
    EXPECT_EQ(before, static_cast<HWND>(main));
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &kDialog, nullptr, &ScriptProc, 0), 9);
    EXPECT_EQ(owner, static_cast<HWND>(main));
    EXPECT_TRUE(mainDisabled);
    EXPECT_EQ(nested, -1);
    EXPECT_NE(activeAfterNested, static_cast<HWND>(main)) << "the running dialog did not come forward";
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_EQ(GetActiveWindow(), static_cast<HWND>(main));
}

TEST_F(DialogTest, EndDialogFromACommandEndsTheRunWithItsValue) {
    script = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG) {
            PostMessageW(hwnd, WM_TEST_INPUT, 0, 0);
            return TRUE;
        }
        if (message == WM_TEST_INPUT) {
            // BM_CLICK is sent, so the button's WM_COMMAND reaches this script, and EndDialog is
            // called, before SendMessageW returns.
            SendMessageW(GetDlgItem(hwnd, kOther), BM_CLICK, 0, 0);
            return TRUE;
        }
        if (message == WM_COMMAND && LOWORD(wParam) == kOther) {
            EndDialog(hwnd, 77);
            return TRUE;
        }
        return FALSE;
    };
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &kDialog, nullptr, &ScriptProc, 0), 77);
}

TEST_F(DialogTest, EndDialogDuringInitDialogNeverShowsTheDialog) {
    bool shown = false;
    script = [&shown](HWND hwnd, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG) {
            EndDialog(hwnd, 5);
            return TRUE;
        }
        // WM_SHOWWINDOW is sent when a window is about to be shown, so its absence proves the
        // dialog stayed hidden. The run must still return the 5 given during initialisation.
        if (message == WM_SHOWWINDOW) shown = true;
        return FALSE;
    };
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &kDialog, nullptr, &ScriptProc, 0), 5);
    EXPECT_FALSE(shown);
}

TEST_F(DialogTest, EnterWithTheFocusOnAPushButtonPressesThatButton) {
    ModalRun run;
    run.keys = {VK_TAB, VK_TAB, VK_RETURN, VK_ESCAPE};  // First -> Check -> Other, Enter "clicks" Other
    script = run.MakeScript();
    DialogBoxIndirectParamW(nullptr, &kDialog, nullptr, &ScriptProc, 0);
    // The default button OK is absent from the list: a focused push button takes Enter in its
    // place. Its command does not end the run, which is why Escape follows.
    EXPECT_EQ(run.commands, (std::vector<WORD>{kOther, IDCANCEL}));
}

TEST_F(DialogTest, TabVisitsVisibleEnabledTabStopsInOrderBothWays) {
    HWND dialog = CreateDialogIndirectParamW(nullptr, &kDialog, nullptr, &ScriptProc, 0);
    ASSERT_NE(dialog, nullptr);
    PumpDialog(dialog);
    std::vector<int> forward;
    // Five steps from kEdit pass the other four stops and wrap round to kEdit, skipping kHidden
    // and kDisabled.
    for (int i = 0; i < 5; ++i) {
        Key(VK_TAB);
        PumpDialog(dialog);
        forward.push_back(GetDlgCtrlID(GetFocus()));
    }
    EXPECT_EQ(forward, (std::vector<int>{kCheck, kOther, IDOK, IDCANCEL, kEdit}));
    std::vector<int> backward;
    // Starts on kEdit again, so the first Shift+Tab wraps backwards to Cancel.
    for (int i = 0; i < 3; ++i) {
        Key(VK_TAB, true);
        PumpDialog(dialog);
        backward.push_back(GetDlgCtrlID(GetFocus()));
    }
    EXPECT_EQ(backward, (std::vector<int>{IDCANCEL, IDOK, kOther}));
    DestroyWindow(dialog);
}

TEST_F(DialogTest, ArrowKeysMoveWithinAGroupAndCheckAutoRadioButtons) {
    // Buttons 1 and 2 form one group, which ends where button 3 sets WS_GROUP. Button 2 has no
    // WS_TABSTOP, so the arrow keys have to reach it through the group.
    const DLGITEMTEMPLATE items[] = {
        {WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 0, 5, 5, 80, 10, 1, WC_BUTTONW, L"AVI"},
        {WS_VISIBLE | BS_AUTORADIOBUTTON, 0, 5, 20, 80, 10, 2, WC_BUTTONW, L"MP3"},
        {WS_VISIBLE | WS_TABSTOP | WS_GROUP, 0, 5, 35, 80, 14, 3, WC_BUTTONW, L"Next group"},
    };
    const DLGTEMPLATE dialogTemplate = {WS_POPUP | WS_VISIBLE, 0, 0, 0, 100, 60, L"", 0, nullptr, items, 3};
    HWND dialog = CreateDialogIndirectParamW(nullptr, &dialogTemplate, nullptr, &ScriptProc, 0);
    ASSERT_NE(dialog, nullptr);
    PumpDialog(dialog);
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 1));
    Key(VK_DOWN);
    PumpDialog(dialog);
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 2));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 2), BST_CHECKED);
    Key(VK_DOWN);  // wraps inside the group, never into the next one
    PumpDialog(dialog);
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 1));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 1), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 2), BST_UNCHECKED);
    DestroyWindow(dialog);
}

TEST_F(DialogTest, SetDefIdMovesTheDefaultButtonAndEnterFollowsIt) {
    ModalRun run;
    run.keys = {VK_RETURN};
    // The ModalRun script does the key work; the outer script adds its checks and then passes
    // every message on, WM_INITDIALOG included, since that starts the keys.
    auto inner = run.MakeScript();
    script = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> INT_PTR {
        if (message == WM_INITDIALOG) {
            // The reply packs the id in the low word and DC_HASDEFID in the high word.
            EXPECT_EQ(SendMessageW(hwnd, DM_GETDEFID, 0, 0), MAKELPARAM(IDOK, DC_HASDEFID));
            SendMessageW(hwnd, DM_SETDEFID, IDCANCEL, 0);
            // The button type is a value in the low style bits, not a flag, so it is masked out
            // before comparing. The old default must turn back into a plain push button as the new
            // one takes over.
            EXPECT_EQ(GetWindowLongPtrW(GetDlgItem(hwnd, IDOK), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
            EXPECT_EQ(GetWindowLongPtrW(GetDlgItem(hwnd, IDCANCEL), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
        }
        return inner(hwnd, message, wParam, lParam);
    };
    DialogBoxIndirectParamW(nullptr, &kDialog, nullptr, &ScriptProc, 0);
    EXPECT_EQ(run.commands, std::vector<WORD>{IDCANCEL});
}

TEST_F(DialogTest, DisabledDefaultButtonIgnoresEnter) {
    ModalRun run;
    // Enter must produce no command at all. Had OK been pressed, IDOK would be recorded and the
    // run would end before Escape.
    run.keys = {VK_RETURN, VK_ESCAPE};
    auto inner = run.MakeScript();
    script = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> INT_PTR {
        if (message == WM_INITDIALOG) EnableWindow(GetDlgItem(hwnd, IDOK), FALSE);
        return inner(hwnd, message, wParam, lParam);
    };
    DialogBoxIndirectParamW(nullptr, &kDialog, nullptr, &ScriptProc, 0);
    EXPECT_EQ(run.commands, std::vector<WORD>{IDCANCEL});
}

TEST_F(DialogTest, ItemTextRoundTripsInBothEncodingsAndCutsWholeCharacters) {
    HWND dialog = CreateDialogIndirectParamW(nullptr, &kDialog, nullptr, &ScriptProc, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(SetDlgItemTextA(dialog, kEdit, "Grüße"));
    wchar_t wide[16] = {};
    // Five UTF-16 units but seven bytes in UTF-8, because "ü" and "ß" take two bytes each. Neither
    // count includes the terminator.
    EXPECT_EQ(GetDlgItemTextW(dialog, kEdit, wide, 16), 5u);
    EXPECT_STREQ(wide, L"Grüße");
    char narrow[16] = {};
    EXPECT_EQ(GetDlgItemTextA(dialog, kEdit, narrow, 16), 7u);
    EXPECT_STREQ(narrow, "Grüße");
    char small[4] = {};
    EXPECT_EQ(GetDlgItemTextA(dialog, kEdit, small, 4), 2u);  // room for 3 bytes: "Gr", never half a "ü"
    EXPECT_STREQ(small, "Gr");
    EXPECT_EQ(GetDlgItemTextW(dialog, 999, wide, 16), 0u);
    // The buffer still held the earlier text, so this proves that a missing item empties it.
    EXPECT_EQ(wide[0], L'\0');
    DestroyWindow(dialog);
}

TEST_F(DialogTest, CloseSendsCancel) {
    std::vector<WORD> commands;
    script = [&commands](HWND, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        if (message == WM_COMMAND) commands.push_back(LOWORD(wParam));
        // Reports WM_COMMAND as handled without ending the dialog, so WM_CLOSE leads to a Cancel
        // command and the window stays until it is destroyed below.
        return message == WM_COMMAND;
    };
    HWND dialog = CreateDialogIndirectParamW(nullptr, &kDialog, nullptr, &ScriptProc, 0);
    SendMessageW(dialog, WM_CLOSE, 0, 0);
    EXPECT_EQ(commands, std::vector<WORD>{IDCANCEL});
    EXPECT_TRUE(IsWindow(dialog));
    DestroyWindow(dialog);
}

TEST_F(DialogTest, DialogOpenWhenItsThreadEndsIsFreedWithItsFont) {
    HWND dialog = nullptr;
    HFONT font = nullptr;
    DWORD fontKindWhileOpen = 0;
    // A window belongs to the thread that made it, so a separate thread is needed to see what its
    // end frees. The join comes before the results are read, and the assertions run afterwards on
    // the test's own thread.
    std::thread([&] {
        dialog = CreateDialogIndirectParamW(nullptr, &kDialog, nullptr, &ScriptProc, 0);
        if (dialog == nullptr) return;
        PumpDialog(dialog);
        font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
        fontKindWhileOpen = GetObjectType(font);
    }).join();  // the thread ends with the dialog open
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(fontKindWhileOpen, static_cast<DWORD>(OBJ_FONT));  // the dialog's own font, made from its template
    EXPECT_FALSE(IsWindow(dialog));
    // A type of 0 means the handle no longer names a live object, so the font went with the
    // dialog.
    EXPECT_EQ(GetObjectType(font), 0u);
}

namespace {

// Registers kDialog under the id 500 for lookups by resource id. The table refers to the template
// by address.
const platform::DialogTable kTable{{500, &kDialog}};

}  // namespace

TEST_F(DialogTest, RegisteredTemplateIsFoundById) {
    HWND dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(500), nullptr, &ScriptProc, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(GetDlgItem(dialog, kOther), nullptr);
    DestroyWindow(dialog);
    // An id with no template fails differently in the two calls: null from the modeless one, -1
    // from the modal one.
    EXPECT_EQ(CreateDialogParamW(nullptr, MAKEINTRESOURCEW(501), nullptr, &ScriptProc, 0), nullptr);
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(501), nullptr, &ScriptProc, 0), -1);
}

TEST_F(DialogTest, EnterTypedInAMultiLineEditPressesTheDefaultButtonUnlessTheEditWantsReturn) {
    for (const DWORD wantReturn : {DWORD{0}, ES_WANTRETURN}) {
        const DLGITEMTEMPLATE items[] = {
            {WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_MULTILINE | wantReturn, 0, 5, 5, 80, 30, 1040, WC_EDITW, L"a"},
            {WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 5, 40, 50, 14, IDOK, WC_BUTTONW, L"OK"},
        };
        const DLGTEMPLATE dialogTemplate = {WS_POPUP | WS_VISIBLE, 0, 0, 0, 100, 60, L"", 0, nullptr, items, 2};
        std::vector<WORD> commands;
        script = [&commands](HWND, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
            // An edit control also reports its changes through WM_COMMAND, so the notification
            // code is checked to keep only button clicks.
            if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) commands.push_back(LOWORD(wParam));
            return message == WM_COMMAND;
        };
        HWND dialog = CreateDialogIndirectParamW(nullptr, &dialogTemplate, nullptr, &ScriptProc, 0);
        ASSERT_NE(dialog, nullptr);
        PumpDialog(dialog);
        // Puts the caret behind "a" with nothing selected. If the text were selected, a typed line
        // break would replace it instead of following it.
        SendDlgItemMessageW(dialog, 1040, EM_SETSEL, 1, 1);
        // A display delivers the key and then its character.
        platform::DeliverKey(WM_KEYDOWN, VK_RETURN, 0);
        platform::DeliverKey(WM_CHAR, L'\r', 0);
        platform::DeliverKey(WM_KEYUP, VK_RETURN, 0);
        PumpDialog(dialog);
        wchar_t text[16] = {};
        GetDlgItemTextW(dialog, 1040, text, 16);
        if (wantReturn != 0) {
            // Key and character together must give exactly one line break. In the other case the
            // character that follows the key must not slip into the edit after the button was
            // pressed.
            EXPECT_STREQ(text, L"a\r\n");
            EXPECT_TRUE(commands.empty());
        } else {
            EXPECT_STREQ(text, L"a");
            EXPECT_EQ(commands, std::vector<WORD>{IDOK});
        }
        DestroyWindow(dialog);
    }
}

TEST_F(DialogTest, TabStaysWithinThePageThatHoldsTheFocus) {
    const DLGITEMTEMPLATE outerItems[] = {
        {WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 5, 80, 50, 14, IDOK, WC_BUTTONW, L"OK"},
        {WS_VISIBLE | WS_TABSTOP, 0, 60, 80, 50, 14, IDCANCEL, WC_BUTTONW, L"Cancel"},
    };
    const DLGTEMPLATE outer = {WS_POPUP | WS_VISIBLE, 0, 0, 0, 160, 100, L"", 0, nullptr, outerItems, 2};
    const DLGITEMTEMPLATE pageItems[] = {
        {WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0, 5, 5, 80, 12, 1024, WC_EDITW, L"user"},
        {WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_PASSWORD, 0, 5, 20, 80, 12, 1025, WC_EDITW, L""},
    };
    // A child dialog inside the outer one, with its own two tab stops. The outer dialog's OK and
    // Cancel are there to show whether Tab leaves the page.
    const DLGTEMPLATE page = {WS_CHILD | WS_VISIBLE | DS_CONTROL, 0, 5, 5, 140, 60, L"", 0, nullptr, pageItems, 2};
    HWND dialog = CreateDialogIndirectParamW(nullptr, &outer, nullptr, &ScriptProc, 0);
    ASSERT_NE(dialog, nullptr);
    HWND pageWindow = CreateDialogIndirectParamW(nullptr, &page, dialog, &ScriptProc, 0);
    ASSERT_NE(pageWindow, nullptr);
    EXPECT_EQ(GetParent(pageWindow), dialog);
    SetFocus(GetDlgItem(pageWindow, 1024));
    PumpDialog(dialog);
    std::vector<int> visited;
    for (int i = 0; i < 3; ++i) {
        Key(VK_TAB);
        PumpDialog(dialog);
        visited.push_back(GetDlgCtrlID(GetFocus()));
    }
    // The loop hands the outer dialog to IsDialogMessageW, yet the focus goes 1024, 1025, 1024,
    // 1025 and does not reach OK or Cancel.
    EXPECT_EQ(visited, (std::vector<int>{1025, 1024, 1025}));
    // Tab sent to the page itself moves within it too.
    SendMessageW(pageWindow, WM_KEYDOWN, VK_TAB, 0);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), 1024);
    DestroyWindow(dialog);
}

TEST_F(DialogTest, KeysDeliveredTogetherReachTheControlThatHasTheFocusWhenTheyAreTaken) {
    HWND dialog = CreateDialogIndirectParamW(nullptr, &kDialog, nullptr, &ScriptProc, 0);
    ASSERT_NE(dialog, nullptr);
    PumpDialog(dialog);
    ASSERT_EQ(GetFocus(), GetDlgItem(dialog, kEdit));
    // Tab, then Space, typed faster than they are handled: the space ticks the next box.
    Key(VK_TAB);
    // Queued while kEdit still has the focus, because Tab is not handled until PumpDialog runs. If
    // the target were fixed on delivery, the space would tick kEdit instead of kCheck.
    Key(VK_SPACE);
    PumpDialog(dialog);
    EXPECT_EQ(IsDlgButtonChecked(dialog, kEdit), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, kCheck), BST_CHECKED);
    DestroyWindow(dialog);
}
