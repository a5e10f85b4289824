// The list view on the headless display: report and icon layouts as pixels, hot
// tracking and activation by injected mouse input, custom draw and info tips.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/user/tests/ControlsTestSupport.h"

using namespace testing_support;

namespace {

// A list view is created inside a parent that records its notifications and can answer them
// through a function set by the test. Input takes two routes: messages sent straight to the
// control, and mouse or key events queued on the display and then pumped through. Results are read
// back as messages, as recorded notices and as pixels of the list's picture. The colours are
// chosen to differ from one another, so a wrong pixel tells which layer drew it. Tests clear the
// recorded notices before a new gesture when older ones could satisfy the next check.
constexpr COLORREF kParentColor = RGB(90, 0, 0);
constexpr COLORREF kBack = RGB(10, 20, 30);
constexpr COLORREF kText = RGB(250, 250, 250);
constexpr COLORREF kRed = RGB(200, 30, 40);
constexpr COLORREF kBlue = RGB(20, 40, 220);
constexpr COLORREF kKey = RGB(255, 0, 255);
constexpr COLORREF kMarked = RGB(0, 200, 0);

// Holds the parent, the list and the image list for one test. The helpers work on the current
// list, so CreateList or IconLayout has to come before the others.
class ListViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SelectDisplay(platform::MakeHeadlessDisplay(400, 300));
        InitCommonControls();
    }
    void TearDown() override {
        // A test or a notification handler may have destroyed the window already, hence the check.
        // The list goes before the images it draws from.
        if (list != nullptr && IsWindow(list)) DestroyWindow(list);
        if (images != nullptr) ImageList_Destroy(images);
    }

    // Creates the list as a visible child of the parent and gives it known colours, so that pixels
    // can be compared exactly. The rectangle is in the parent's client coordinates. Extended list
    // view styles are not window styles, so they are sent by message once the window exists.
    void CreateList(DWORD style, RECT rect, DWORD exStyle = 0) {
        list = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
                               rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, nullptr, nullptr);
        ASSERT_NE(list, nullptr);
        SetWindowLongPtrW(list, GWLP_ID, 1021);
        SendMessageW(list, LVM_SETBKCOLOR, 0, kBack);
        SendMessageW(list, LVM_SETTEXTCOLOR, 0, kText);
        // A mask of 0 in wParam means that exStyle replaces the whole set of extended styles.
        SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, exStyle);
    }
    // Returns the index given to the new item, or -1 on failure. The text is only read, so casting
    // away const does no harm.
    int Insert(int index, const wchar_t* text, int image = 0) {
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.iItem = index;
        item.pszText = const_cast<LPWSTR>(text);
        item.iImage = image;
        return static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    }
    // The row travels in wParam and the column in iSubItem; this message needs no mask.
    void SetText(int index, int sub, const wchar_t* text) {
        LVITEMW item{};
        item.iSubItem = sub;
        item.pszText = const_cast<LPWSTR>(text);
        SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    }
    void Column(int index, const wchar_t* text, int width) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = const_cast<LPWSTR>(text);
        column.cx = width;
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
    }
    // 16 x 16 icons: red with a key-coloured top-left pixel, and blue.
    void IconImages() {
        images = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 0, 1);
        // Key colour at (0, 0) of the first image becomes its transparent corner.
        HBITMAP strip = MakeBitmap(32, 16, [](int x, int y) { return x >= 16 ? kBlue : (x == 0 && y == 0 ? kKey : kRed); });
        ImageList_AddMasked(images, strip, kKey);
        // The image list has its own copy of the pixels, so the strip can go at once.
        DeleteObject(strip);
        SendMessageW(list, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(images));
    }
    // Icon view: 40 x 40 cells in a work area at (20, 10), 80 wide (two columns), no labels.
    void IconLayout(DWORD exStyle) {
        // With labels hidden, the pixels of a cell are icon and background alone.
        CreateList(LVS_ICON | LVS_SINGLESEL, RECT{0, 0, 200, 150}, exStyle | LVS_EX_HIDELABELS);
        IconImages();
        SendMessageW(list, LVM_SETICONSPACING, 0, MAKELPARAM(40, 40));
        RECT area{20, 10, 100, 130};
        // The 1 is the number of work areas. Width 80 over cells of 40 puts item 0 at (20, 10),
        // item 1 at (60, 10) and item 2 in the next row at (20, 50).
        SendMessageW(list, LVM_SETWORKAREAS, 1, reinterpret_cast<LPARAM>(&area));
        Insert(0, L"", 0);
        Insert(1, L"", 1);
        Insert(2, L"", 0);
    }
    // Client centre of item i's icon.
    POINT IconCentre(int i) {
        // The left field carries the wanted kind of rectangle into the call and is overwritten by
        // the reply.
        RECT r{LVIR_ICON, 0, 0, 0};
        SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
        // For item 0 the icon spans 32 to 48 and 12 to 28, so its centre is (40, 20).
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

    // Window that receives the list's notifications; it is a fixture member and so still exists
    // while TearDown destroys the list.
    NotifyParent parent{RECT{0, 0, 300, 200}, kParentColor};
    HWND list = nullptr;
    HIMAGELIST images = nullptr;
};

TEST_F(ListViewTest, IconViewPlacesIconsInCellsOfTheWorkArea) {
    IconLayout(0);
    // Cells of 40: icons centred horizontally ((40 - 16) / 2 = 12) and 2 below the cell top.
    auto picture = Picture(list);
    ASSERT_TRUE(picture);
    for (int y = 0; y < 150; ++y) {
        for (int x = 0; x < 200; ++x) {
            COLORREF expected = kBack;
            // Right and bottom edges are exclusive, so an icon at 32 covers 32 to 47.
            auto in = [&](int left, int top) { return x >= left && x < left + 16 && y >= top && y < top + 16; };
            // Item 0 is at 20 + 12 = 32 across and 10 + 2 = 12 down; item 2 is one cell of 40
            // lower, at 52.
            if (in(32, 12) || in(32, 52)) expected = kRed;
            // Item 1 starts one cell further right: 60 + 12 = 72.
            if (in(72, 12)) expected = kBlue;
            if ((x == 32 && y == 12) || (x == 32 && y == 52)) expected = kBack;  // masked corner
            ASSERT_EQ(picture->Get(x, y), Opaque(expected)) << "at " << x << ", " << y;
        }
    }
    RECT icon{LVIR_ICON, 0, 0, 0};
    ASSERT_TRUE(SendMessageW(list, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&icon)));
    EXPECT_EQ(icon.left, 32);
    EXPECT_EQ(icon.top, 52);
    LVHITTESTINFO hit{};
    // Inside item 1, whose icon covers 72 to 87 across and 12 to 27 down.
    hit.pt = POINT{75, 15};
    EXPECT_EQ(SendMessageW(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 1);
    hit.pt = POINT{60, 40};  // between the icons
    EXPECT_EQ(SendMessageW(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1);
    EXPECT_EQ(hit.flags, LVHT_NOWHERE);
}

TEST_F(ListViewTest, ReportViewDrawsHeaderColumnsAndSelectedRow) {
    CreateList(LVS_REPORT, RECT{0, 0, 200, 100}, LVS_EX_FULLROWSELECT);
    Column(0, L"Name", 60);
    Column(1, L"Artist", 50);
    Insert(0, L"Song");
    SetText(0, 1, L"Band");
    Insert(1, L"Tune");
    SetText(1, 1, L"Duo");
    LVITEMW state{};
    // The mask names the bits to change and the state gives their new values, so both need the
    // selected bit.
    state.state = state.stateMask = LVIS_SELECTED;
    SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));

    auto picture = Picture(list);
    ASSERT_TRUE(picture);
    // Header: items as raised buttons, 60 and 50 wide; grey beyond them.
    EXPECT_EQ(picture->Get(59, 10), Opaque(GetSysColor(COLOR_BTNSHADOW)));
    EXPECT_EQ(picture->Get(60, 10), Opaque(RGB(255, 255, 255)));
    EXPECT_EQ(picture->Get(109, 10), Opaque(GetSysColor(COLOR_BTNSHADOW)));
    EXPECT_EQ(Others(*picture, GetSysColor(COLOR_BTNFACE), RECT{111, 0, 200, kListHeaderHeight}), 0);
    // The rectangle is inset by one pixel to leave out the raised edges, so whatever differs from
    // the face colour is the title.
    EXPECT_GT(Others(*picture, GetSysColor(COLOR_BTNFACE), RECT{1, 1, 59, kListHeaderHeight - 1}), 0);  // "Name"
    // Row 0: texts inside their columns only, on the list's background.
    const RECT row0{0, 20, 200, 36};
    EXPECT_GT(Others(*picture, kBack, RECT{0, row0.top, 60, row0.bottom}), 0);
    EXPECT_GT(Others(*picture, kBack, RECT{60, row0.top, 110, row0.bottom}), 0);
    EXPECT_EQ(Others(*picture, kBack, RECT{110, row0.top, 200, row0.bottom}), 0);
    // Row 1 is selected: the highlight spans both columns, not beyond.
    EXPECT_EQ(picture->Get(58, 44), Opaque(GetSysColor(COLOR_HIGHLIGHT)));
    EXPECT_EQ(picture->Get(108, 44), Opaque(GetSysColor(COLOR_HIGHLIGHT)));
    EXPECT_EQ(picture->Get(150, 44), Opaque(kBack));
    EXPECT_EQ(picture->Get(58, 28), Opaque(kBack));
    // Nothing below the rows.
    EXPECT_EQ(Others(*picture, kBack, RECT{0, 52, 200, 100}), 0);

    // A click on the second column's header reports that column.
    Click(reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)), POINT{80, 10});
    ASSERT_NE(parent.Last(LVN_COLUMNCLICK), nullptr);
    EXPECT_EQ(parent.Last(LVN_COLUMNCLICK)->sub, 1);
}

TEST_F(ListViewTest, ReportViewScrollsToKeepAnItemVisible) {
    CreateList(LVS_REPORT, RECT{0, 0, 200, 84});  // header 20 + four rows of 16
    Column(0, L"Name", 100);
    for (int i = 0; i < 10; ++i) Insert(i, L"Row");
    EXPECT_EQ(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0), 4);
    SendMessageW(list, LVM_ENSUREVISIBLE, 6, FALSE);
    // Item 6 is brought in as the last of four visible rows, so the top row is 6 - 3 = 3.
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 3);
    RECT r{LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, 6, reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(r.top, 20 + 3 * kListRowHeight);
    LVHITTESTINFO hit{};
    // Two pixels into the fourth visible row, at y 70; top row 3 plus 3 gives item 6.
    hit.pt = POINT{10, 20 + 3 * kListRowHeight + 2};
    EXPECT_EQ(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 6);
    // The distance is in pixels. Three rows are 48 pixels, so asking for 100 upwards has to stop
    // at the first item.
    SendMessageW(list, LVM_SCROLL, 0, -100);
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 0);
}

TEST_F(ListViewTest, HotTrackingAndOneClickActivation) {
    IconLayout(LVS_EX_TRACKSELECT | LVS_EX_ONECLICKACTIVATE);
    // The parent refuses to make item 2 hot, and refuses every selection.
    parent.answer = [](NMHDR* header) -> LRESULT {
        if (header->code == LVN_HOTTRACK) return reinterpret_cast<NMLISTVIEW*>(header)->iItem == 2 ? 1 : 0;
        // A nonzero answer to LVN_ITEMCHANGING forbids the change; changes that do not select,
        // such as focus, are let through.
        if (header->code == LVN_ITEMCHANGING)
            return (reinterpret_cast<NMLISTVIEW*>(header)->uNewState & LVIS_SELECTED) != 0 ? 1 : 0;
        return 0;
    };
    platform::DeliverMouse(OnScreen(list, IconCentre(1)), WM_MOUSEMOVE, 0);
    // Delivered input waits in a queue, so it has no effect on the list until it is pumped.
    PumpPending();
    ASSERT_NE(parent.Last(LVN_HOTTRACK), nullptr);
    EXPECT_EQ(parent.Last(LVN_HOTTRACK)->item, 1);
    EXPECT_EQ(SendMessageW(list, LVM_GETHOTITEM, 0, 0), 1);
    platform::DeliverMouse(OnScreen(list, IconCentre(2)), WM_MOUSEMOVE, 0);
    PumpPending();
    EXPECT_EQ(parent.Last(LVN_HOTTRACK)->item, 2);
    // The list asked about item 2, was refused, and kept item 1 hot.
    EXPECT_EQ(SendMessageW(list, LVM_GETHOTITEM, 0, 0), 1);

    parent.notices.clear();
    Click(list, IconCentre(0));
    // LVN_ITEMCHANGED is among the codes looked for so that its absence is checked too: a refused
    // selection must not be announced as done.
    const std::vector<UINT> order = parent.Codes({NM_CLICK, LVN_ITEMACTIVATE, LVN_ITEMCHANGED});
    ASSERT_EQ(order, (std::vector<UINT>{NM_CLICK, LVN_ITEMACTIVATE}));
    EXPECT_EQ(parent.Last(NM_CLICK)->item, 0);
    EXPECT_EQ(parent.Last(LVN_ITEMACTIVATE)->item, 0);
    // Activation does not depend on selection: the item was activated although selecting it was
    // refused.
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, 0, LVIS_SELECTED), 0);  // refused

    // Empty space: a click on no item, nothing activated.
    parent.notices.clear();
    // This point lies right of and below the work area, which ends at (100, 130).
    Click(list, POINT{150, 140});
    ASSERT_NE(parent.Last(NM_CLICK), nullptr);
    EXPECT_EQ(parent.Last(NM_CLICK)->item, -1);
    EXPECT_EQ(parent.Last(LVN_ITEMACTIVATE), nullptr);

    // A double click: NM_DBLCLK, and with one-click activation no second activation.
    parent.notices.clear();
    // The double-click message is delivered without the first press and release, so no NM_CLICK
    // belongs to this gesture.
    platform::DeliverMouse(OnScreen(list, IconCentre(1)), WM_LBUTTONDBLCLK, MK_LBUTTON);
    platform::DeliverMouse(OnScreen(list, IconCentre(1)), WM_LBUTTONUP, 0);
    PumpPending();
    EXPECT_EQ(parent.Codes({NM_DBLCLK, LVN_ITEMACTIVATE, NM_CLICK}), (std::vector<UINT>{NM_DBLCLK}));
    EXPECT_EQ(parent.Last(NM_DBLCLK)->item, 1);

    // The right button reports NM_RCLICK.
    parent.notices.clear();
    Click(list, IconCentre(1), WM_RBUTTONDOWN, WM_RBUTTONUP);
    ASSERT_NE(parent.Last(NM_RCLICK), nullptr);
    EXPECT_EQ(parent.Last(NM_RCLICK)->item, 1);
}

TEST_F(ListViewTest, DoubleClickActivatesWithoutOneClickActivation) {
    IconLayout(0);
    // This is the full sequence Windows produces for a double click: down, up, double click, up.
    platform::DeliverMouse(OnScreen(list, IconCentre(2)), WM_LBUTTONDOWN, MK_LBUTTON);
    platform::DeliverMouse(OnScreen(list, IconCentre(2)), WM_LBUTTONUP, 0);
    platform::DeliverMouse(OnScreen(list, IconCentre(2)), WM_LBUTTONDBLCLK, MK_LBUTTON);
    platform::DeliverMouse(OnScreen(list, IconCentre(2)), WM_LBUTTONUP, 0);
    PumpPending();
    // The order shows that the first click alone did not activate; the activation follows
    // NM_DBLCLK.
    EXPECT_EQ(parent.Codes({NM_CLICK, NM_DBLCLK, LVN_ITEMACTIVATE}),
              (std::vector<UINT>{NM_CLICK, NM_DBLCLK, LVN_ITEMACTIVATE}));
    EXPECT_EQ(parent.Last(LVN_ITEMACTIVATE)->item, 2);
    // The click selected and focused the item, and said so.
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, 2, LVIS_SELECTED | LVIS_FOCUSED), LVIS_SELECTED | LVIS_FOCUSED);
    const Notice* changed = parent.Last(LVN_ITEMCHANGED);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(changed->item, 2);
    EXPECT_EQ(changed->newState & LVIS_SELECTED, LVIS_SELECTED);
    // Starting from -1 searches from the first item, so item 0 would be found as well.
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
}

TEST_F(ListViewTest, RestingMouseHoversAndTrackSelects) {
    IconLayout(LVS_EX_TRACKSELECT);
    // Thirty milliseconds keep the wait for a resting mouse short.
    SendMessageW(list, LVM_SETHOVERTIME, 0, 30);
    platform::DeliverMouse(OnScreen(list, IconCentre(1)), WM_MOUSEMOVE, 0);
    ASSERT_TRUE(PumpUntil([&] { return parent.Last(NM_HOVER) != nullptr; }));
    // The notice comes before the selection, since the parent's answer can prevent it, so the two
    // are waited for separately.
    ASSERT_TRUE(PumpUntil([&] { return SendMessageW(list, LVM_GETITEMSTATE, 1, LVIS_SELECTED) != 0; }));
    EXPECT_EQ(parent.Last(LVN_ITEMCHANGED)->item, 1);

    // A parent that answers NM_HOVER keeps the selection where it is.
    parent.answer = [](NMHDR* header) -> LRESULT { return header->code == NM_HOVER ? 1 : 0; };
    // Without clearing, the NM_HOVER recorded above would end the next wait at once.
    parent.notices.clear();
    platform::DeliverMouse(OnScreen(list, IconCentre(0)), WM_MOUSEMOVE, 0);
    ASSERT_TRUE(PumpUntil([&] { return parent.Last(NM_HOVER) != nullptr; }));
    // Pumping once more gives an unwanted selection the chance to happen before its absence is
    // checked.
    PumpPending();
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, 0, LVIS_SELECTED), 0);
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, 1, LVIS_SELECTED), LVIS_SELECTED);
}

TEST_F(ListViewTest, CustomDrawRecoloursOneItemAndSkipsAnother) {
    // Without a header, rows start at the top: row 0 is 0 to 16, row 1 is 16 to 32 and row 2 is 32
    // to 48.
    CreateList(LVS_REPORT | LVS_NOCOLUMNHEADER, RECT{0, 0, 120, 60});
    Column(0, L"Name", 120);
    Insert(0, L"WWWW");
    Insert(1, L"WWWW");
    Insert(2, L"WWWW");
    std::vector<DWORD> stages;
    parent.answer = [&](NMHDR* header) -> LRESULT {
        if (header->code != NM_CUSTOMDRAW) return 0;
        auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
        stages.push_back(cd->nmcd.dwDrawStage);
        // The stages for single items are sent only if the first stage is answered with this
        // value.
        if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && cd->nmcd.dwItemSpec == 1) {
            // The structure belongs to the list, which takes the changed colour from it after the
            // handler returns; CDRF_NEWFONT reports the change.
            cd->clrTextBk = kMarked;
            return CDRF_NEWFONT;
        }
        if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && cd->nmcd.dwItemSpec == 2) return CDRF_SKIPDEFAULT;
        return CDRF_DODEFAULT;
    };
    // The list has to paint afresh with the handler in place.
    InvalidateRect(list, nullptr, TRUE);
    auto picture = Picture(list);
    ASSERT_TRUE(picture);
    // At x 110 the pixel is right of the text, so it shows the row's background alone.
    EXPECT_EQ(picture->Get(110, 8), Opaque(kBack));          // row 0 by default
    EXPECT_GT(Others(*picture, kBack, RECT{0, 0, 120, 16}), 0);
    EXPECT_EQ(picture->Get(110, 24), Opaque(kMarked));       // row 1 recoloured
    EXPECT_EQ(Others(*picture, kBack, RECT{0, 32, 120, 48}), 0);  // row 2 skipped
    ASSERT_GE(stages.size(), 4u);
    EXPECT_EQ(stages.front(), CDDS_PREPAINT);
    // The skipped item is asked about too, so three items give three stages.
    EXPECT_EQ(std::count(stages.begin(), stages.end(), CDDS_ITEMPREPAINT), 3);
}

TEST_F(ListViewTest, InfoTipAsksTheParentAndShowsItsText) {
    IconLayout(LVS_EX_INFOTIP);
    SendMessageW(list, LVM_SETHOVERTIME, 0, 30);
    // Static storage lets the lambda use the text without a capture and keeps it alive after the
    // handler returns.
    static const wchar_t kTip[] = L"Maximized Tracks";
    parent.answer = [](NMHDR* header) -> LRESULT {
        // The handler swaps the pointer instead of filling the buffer it was given, so the list
        // must read the text through pszText afterwards.
        if (header->code == LVN_GETINFOTIPW) reinterpret_cast<NMLVGETINFOTIPW*>(header)->pszText = const_cast<LPWSTR>(kTip);
        return 0;
    };
    platform::DeliverMouse(OnScreen(list, IconCentre(0)), WM_MOUSEMOVE, 0);
    HWND tip = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        // The tip window may not exist at first, so the handle is fetched again on each round and
        // tested before use.
        tip = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETTOOLTIPS, 0, 0));
        return tip != nullptr && IsWindowVisible(tip);
    }));
    EXPECT_EQ(parent.Last(LVN_GETINFOTIPW)->item, 0);
    wchar_t text[80] = {};
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof(tool);
    tool.hwnd = list;
    // A tool is found by its window and id together; the list registers its tip under id 1.
    tool.uId = 1;
    tool.lpszText = text;
    // The 80 is the room in the text buffer, counted in characters.
    SendMessageW(tip, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&tool));
    EXPECT_STREQ(text, kTip);
    // The tip sits below the mouse.
    RECT r{};
    GetWindowRect(tip, &r);
    EXPECT_GT(r.top, OnScreen(list, IconCentre(0)).y);
    // Leaving the item hides it.
    platform::DeliverMouse(OnScreen(list, POINT{150, 140}), WM_MOUSEMOVE, 0);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(tip); }));
}

TEST_F(ListViewTest, ParentMayDestroyTheListInsideANotification) {
    // Each notification that can end the list's life does so once; the list must not
    // touch its freed state afterwards (the sanitizer build sees it).
    for (UINT fatal : {LVN_ITEMCHANGING, LVN_ITEMCHANGED, NM_CLICK, LVN_HOTTRACK}) {
        IconLayout(LVS_EX_TRACKSELECT | LVS_EX_ONECLICKACTIVATE);
        // A copy of the handle is kept for the handler and the check, since the member is reset at
        // the end of the round.
        HWND victim = list;
        parent.answer = [&, fatal, victim](NMHDR* header) -> LRESULT {
            // IsWindow stops a second destruction if the same code arrives again after the window
            // has gone.
            if (header->code == fatal && IsWindow(victim)) DestroyWindow(victim);
            return 0;
        };
        Click(list, IconCentre(1));
        EXPECT_FALSE(IsWindow(victim)) << fatal;
        // Removing the handler lets the next round build its list undisturbed.
        parent.answer = nullptr;
        if (images != nullptr) ImageList_Destroy(images);
        // Both members are reset so that neither the next round nor TearDown works with dead
        // handles.
        images = nullptr;
        list = nullptr;
    }
}

TEST_F(ListViewTest, WorkerFillsTheListWithDrawingSwitchedOff) {
    CreateList(LVS_REPORT | LVS_NOCOLUMNHEADER, RECT{0, 0, 120, 60});
    Column(0, L"Name", 120);
    auto before = Picture(list);
    ASSERT_TRUE(before);
    ASSERT_EQ(Others(*before, kBack, RECT{0, 0, 120, 60}), 0);
    // Another thread fills the list by messages, as a background fill does; while drawing
    // is off nothing is painted.
    std::atomic<int> phase{0};
    std::thread worker([&] {
        // A message sent from another thread runs on the thread that owns the window, so the
        // worker waits here until the main thread pumps.
        SendMessageW(list, 0x000B /* WM_SETREDRAW */, FALSE, 0);
        for (int i = 0; i < 50; ++i) {
            const std::wstring text = L"Track " + std::to_wstring(i);
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = i;
            // The text lives for one turn of the loop, so the list has to copy it before
            // SendMessageW returns.
            item.pszText = const_cast<LPWSTR>(text.c_str());
            SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
        phase = 1;
        while (phase.load() == 1) std::this_thread::yield();
        SendMessageW(list, 0x000B /* WM_SETREDRAW */, TRUE, 0);
        phase = 3;
    });
    ASSERT_TRUE(PumpUntil([&] { return phase.load() == 1; }));
    auto during = Picture(list);
    phase = 2;
    // Pumping has to go on here, because switching drawing on is another sent message that needs
    // this thread.
    ASSERT_TRUE(PumpUntil([&] { return phase.load() == 3; }));
    // Joining does not pump messages; doing it before phase 3 could leave both threads waiting for
    // each other.
    worker.join();
    EXPECT_EQ(Others(*during, kBack, RECT{0, 0, 120, 60}), 0);
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 50);
    wchar_t text[32] = {};
    LVITEMW item{};
    item.pszText = text;
    item.cchTextMax = 32;
    // The item index is in wParam, and item.iSubItem is 0 for the main text.
    SendMessageW(list, LVM_GETITEMTEXTW, 49, reinterpret_cast<LPARAM>(&item));
    EXPECT_STREQ(text, L"Track 49");
    auto after = Picture(list);
    EXPECT_GT(Others(*after, kBack, RECT{0, 0, 120, 16}), 0);
}

TEST_F(ListViewTest, ArrowKeysMoveSelectionAndScroll) {
    CreateList(LVS_REPORT | LVS_SINGLESEL, RECT{0, 0, 200, 84});
    Column(0, L"Name", 100);
    for (int i = 0; i < 10; ++i) Insert(i, L"Row");
    // The list shows rows 0 to 3; y is 20 + 48 + 4 = 72, inside row 3 at 68 to 84.
    Click(list, POINT{10, 20 + 3 * kListRowHeight + 4});  // row 3, the last one shown
    ASSERT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 3);
    // Keys go to the focused window, so the click must have given the list the focus.
    ASSERT_EQ(GetFocus(), list);
    platform::DeliverKey(WM_KEYDOWN, 0x28 /* VK_DOWN */, 0);
    PumpPending();
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 4);
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 4);
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);
    // Item 4 was just below the view, so the list moved by a single row and now shows 1 to 4.
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 1);
    parent.notices.clear();
    // Return activates the item the arrow key moved to, without a mouse click.
    platform::DeliverKey(WM_KEYDOWN, 0x0D /* VK_RETURN */, 0);
    PumpPending();
    ASSERT_NE(parent.Last(LVN_ITEMACTIVATE), nullptr);
    EXPECT_EQ(parent.Last(LVN_ITEMACTIVATE)->item, 4);
}

TEST_F(ListViewTest, LongListShowsAndScrollsByItsBar) {
    CreateList(LVS_REPORT, RECT{0, 0, 200, 100});
    Column(0, L"Name", 100);
    for (int i = 0; i < 3; ++i) Insert(i, L"Row");
    PumpPending();
    EXPECT_EQ(GetWindowLongPtrW(list, GWL_STYLE) & WS_VSCROLL, 0);  // everything fits

    for (int i = 3; i < 30; ++i) Insert(i, L"Row");
    PumpPending();
    const LONG bar = GetSystemMetrics(SM_CXVSCROLL);
    ASSERT_NE(GetWindowLongPtrW(list, GWL_STYLE) & WS_VSCROLL, 0);
    RECT client{};
    GetClientRect(list, &client);
    // The bar is taken out of the client area, which shrinks by its width.
    EXPECT_EQ(client.right, 200 - bar);
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &info));
    // (100 - 20) / 16 gives 5 whole rows.
    const int page = (100 - kListHeaderHeight) / kListRowHeight;
    // The bar counts in rows, so its maximum is the index of the last of 30 items.
    EXPECT_EQ(info.nMax, 29);
    EXPECT_EQ(static_cast<int>(info.nPage), page);
    {
        auto picture = Picture(list);
        // Rows stop at the bar; the bar shows its arrows and its thumb at the top of the track.
        EXPECT_EQ(picture->Get(200 - bar - 1, 90), Opaque(kBack));
        // The arrow button is a square of bar by bar pixels; taking away those that are not in the
        // text colour leaves the arrow's own.
        EXPECT_GT(bar * bar - Others(*picture, GetSysColor(COLOR_BTNTEXT), RECT{200 - bar, 0, 200, bar}), 0);
        EXPECT_NE(picture->Get(200 - bar / 2, bar + 1), Opaque(GetSysColor(COLOR_SCROLLBAR)));
        // Just above the lower arrow the bare track shows, as the thumb is at the top.
        EXPECT_EQ(picture->Get(200 - bar / 2, 100 - bar - 2), Opaque(GetSysColor(COLOR_SCROLLBAR)));
    }

    // The whole gesture is queued before the bar's loop runs.
    auto press = [&](POINT at, POINT release) {
        platform::DeliverMouse(OnScreen(list, at), WM_MOUSEMOVE, 0);
        platform::DeliverMouse(OnScreen(list, at), WM_LBUTTONDOWN, MK_LBUTTON);
        platform::DeliverMouse(OnScreen(list, release), WM_MOUSEMOVE, MK_LBUTTON);
        platform::DeliverMouse(OnScreen(list, release), WM_LBUTTONUP, 0);
        PumpPending();
    };
    const POINT downArrow{200 - bar / 2, 100 - bar / 2};
    press(downArrow, downArrow);
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 1);
    // The track between thumb and lower arrow; a press there moves one page, from row 1 to row 1 +
    // 5 = 6.
    const POINT lowTrack{200 - bar / 2, 100 - bar - 2};
    press(lowTrack, lowTrack);
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 1 + page);
    EXPECT_EQ(GetScrollPos(list, SB_VERT), 1 + page);
    // Dragging the thumb from wherever it is now to far below the list shows the last page.
    int thumbY = bar;
    {
        auto picture = Picture(list);
        // Walks down from the upper arrow over track-coloured pixels and stops at the top edge of
        // the thumb, or at the lower arrow if there is no thumb.
        while (thumbY < 100 - bar && picture->Get(200 - bar / 2, thumbY) == Opaque(GetSysColor(COLOR_SCROLLBAR)))
            ++thumbY;
    }
    // One pixel further down is inside the thumb. The furthest top row is 30 - 5 = 25, with items
    // 25 to 29 shown.
    press(POINT{200 - bar / 2, thumbY + 1}, POINT{200 - bar / 2, 400});
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 30 - page);
    {
        auto picture = Picture(list);
        EXPECT_NE(picture->Get(200 - bar / 2, 100 - bar - 2), Opaque(GetSysColor(COLOR_SCROLLBAR)));
    }

    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    PumpPending();
    // An empty list fits, so the bar goes away again.
    EXPECT_EQ(GetWindowLongPtrW(list, GWL_STYLE) & WS_VSCROLL, 0);
}

TEST_F(ListViewTest, FindAndSortByItemData) {
    CreateList(LVS_REPORT, RECT{0, 0, 200, 100});
    Column(0, L"Name", 100);
    const wchar_t* names[] = {L"Charlie", L"alpha", L"Bravo"};
    for (int i = 0; i < 3; ++i) {
        Insert(i, names[i]);
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = i;
        // Data values 100 to 102 differ from the indices, so a mix-up of the two would show.
        item.lParam = 100 + i;
        SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    LVFINDINFOW find{};
    find.flags = LVFI_PARAM;
    find.lParam = 102;
    // Starting from -1 includes item 0 in the search; 102 belongs to item 2.
    EXPECT_EQ(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), 2);
    find.flags = LVFI_STRING;
    find.psz = L"ALPHA";
    // A string search ignores case but compares the whole text, which is why "alp" finds nothing
    // below.
    EXPECT_EQ(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), 1);
    find.psz = L"alp";
    EXPECT_EQ(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), -1);
    // The partial flag alone implies a string search and matches the beginning of the text.
    find.flags = LVFI_PARTIAL;
    EXPECT_EQ(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), 1);

    // Sort by index, reading the texts through the list while it sorts (descending).
    struct Context {
        HWND list;
    } context{list};
    // The lambda captures nothing so that it can convert to a plain function pointer; the window
    // reaches it through the data argument.
    auto compare = [](LPARAM a, LPARAM b, LPARAM data) -> int {
        HWND hwnd = reinterpret_cast<Context*>(data)->list;
        wchar_t ta[32] = {};
        wchar_t tb[32] = {};
        LVITEMW item{};
        item.cchTextMax = 32;
        item.pszText = ta;
        // LVM_SORTITEMSEX passes item indices rather than item data, so the texts can be fetched
        // by index. The indices must keep their meaning until the sort is done.
        SendMessageW(hwnd, LVM_GETITEMTEXTW, static_cast<WPARAM>(a), reinterpret_cast<LPARAM>(&item));
        item.pszText = tb;
        SendMessageW(hwnd, LVM_GETITEMTEXTW, static_cast<WPARAM>(b), reinterpret_cast<LPARAM>(&item));
        // Swapped arguments turn the order round: 'a' is 97, 'C' 67 and 'B' 66, so the result is
        // alpha, Charlie, Bravo.
        return std::wcscmp(tb, ta);
    };
    ASSERT_TRUE(SendMessageW(list, LVM_SORTITEMSEX, reinterpret_cast<WPARAM>(&context),
                             reinterpret_cast<LPARAM>(static_cast<PFNLVCOMPARE>(compare))));
    wchar_t first[32] = {};
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.pszText = first;
    item.cchTextMax = 32;
    SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_STREQ(first, L"alpha");  // byte order: lower case after upper case
    EXPECT_EQ(item.lParam, 101);     // the item data moved with the item
    item.iItem = 2;
    SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_STREQ(first, L"Bravo");
}

TEST_F(ListViewTest, RowsAndHeaderUseTheGuiFontOrTheOneSet) {
    CreateList(LVS_REPORT, RECT{0, 0, 280, 100});
    // The column is wide enough for the text in the larger font, so nothing is cut off before it
    // is measured.
    Column(0, L"Time", 250);
    Insert(0, L"10:00 10:00");
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    // Inset by a pixel to keep edges out of the measurement, which looks for the rightmost pixel
    // that is not background.
    const RECT row0{1, kListHeaderHeight + 1, 249, kListHeaderHeight + kListRowHeight - 1};
    const RECT title{1, 1, 249, kListHeaderHeight - 2};
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    // A negative height asks for a character height of 18 pixels rather than a cell height.
    HFONT large = CreateFontW(-18, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, L"DejaVu Sans");
    for (HFONT font : {static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)), large}) {
        if (font == large) {
            SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(large), TRUE);
            EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)), large);
            // The font is set on the list alone, so the list must have passed it on to its header.
            EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(header, WM_GETFONT, 0, 0)), large);
        }
        auto picture = Picture(list);
        ASSERT_TRUE(picture);
        // The row's text starts 2 pixels into its cell and ends where its extent in the font ends.
        const LONG rowInk = RightmostInk(*picture, kBack, row0);
        // The tolerance of 3 allows for blank space at the end of the last character, which counts
        // in the width but leaves no ink.
        EXPECT_NEAR(rowInk, 2 + TextWidth(font, L"10:00 10:00"), 3);
        // The header's title starts 6 pixels into its item.
        const LONG titleEnd = RightmostInk(*picture, face, title);
        EXPECT_NEAR(titleEnd, 6 + TextWidth(font, L"Time"), 3);
    }
    // The list uses the font, so it is destroyed first; clearing the member tells TearDown that
    // there is nothing left to destroy.
    DestroyWindow(list);
    list = nullptr;
    DeleteObject(large);
}

}  // namespace
