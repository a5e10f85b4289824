// Buttons on the headless display, driven by injected mouse and key input.
#include <gtest/gtest.h>

#include <vector>

#include "platform/user/tests/VisibleWindow.h"

using namespace testing_support;

namespace {

// Drives button windows with injected mouse and key input and checks three results: the
// notifications sent to the parent, the state the button reports, and the pixels drawn. The
// fixture's parent window appends each WM_COMMAND to a shared list, which tests read back through
// a filter for clicks. The input helpers deliver one event and then pump pending messages, so its
// effects can be checked as soon as they return. Buttons can be made only once SetUp has chosen
// the display, registered the control classes and created the parent.
struct Command {
    WORD id;
    WORD code;
    HWND from;
};

class ButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SelectDisplay(platform::MakeHeadlessDisplay(400, 300));
        platform::RegisterControlClasses();
        // The popup has neither border nor caption, so client (0, 0) lies at screen (10, 10). A
        // button made at client (20, 20) to (100, 44) therefore has its centre at screen (70, 42).
        parent = std::make_unique<VisibleWindow>(0, WS_POPUP | WS_VISIBLE, RECT{10, 10, 310, 210},
                                                 [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
                                                     // The low word is the control id and the high word
                                                     // the notification code. All codes are stored, not
                                                     // just clicks, so tests count through Clicks()
                                                     // rather than by the size of this list.
                                                     if (message == WM_COMMAND)
                                                         commands.push_back({LOWORD(wParam), HIWORD(wParam),
                                                                             reinterpret_cast<HWND>(lParam)});
                                                     // When a test has set onDraw, its result answers the
                                                     // message and DefWindowProcW is not reached. With
                                                     // onDraw empty, the message takes the default path.
                                                     if (message == WM_DRAWITEM && onDraw)
                                                         return onDraw(*reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
                                                     return DefWindowProcW(hwnd, message, wParam, lParam);
                                                 });
        PumpPending();
    }

    // The rectangle is in the parent's client coordinates and is turned into a size: {20, 20, 100,
    // 44} gives 80 by 24. For a child window the menu argument of CreateWindowExW carries the
    // control id, hence the cast.
    HWND Make(DWORD style, RECT r, WORD id, const wchar_t* text = L"Button") {
        HWND hwnd = CreateWindowExW(0, WC_BUTTONW, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                                    r.right - r.left, r.bottom - r.top, *parent,
                                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
        // Keep creation order as the sibling order, as dialogs do.
        SetWindowPos(hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        return hwnd;
    }

    // The result is in screen coordinates, unlike the client rectangle given to Make.
    static POINT Center(HWND hwnd) {
        RECT r{};
        GetWindowRect(hwnd, &r);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

    static void Mouse(POINT p, UINT message, WPARAM keys) {
        platform::DeliverMouse(p, message, keys);
        PumpPending();
    }

    // No target window is named here, so a test sets the focus before it sends keys.
    static void Key(UINT message, WPARAM key) {
        platform::DeliverKey(message, key, 0);
        PumpPending();
    }

    // The release passes no key flags because the left button is no longer held by then.
    void Click(HWND hwnd) {
        Mouse(Center(hwnd), WM_LBUTTONDOWN, MK_LBUTTON);
        Mouse(Center(hwnd), WM_LBUTTONUP, 0);
    }

    std::vector<Command> Clicks() const {
        std::vector<Command> clicks;
        for (const Command& c : commands)
            if (c.code == BN_CLICKED) clicks.push_back(c);
        return clicks;
    }

    // Declared before the parent, which hears its controls until it is destroyed.
    std::vector<Command> commands;
    // Declared before the parent too, because the parent's message handler tests it until the
    // window is gone.
    std::function<LRESULT(DRAWITEMSTRUCT&)> onDraw;
    std::unique_ptr<VisibleWindow> parent;
};

}  // namespace

TEST_F(ButtonTest, PressAndReleaseInsideClicksOnce) {
    HWND button = Make(BS_PUSHBUTTON, RECT{20, 20, 100, 44}, 101);
    // Press and release are sent separately here, so the pushed state between them can be checked.
    Mouse(Center(button), WM_LBUTTONDOWN, MK_LBUTTON);
    EXPECT_TRUE(SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED);
    EXPECT_EQ(GetFocus(), button);
    EXPECT_TRUE(Clicks().empty());
    Mouse(Center(button), WM_LBUTTONUP, 0);
    ASSERT_EQ(Clicks().size(), 1u);
    EXPECT_EQ(Clicks()[0].id, 101);
    EXPECT_EQ(Clicks()[0].from, button);
    EXPECT_FALSE(SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED);
    // The press captures the mouse; a button that kept the capture would go on taking input meant
    // for other windows.
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ButtonTest, ReleaseOutsideDoesNotClick) {
    HWND button = Make(BS_PUSHBUTTON, RECT{20, 20, 100, 44}, 101);
    Mouse(Center(button), WM_LBUTTONDOWN, MK_LBUTTON);
    // The button covers screen (30, 30) to (110, 54), so this point is off it but still inside the
    // parent. The button must drop its pushed look while the mouse button is still down.
    Mouse(POINT{250, 150}, WM_MOUSEMOVE, MK_LBUTTON);
    EXPECT_FALSE(SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED);
    Mouse(POINT{250, 150}, WM_LBUTTONUP, 0);
    EXPECT_TRUE(Clicks().empty());
}

TEST_F(ButtonTest, SpaceBarPressesAndClicksOnRelease) {
    HWND button = Make(BS_PUSHBUTTON, RECT{20, 20, 100, 44}, 7);
    SetFocus(button);
    Key(WM_KEYDOWN, VK_SPACE);
    EXPECT_TRUE(SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED);
    EXPECT_TRUE(Clicks().empty());
    Key(WM_KEYUP, VK_SPACE);
    ASSERT_EQ(Clicks().size(), 1u);
    EXPECT_EQ(Clicks()[0].id, 7);
}

TEST_F(ButtonTest, DisabledButtonIgnoresClicks) {
    HWND button = Make(BS_PUSHBUTTON, RECT{20, 20, 100, 44}, 7);
    EnableWindow(button, FALSE);
    Click(button);
    // BM_CLICK goes straight to the button without any mouse input, so the disabled state must
    // stop this path as well.
    SendMessageW(button, BM_CLICK, 0, 0);
    EXPECT_TRUE(Clicks().empty());
}

TEST_F(ButtonTest, AutoCheckBoxTogglesAndPlainCheckBoxLeavesItToTheParent) {
    HWND autoBox = Make(BS_AUTOCHECKBOX, RECT{20, 20, 150, 40}, 1);
    HWND plainBox = Make(BS_CHECKBOX, RECT{20, 50, 150, 70}, 2);
    Click(autoBox);
    EXPECT_EQ(SendMessageW(autoBox, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
    Click(autoBox);
    EXPECT_EQ(SendMessageW(autoBox, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));
    Click(plainBox);
    EXPECT_EQ(SendMessageW(plainBox, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));
    // Two clicks came from the automatic box and one from the plain box, which notifies its parent
    // even though its check mark did not change.
    EXPECT_EQ(Clicks().size(), 3u);
    SendMessageW(plainBox, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(SendMessageW(plainBox, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
}

TEST_F(ButtonTest, AutoRadioButtonUnchecksOnlyItsOwnGroup) {
    // WS_GROUP starts a group that runs to the next sibling with that style: a, b and c form one,
    // and other begins the next. This depends on Make keeping siblings in creation order.
    HWND a = Make(BS_AUTORADIOBUTTON | WS_GROUP, RECT{20, 20, 150, 40}, 1);
    HWND b = Make(BS_AUTORADIOBUTTON, RECT{20, 45, 150, 65}, 2);
    HWND c = Make(BS_AUTORADIOBUTTON, RECT{20, 70, 150, 90}, 3);
    HWND other = Make(BS_AUTORADIOBUTTON | WS_GROUP, RECT{20, 100, 150, 120}, 4);
    SendMessageW(a, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(other, BM_SETCHECK, BST_CHECKED, 0);
    Click(b);
    EXPECT_EQ(SendMessageW(a, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));
    EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
    EXPECT_EQ(SendMessageW(c, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));
    EXPECT_EQ(SendMessageW(other, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
    // A click on a checked radio button keeps it checked.
    Click(b);
    EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
}

TEST_F(ButtonTest, OwnerDrawnButtonIsDrawnByItsParentForEveryState) {
    std::vector<DRAWITEMSTRUCT> draws;
    onDraw = [&draws](DRAWITEMSTRUCT& item) -> LRESULT {
        // The structure is copied because the reference is only good during the message. The
        // checks below use the copied values and leave the stored device context alone.
        draws.push_back(item);
        HBRUSH brush = CreateSolidBrush((item.itemState & ODS_SELECTED) ? RGB(0, 0, 255) : RGB(255, 0, 0));
        FillRect(item.hDC, &item.rcItem, brush);
        DeleteObject(brush);
        return TRUE;
    };
    HWND button = Make(BS_OWNERDRAW, RECT{20, 20, 60, 50}, 55);
    PumpPending();
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws.back().CtlType, ODT_BUTTON);
    EXPECT_EQ(draws.back().CtlID, 55u);
    EXPECT_EQ(draws.back().itemAction, ODA_DRAWENTIRE);
    EXPECT_EQ(draws.back().hwndItem, button);
    // The item rectangle is relative to the button, not the parent: 60 - 20 is 40 wide and 50 - 20
    // is 30 high.
    EXPECT_EQ(draws.back().rcItem.right, 40);
    EXPECT_EQ(draws.back().rcItem.bottom, 30);
    auto pixels = platform::WindowPixels(*parent);
    ASSERT_TRUE(pixels);
    // This point is in the parent's coordinates and lies 10 pixels inside the button from its
    // top-left corner.
    EXPECT_EQ(pixels->Get(30, 30), Opaque(RGB(255, 0, 0)));

    // Drops the earlier draws, so the search below sees only those caused by the press.
    draws.clear();
    Mouse(Center(button), WM_LBUTTONDOWN, MK_LBUTTON);
    bool sawSelect = false;
    // A press may cause more than one draw, so any selecting draw counts, wherever it is in the
    // list.
    for (const DRAWITEMSTRUCT& d : draws)
        if (d.itemAction == ODA_SELECT && (d.itemState & ODS_SELECTED)) sawSelect = true;
    EXPECT_TRUE(sawSelect);
    pixels = platform::WindowPixels(*parent);
    EXPECT_EQ(pixels->Get(30, 30), Opaque(RGB(0, 0, 255)));
    Mouse(Center(button), WM_LBUTTONUP, 0);
    EXPECT_EQ(Clicks().size(), 1u);
    pixels = platform::WindowPixels(*parent);
    EXPECT_EQ(pixels->Get(30, 30), Opaque(RGB(255, 0, 0)));
}

TEST_F(ButtonTest, SetStateShowsThePushedLookWithoutClicking) {
    HWND button = Make(BS_PUSHBUTTON, RECT{20, 20, 100, 44}, 3);
    PumpPending();
    // Released: a light top-left edge. Pushed: the shadow colour there.
    auto before = platform::WindowPixels(*parent);
    SendMessageW(button, BM_SETSTATE, TRUE, 0);
    PumpPending();
    auto after = platform::WindowPixels(*parent);
    // The first picture is read only after the state change, so it has to be a snapshot. Column 20
    // is the button's left edge, and row 30 is 10 rows below its top, clear of the corners.
    EXPECT_EQ(before->Get(20, 30), Opaque(GetSysColor(COLOR_BTNHIGHLIGHT)));
    EXPECT_EQ(after->Get(20, 30), Opaque(GetSysColor(COLOR_BTNSHADOW)));
    EXPECT_TRUE(SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED);
    EXPECT_TRUE(Clicks().empty());
}
