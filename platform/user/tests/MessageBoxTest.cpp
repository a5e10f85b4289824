// Message boxes answered by injected input while their modal run goes on.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/user/Controls.h"
#include "platform/user/tests/VisibleWindow.h"

using namespace testing_support;

namespace {

// What the user does, one step per timer tick of the owner.
using Step = std::function<void(HWND box)>;

// The key goes to the display, not to the box, so it takes the same way as real input and ends up
// at whatever has the focus.
Step Press(WPARAM key) {
    return [key](HWND) {
        platform::DeliverKey(WM_KEYDOWN, key, 0);
        platform::DeliverKey(WM_KEYUP, key, 0);
    };
}

// Looks the button up when the step runs, since the box does not exist yet when the list of steps
// is built. The rectangle and the injected click are both in screen coordinates.
Step ClickButton(int id) {
    return [id](HWND box) {
        RECT r{};
        GetWindowRect(GetDlgItem(box, id), &r);
        const POINT center{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        platform::DeliverMouse(center, WM_LBUTTONDOWN, MK_LBUTTON);
        platform::DeliverMouse(center, WM_LBUTTONUP, 0);
    };
}

// What the box looked like on the first tick that found it up. It is copied out because the window
// is gone by the time Run returns.
struct Seen {
    std::wstring caption;
    std::wstring text;
    bool ownerDisabled = false;
    HWND boxOwner = nullptr;
    std::vector<int> buttons;
    LONG textHeight = 0;
};

// Run blocks in MessageBoxW, whose modal loop keeps dispatching the owner's timer; the owner's
// window procedure uses those ticks to look at the box and answer it.
class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SelectDisplay(platform::MakeHeadlessDisplay(800, 600)); }

    // Shows the box from the owner and plays the steps once it is up.
    int Run(LPCWSTR text, LPCWSTR caption, UINT type, std::vector<Step> steps) {
        size_t next = 0;
        // Counts only ticks with the box up. At 20 ms each, the 201st comes after about four
        // seconds, and with no steps left it ends the box with -5, which is no button's id and so
        // fails the caller's check.
        int ticks = 0;
        VisibleWindow owner(0, WS_POPUP | WS_VISIBLE, RECT{0, 0, 200, 100},
                            [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                                if (message != WM_TIMER) return DefWindowProcW(hwnd, message, wParam, lParam);
                                HWND box = GetActiveWindow();
                                // Until the box has become the active window there is nothing to
                                // answer, and the tick passes without using up a step.
                                if (box == nullptr || box == hwnd) return 0;
                                // Recorded before the first step, as that step may already close
                                // the box.
                                if (ticks++ == 0) Record(box, hwnd);
                                // One step per tick lets the box handle the input of one step
                                // before the next is played.
                                if (next < steps.size()) steps[next++](box);
                                else if (ticks > 200) EndDialog(box, -5);  // never answered: fail, do not hang
                                return 0;
                            });
        // Has to be running before MessageBoxW, which does not return until the box is answered.
        SetTimer(owner, 1, 20, nullptr);
        const int result = MessageBoxW(owner, text, caption, type);
        KillTimer(owner, 1);
        // The box disables its owner while it is up and has to enable it again before it returns.
        EXPECT_TRUE(IsWindowEnabled(owner));
        return result;
    }

    void Record(HWND box, HWND owner) {
        wchar_t buffer[256] = {};
        GetWindowTextW(box, buffer, 256);
        seen.caption = buffer;
        seen.ownerDisabled = !IsWindowEnabled(owner);
        seen.boxOwner = GetWindow(box, GW_OWNER);
        // Buttons are listed in this fixed order, whatever their place on the box, so expected
        // lists have to follow it: IDOK before IDCANCEL, IDYES before IDNO.
        for (int id : {IDOK, IDCANCEL, IDYES, IDNO})
            if (GetDlgItem(box, id) != nullptr) seen.buttons.push_back(id);
        // 0xFFFF is the id of the text label. Without a label, text stays empty and textHeight 0.
        if (HWND label = GetDlgItem(box, 0xFFFF)) {
            GetWindowTextW(label, buffer, 256);
            seen.text = buffer;
            RECT r{};
            GetWindowRect(label, &r);
            seen.textHeight = r.bottom - r.top;
        }
    }

    // Record appends to the buttons, so a test that runs more than one box and checks them has to
    // reset this in between.
    Seen seen;
};

}  // namespace

TEST_F(MessageBoxTest, AnswersFollowTheKeysAndButtons) {
    struct Case {
        UINT type;
        std::vector<Step> steps;
        int expected;
        std::vector<int> buttons;
    };
    // A box with only OK answers Escape with IDOK. A Yes/No box has no cancel answer, so Escape
    // leaves it open and the Return of the next tick picks the default, Yes. Tab moves the focus
    // from Yes to No, which Return then presses.
    const std::vector<Case> cases = {
        {MB_OK | MB_ICONSTOP, {Press(VK_RETURN)}, IDOK, {IDOK}},
        {MB_OK, {Press(VK_ESCAPE)}, IDOK, {IDOK}},
        {MB_OKCANCEL, {Press(VK_ESCAPE)}, IDCANCEL, {IDOK, IDCANCEL}},
        {MB_YESNO | MB_ICONQUESTION, {Press(VK_ESCAPE), Press(VK_RETURN)}, IDYES, {IDYES, IDNO}},
        {MB_YESNO | MB_DEFBUTTON2, {Press(VK_RETURN)}, IDNO, {IDYES, IDNO}},
        {MB_YESNO, {ClickButton(IDNO)}, IDNO, {IDYES, IDNO}},
        {MB_YESNO, {Press(VK_TAB), Press(VK_RETURN)}, IDNO, {IDYES, IDNO}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        seen = Seen{};
        EXPECT_EQ(Run(L"Enter your login name", L"Login info error", cases[i].type, cases[i].steps),
                  cases[i].expected)
            << "case " << i;
        EXPECT_EQ(seen.caption, L"Login info error") << "case " << i;
        EXPECT_EQ(seen.text, L"Enter your login name") << "case " << i;
        EXPECT_TRUE(seen.ownerDisabled) << "case " << i;
        EXPECT_EQ(seen.buttons, cases[i].buttons) << "case " << i;
    }
}

TEST_F(MessageBoxTest, TextOfSeveralLinesGetsRoomForEachLine) {
    Run(L"one line", L"ERROR", MB_OK, {Press(VK_RETURN)});
    // Kept as the measure for one line, before seen is cleared for the second box.
    const LONG oneLine = seen.textHeight;
    seen = Seen{};
    EXPECT_EQ(Run(L"Unable to login to the server\nCheck your Name and Password", L"ERROR", MB_OK | MB_ICONERROR,
                  {Press(VK_RETURN)}),
              IDOK);
    EXPECT_EQ(seen.text, L"Unable to login to the server\nCheck your Name and Password");
    // Compared with the one-line box instead of a fixed height, so the check does not depend on
    // the font: the second line has to add at least 8 pixels.
    EXPECT_GE(seen.textHeight, oneLine + 8);
}

TEST_F(MessageBoxTest, NarrowTextAndNullCaptionAreAnsweredToo) {
    int result = 0;
    {
        // Sets up its own owner because Run calls the wide MessageBoxW, while this test is about
        // the narrow call.
        VisibleWindow owner(0, WS_POPUP | WS_VISIBLE, RECT{0, 0, 200, 100},
                            [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                                if (message == WM_TIMER) {
                                    // One tick is enough: it checks the box and answers it, and no
                                    // second tick may find the box already gone.
                                    KillTimer(hwnd, 1);
                                    HWND box = GetActiveWindow();
                                    wchar_t caption[32] = {};
                                    GetWindowTextW(box, caption, 32);
                                    EXPECT_STREQ(caption, L"Error");
                                    wchar_t text[64] = {};
                                    GetDlgItemTextW(box, 0xFFFF, text, 64);
                                    // The two letters outside ASCII show that the narrow text is
                                    // converted properly on its way to the label.
                                    EXPECT_STREQ(text, L"Grüße");
                                    platform::DeliverKey(WM_KEYDOWN, VK_RETURN, 0);
                                    return 0;
                                }
                                return DefWindowProcW(hwnd, message, wParam, lParam);
                            });
        SetTimer(owner, 1, 20, nullptr);
        // A null caption gives the title "Error", which the timer branch above checks.
        result = MessageBoxA(owner, "Grüße", nullptr, MB_OK);
    }
    EXPECT_EQ(result, IDOK);
}

TEST_F(MessageBoxTest, TheBoxDrawsItsCaptionInABarThatDragsIt) {
    // The caption bar as drawn: its height, and its pixels that are not the bar's colour
    // (the caption's letters).
    struct Bar {
        LONG height = 0;
        int letters = 0;
    };
    // Measures the bar from the drawn pixels: its height is the run of bar colour down column 2
    // from the top. Column 2 lies near the left edge, so that letters do not cut the run short.
    const auto bar = [](HWND box) {
        Bar found;
        const auto picture = platform::WindowPixels(box);
        // Without a picture the height stays 0, and the check for at least 12 fails.
        if (!picture) return found;
        const std::uint32_t color = Opaque(GetSysColor(COLOR_ACTIVECAPTION));
        RECT client{};
        GetClientRect(box, &client);
        while (found.height < client.bottom && picture->Get(2, found.height) == color) ++found.height;
        // Leaves out a one-pixel margin on each side, so that an edge is not counted as letters.
        for (LONG y = 1; y + 1 < found.height; ++y)
            for (LONG x = 1; x + 1 < client.right; ++x)
                if (picture->Get(x, y) != color) ++found.letters;
        return found;
    };
    // The empty caption still has to give a bar that drags the box, only without letters on it.
    for (const wchar_t* caption : {L"WARNING!", L""}) {
        SCOPED_TRACE(caption);
        Bar seenBar;
        LONG textTop = 0;
        LRESULT onBar = HTNOWHERE;
        LRESULT below = HTNOWHERE;
        RECT before{};
        RECT after{};
        const int result = Run(
            L"UserName must be provided\n", caption, MB_OK,
            {[](HWND) {},  // painted first
             [&](HWND box) {
                 seenBar = bar(box);
                 RECT label{};
                 GetWindowRect(GetDlgItem(box, 0xFFFF), &label);
                 POINT top{label.left, label.top};
                 // The label's rectangle is in screen coordinates, while the bar's height counts
                 // from the top of the client area; the conversion makes the two comparable.
                 ScreenToClient(box, &top);
                 textTop = top.y;
                 GetWindowRect(box, &before);
                 // A point on the bar, 40 pixels from the left and halfway down. The hit test
                 // takes screen coordinates, and the second one asks 2 pixels beneath the bar.
                 const POINT grip{before.left + 40, before.top + seenBar.height / 2};
                 onBar = SendMessageW(box, WM_NCHITTEST, 0, MAKELPARAM(grip.x, grip.y));
                 below = SendMessageW(box, WM_NCHITTEST, 0, MAKELPARAM(grip.x, before.top + seenBar.height + 2));
                 // The whole drag is queued first: the move runs its own loop on the press.
                 const POINT to{grip.x + 30, grip.y + 20};
                 platform::DeliverMouse(grip, WM_MOUSEMOVE, 0);
                 platform::DeliverMouse(grip, WM_LBUTTONDOWN, MK_LBUTTON);
                 platform::DeliverMouse(to, WM_MOUSEMOVE, MK_LBUTTON);
                 platform::DeliverMouse(to, WM_LBUTTONUP, 0);
             },
             [&](HWND box) { GetWindowRect(box, &after); }, Press(VK_RETURN)});
        EXPECT_EQ(result, IDOK);
        EXPECT_GE(seenBar.height, 12) << "a bar of at least one line of text";
        EXPECT_GE(textTop, seenBar.height) << "the text lies below the bar";
        if (caption[0] != L'\0') EXPECT_GT(seenBar.letters, 20) << "the caption is written on the bar";
        else EXPECT_EQ(seenBar.letters, 0);
        EXPECT_EQ(onBar, HTCAPTION);
        EXPECT_EQ(below, HTCLIENT);
        // The box has to move by exactly the pointer's way from grip to to, 30 across and 20 down.
        // The position after the move is read on a later tick, when the queued drag has been
        // played.
        EXPECT_EQ(after.left - before.left, 30);
        EXPECT_EQ(after.top - before.top, 20);
    }
}

// On the headless display nobody sees the box: its caption and text reach standard error
// too, as the box shows.
TEST_F(MessageBoxTest, OnTheHeadlessDisplayTheTextAlsoGoesToStandardError) {
    ::testing::internal::CaptureStderr();
    // Runs between the start and the end of the capture, so what the box writes is caught.
    const int result = Run(L"The camera is busy.\nTry another one.", L"Dezodu", MB_OK, {Press(VK_RETURN)});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, IDOK);
    // Searches for the line instead of comparing the whole output, so other messages on standard
    // error do no harm.
    EXPECT_NE(err.find("Dezodu: The camera is busy.\nTry another one.\n"), std::string::npos) << err;
}
