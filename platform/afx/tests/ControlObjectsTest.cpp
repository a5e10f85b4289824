// The control window objects: notifications reflected to the control's own object,
// the list control's texts and data, the tooltip owned by a top-level window, image
// lists and status bar texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/afx/ImageList.h"
#include "platform/afx/ListCtrl.h"
#include "platform/afx/StatusBarCtrl.h"
#include "platform/afx/TabCtrl.h"
#include "platform/afx/ToolTipCtrl.h"
#include "platform/user/DisplayDriver.h"

namespace {

// Dispatches what is queued without waiting. The limit of 10000 messages keeps a queue that
// refills itself from hanging the test.
void Pump() {
    MSG msg;
    for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// A parent that records the notification codes that reach it.
class Parent : public CWnd {
public:
    std::vector<UINT> codes;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // CWnd::Procedure returns before calling WindowProc when the child's object handled the
        // notification, so `codes` holds just those that were let through.
        if (message == WM_NOTIFY) codes.push_back(reinterpret_cast<NMHDR*>(lParam)->code);
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// A menu-like list: handles its own clicks and refuses selection, as a category menu does.
class MenuList : public CListCtrl {
public:
    std::vector<int> clicked;

protected:
    BOOL OnChildNotify(UINT message, WPARAM, LPARAM lParam, LRESULT* result) override {
        // Reflected WM_COMMAND and WM_DRAWITEM are left to the parent.
        if (message != WM_NOTIFY) return FALSE;
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header->code == NM_CLICK) {
            LVHITTESTINFO hit{};
            hit.pt = reinterpret_cast<NMITEMACTIVATE*>(lParam)->ptAction;
            // Stores the item index found at the click position, one entry per click.
            clicked.push_back(SubItemHitTest(&hit));
            *result = 0;
            return TRUE;
        }
        if (header->code == LVN_ITEMCHANGING) {
            // A nonzero result vetoes the change. Gaining the selection is refused, while
            // deselection and other state changes get FALSE and go ahead; either way the parent is
            // not told.
            const auto* change = reinterpret_cast<NMLISTVIEW*>(lParam);
            *result = (change->uNewState & LVIS_SELECTED) != 0 ? TRUE : FALSE;
            return TRUE;
        }
        return FALSE;
    }
};

class ControlObjectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The display is chosen before the first window is created on it.
        platform::SelectDisplay(platform::MakeHeadlessDisplay(400, 300));
        ASSERT_TRUE(parent.CreateEx(0, nullptr, L"parent", WS_POPUP | WS_VISIBLE, RECT{0, 0, 300, 200}, nullptr, 0));
    }
    Parent parent;
};

TEST_F(ControlObjectsTest, ReflectedNotificationsStopAtTheControlUnlessItPassesThem) {
    MenuList list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_ICON | LVS_SINGLESEL, RECT{10, 10, 290, 190}, &parent, 1021));
    list.SetExtendedStyle(LVS_EX_TRACKSELECT | LVS_EX_ONECLICKACTIVATE | LVS_EX_INFOTIP);
    // The return value is the spacing in force before the call, here the default.
    EXPECT_EQ(list.SetIconSpacing(56, 56).cx, kListIconSpacing);
    // The area is 224 wide, room for four cells of 56.
    const RECT area{70, 10, 294, 66};
    list.SetWorkAreas(1, &area);
    EXPECT_EQ(list.GetNumberOfWorkAreas(), 1u);
    for (int i = 0; i < 3; ++i) list.InsertItem(i, L"");

    // Horizontally: 10 for the list's place in the parent, 70 for the work area's left edge, 56 to
    // skip item 0's cell and 28 to reach the middle of the next, 164 in all. The parent sits at
    // the screen's origin, so no further offset is needed.
    POINT screen{10 + 70 + 56 + 28, 10 + 10 + 8};  // inside item 1's cell, on its label
    platform::DeliverMouse(screen, WM_MOUSEMOVE, 0);
    platform::DeliverMouse(screen, WM_LBUTTONDOWN, MK_LBUTTON);
    platform::DeliverMouse(screen, WM_LBUTTONUP, 0);
    // Dispatches whatever the mouse input left in the queue before the results are checked.
    Pump();
    EXPECT_EQ(list.clicked, (std::vector<int>{1}));
    // The click hit item 1, yet the veto in LVN_ITEMCHANGING kept it unselected.
    EXPECT_EQ(list.GetItemState(1, LVIS_SELECTED), 0u);
    // The parent saw what the list let through, and none of what it handled.
    EXPECT_EQ(std::count(parent.codes.begin(), parent.codes.end(), NM_CLICK), 0);
    EXPECT_EQ(std::count(parent.codes.begin(), parent.codes.end(), LVN_ITEMCHANGING), 0);
    // MenuList returns FALSE for this code and for LVN_HOTTRACK, so both travel on to the parent.
    EXPECT_EQ(std::count(parent.codes.begin(), parent.codes.end(), LVN_ITEMACTIVATE), 1);
    EXPECT_GE(std::count(parent.codes.begin(), parent.codes.end(), LVN_HOTTRACK), 1);
}

TEST_F(ControlObjectsTest, ListControlTextsDataAndColumns) {
    CListCtrl list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, RECT{0, 0, 200, 100}, &parent, 1026));
    EXPECT_EQ(list.InsertColumn(0, "Name", LVCFMT_LEFT, 130), 0);
    EXPECT_EQ(list.InsertColumn(1, L"Artist", LVCFMT_LEFT, 100), 1);
    EXPECT_EQ(list.GetColumnWidth(0), 130);
    // The narrow overload takes UTF-8: the two bytes C3 A9 come back as the single character
    // U+00E9.
    EXPECT_EQ(list.InsertItem(0, "Caf\xC3\xA9"), 0);
    // Long enough to show that GetItemText returns a text of 1000 characters uncut.
    const std::wstring longText(1000, L'x');
    EXPECT_TRUE(list.SetItemText(0, 1, longText.c_str()));
    EXPECT_EQ(list.GetItemText(0, 0), L"Caf\u00E9");
    EXPECT_EQ(list.GetItemText(0, 1), longText);
    wchar_t cut[4] = {};
    // A buffer of 4 holds three characters and the terminator; the returned count leaves the
    // terminator out.
    EXPECT_EQ(list.GetItemText(0, 1, cut, 4), 3);
    EXPECT_STREQ(cut, L"xxx");
    EXPECT_TRUE(list.SetItemData(0, 0xBEEF));
    EXPECT_EQ(list.GetItemData(0), 0xBEEFu);
    EXPECT_TRUE(list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED));
    // Starting from -1 includes item 0 in the search.
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 0);
    EXPECT_EQ(list.GetSelectedCount(), 1u);
    // Two pixels below the header lies row 0; one row height further down is past the only item,
    // hence -1.
    EXPECT_EQ(list.HitTest(POINT{10, kListHeaderHeight + 2}), 0);
    EXPECT_EQ(list.HitTest(POINT{10, kListHeaderHeight + kListRowHeight + 2}), -1);
    // Columns move the sub-item texts with them.
    EXPECT_TRUE(list.DeleteColumn(0));
    // Column 1 has moved to index 0, so its text is now the item's first.
    EXPECT_EQ(list.GetItemText(0, 0), longText);
}

TEST_F(ControlObjectsTest, ToolTipOnAChildIsOwnedByTheTopLevelWindow) {
    CListCtrl list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_ICON, RECT{0, 0, 200, 100}, &parent, 1022));
    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&list));
    // The list is a child window and cannot own a pop-up, so ownership goes to its top-level
    // parent, which GetParent reports for a pop-up.
    EXPECT_EQ(::GetParent(tip), parent.GetSafeHwnd());
    const RECT empty{0, 0, 0, 0};
    // The tool starts with no text and an empty rectangle; the calls below fill in both, finding
    // it by window and id 1.
    ASSERT_TRUE(tip.AddTool(&list, L"", &empty, 1));
    EXPECT_EQ(tip.GetToolCount(), 1);
    tip.UpdateTipText(L"Hat", &list, 1);
    const RECT icon{3, 2, 53, 52};
    tip.SetToolRect(&list, 1, &icon);
    TTTOOLINFOW info{};
    info.cbSize = sizeof(info);
    wchar_t text[80] = {};
    info.hwnd = list;
    info.uId = 1;
    // The control writes the text through this pointer, so it must be set before the queries are
    // sent; the 80 passed with TTM_GETTEXTW matches the buffer.
    info.lpszText = text;
    ASSERT_TRUE(tip.SendMessage(TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&info)));
    EXPECT_EQ(info.rect.right, 53);
    tip.SendMessage(TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&info));
    EXPECT_STREQ(text, L"Hat");
    // Read before the change, to prove that the new colour differs from the default.
    const COLORREF normal = tip.GetTipBkColor();
    tip.SetTipBkColor(RGB(230, 250, 255));
    EXPECT_EQ(tip.GetTipBkColor(), RGB(230, 250, 255));
    EXPECT_NE(normal, RGB(230, 250, 255));
    tip.SetDelayTime(TTDT_AUTOPOP, 10000);
    EXPECT_EQ(tip.GetDelayTime(TTDT_AUTOPOP), 10000);
}

TEST_F(ControlObjectsTest, ImageListObjectAndStatusAndTabObjects) {
    CImageList images;
    ASSERT_TRUE(images.Create(2, 2, ILC_COLOR16 | ILC_MASK, 5, 5));
    // The object already holds an image list, so a second Create is refused.
    EXPECT_FALSE(images.Create(2, 2, ILC_COLOR16, 5, 5));
    CBitmap strip;
    {
        HDC screen = GetDC(nullptr);
        CDC dc;
        dc.Attach(screen);
        // A strip 8 pixels wide cut into images 2 wide makes four, so Add returns 0 as the first
        // new index and the count becomes 4.
        ASSERT_TRUE(strip.CreateCompatibleBitmap(&dc, 8, 2));
        ReleaseDC(nullptr, screen);
    }
    EXPECT_EQ(images.Add(&strip, RGB(255, 0, 255)), 0);
    EXPECT_EQ(images.GetImageCount(), 4);
    // Replace overwrites the last image in place, so the count stays at 4.
    EXPECT_TRUE(images.Replace(3, &strip, nullptr));
    EXPECT_EQ(images.GetImageCount(), 4);

    CStatusBarCtrl bar;
    ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, 0}, &parent, 0xE801));
    // Right edges of the parts: the first ends at 150, the second at 230, and -1 stretches the
    // third to the bar's end.
    const int rights[] = {150, 230, -1};
    EXPECT_TRUE(bar.SetParts(3, rights));
    // 306 characters, which must come back uncut.
    const std::wstring title = L"song: " + std::wstring(300, L'a');
    bar.SetText(title.c_str(), 0, 0);
    EXPECT_EQ(bar.GetText(0), title);
    bar.SetTipText(2, L"Selection end");
    EXPECT_EQ(bar.GetTipText(2), L"Selection end");

    CTabCtrl tab;
    ASSERT_TRUE(tab.Create(WS_CHILD | WS_VISIBLE, RECT{15, 23, 160, 147}, &parent, 1023));
    EXPECT_EQ(tab.InsertItem(0, L"Mandatory"), 0);
    EXPECT_EQ(tab.InsertItem(1, L"Optional"), 1);
    // SetCurSel returns the previous selection: tab 0 was selected without a call once it was
    // inserted.
    EXPECT_EQ(tab.SetCurSel(1), 0);
    EXPECT_EQ(tab.GetCurSel(), 1);
    RECT display{};
    tab.GetClientRect(&display);
    tab.AdjustRect(FALSE, &display);
    // AdjustRect turned the whole client area, top 0, into the page area below the tab row and its
    // border.
    EXPECT_EQ(display.top, kTabRowHeight + kTabBorder);
}

}  // namespace
