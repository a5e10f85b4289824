// Message boxes answered by injected input while their modal run goes on.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/user/tests/VisibleWindow.h"

using namespace testing_support;

namespace {

// What the user does, one step per timer tick of the owner.
using Step = std::function<void(HWND box)>;

Step Press(WPARAM key) {
    return [key](HWND) {
        platform::DeliverKey(WM_KEYDOWN, key, 0);
        platform::DeliverKey(WM_KEYUP, key, 0);
    };
}

Step ClickButton(int id) {
    return [id](HWND box) {
        RECT r{};
        GetWindowRect(GetDlgItem(box, id), &r);
        const POINT center{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        platform::DeliverMouse(center, WM_LBUTTONDOWN, MK_LBUTTON);
        platform::DeliverMouse(center, WM_LBUTTONUP, 0);
    };
}

struct Seen {
    std::wstring caption;
    std::wstring text;
    bool ownerDisabled = false;
    HWND boxOwner = nullptr;
    std::vector<int> buttons;
    LONG textHeight = 0;
};

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SelectDisplay(platform::MakeHeadlessDisplay(800, 600)); }

    // Shows the box from the owner and plays the steps once it is up.
    int Run(LPCWSTR text, LPCWSTR caption, UINT type, std::vector<Step> steps) {
        size_t next = 0;
        int ticks = 0;
        VisibleWindow owner(0, WS_POPUP | WS_VISIBLE, RECT{0, 0, 200, 100},
                            [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                                if (message != WM_TIMER) return DefWindowProcW(hwnd, message, wParam, lParam);
                                HWND box = GetActiveWindow();
                                if (box == nullptr || box == hwnd) return 0;
                                if (ticks++ == 0) Record(box, hwnd);
                                if (next < steps.size()) steps[next++](box);
                                else if (ticks > 200) EndDialog(box, -5);  // never answered: fail, do not hang
                                return 0;
                            });
        SetTimer(owner, 1, 20, nullptr);
        const int result = MessageBoxW(owner, text, caption, type);
        KillTimer(owner, 1);
        EXPECT_TRUE(IsWindowEnabled(owner));
        return result;
    }

    void Record(HWND box, HWND owner) {
        wchar_t buffer[256] = {};
        GetWindowTextW(box, buffer, 256);
        seen.caption = buffer;
        seen.ownerDisabled = !IsWindowEnabled(owner);
        seen.boxOwner = GetWindow(box, GW_OWNER);
        for (int id : {IDOK, IDCANCEL, IDYES, IDNO})
            if (GetDlgItem(box, id) != nullptr) seen.buttons.push_back(id);
        if (HWND label = GetDlgItem(box, 0xFFFF)) {
            GetWindowTextW(label, buffer, 256);
            seen.text = buffer;
            RECT r{};
            GetWindowRect(label, &r);
            seen.textHeight = r.bottom - r.top;
        }
    }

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
    const LONG oneLine = seen.textHeight;
    seen = Seen{};
    EXPECT_EQ(Run(L"Unable to login to the server\nCheck your Name and Password", L"ERROR", MB_OK | MB_ICONERROR,
                  {Press(VK_RETURN)}),
              IDOK);
    EXPECT_EQ(seen.text, L"Unable to login to the server\nCheck your Name and Password");
    EXPECT_GE(seen.textHeight, oneLine + 8);
}

TEST_F(MessageBoxTest, NarrowTextAndNullCaptionAreAnsweredToo) {
    int result = 0;
    {
        VisibleWindow owner(0, WS_POPUP | WS_VISIBLE, RECT{0, 0, 200, 100},
                            [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                                if (message == WM_TIMER) {
                                    KillTimer(hwnd, 1);
                                    HWND box = GetActiveWindow();
                                    wchar_t caption[32] = {};
                                    GetWindowTextW(box, caption, 32);
                                    EXPECT_STREQ(caption, L"Error");
                                    wchar_t text[64] = {};
                                    GetDlgItemTextW(box, 0xFFFF, text, 64);
                                    EXPECT_STREQ(text, L"Grüße");
                                    platform::DeliverKey(WM_KEYDOWN, VK_RETURN, 0);
                                    return 0;
                                }
                                return DefWindowProcW(hwnd, message, wParam, lParam);
                            });
        SetTimer(owner, 1, 20, nullptr);
        result = MessageBoxA(owner, "Grüße", nullptr, MB_OK);
    }
    EXPECT_EQ(result, IDOK);
}
