// The tab control, tooltips and the status bar on the headless display.
#include <gtest/gtest.h>

#include "platform/kernel/Time.h"
#include "platform/user/tests/ControlsTestSupport.h"

using namespace testing_support;

namespace {

// The tab control, tooltip and status bar tests share this parent colour, and the green below
// fills the window the tooltip belongs to.
constexpr COLORREF kParentColor = RGB(0, 0, 90);
constexpr COLORREF kToolColor = RGB(0, 120, 0);
// Background of the status bar pictures, used to tell text from empty face. It is const and not
// constexpr because GetSysColor runs only at start-up.
const COLORREF kBarFace = GetSysColor(COLOR_BTNFACE);

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SelectDisplay(platform::MakeHeadlessDisplay(400, 300));
        InitCommonControls();
    }
    HWND Child(const wchar_t* className, DWORD style, RECT rect, UINT id) {
        // For a child window the menu argument carries the control id, hence the cast.
        // CreateWindowExW wants a size, not a right and bottom edge, so RECT{10, 10, 210, 160}
        // becomes a 200 x 150 window at (10, 10).
        return CreateWindowExW(0, className, L"", WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
                               rect.right - rect.left, rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                               nullptr, nullptr);
    }
    NotifyParent parent{RECT{0, 0, 300, 200}, kParentColor};
};

// Returns the index the new tab received, or -1 on failure. The const_cast is needed because
// TCITEMW also serves for reading text back; inserting only reads the string.
int InsertTab(HWND tab, int index, const wchar_t* text) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<LPWSTR>(text);
    return static_cast<int>(SendMessageW(tab, TCM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
}

// The result is in the tab control's client coordinates, as TCM_GETITEMRECT reports them.
POINT TabCentre(HWND tab, int index) {
    RECT r{};
    SendMessageW(tab, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

TEST_F(ControlsTest, ClickingATabAsksThenTellsTheParent) {
    HWND tab = Child(WC_TABCONTROLW, 0, RECT{10, 10, 210, 160}, 1023);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(InsertTab(tab, 0, L"Mandatory"), 0);
    EXPECT_EQ(InsertTab(tab, 1, L"Optional"), 1);
    // The first tab inserted becomes the selection without any TCM_SETCURSEL.
    EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 0);

    Click(tab, TabCentre(tab, 1));
    // Comparing whole vectors checks the order too: the question TCN_SELCHANGING has to come
    // before the news TCN_SELCHANGE.
    EXPECT_EQ(parent.Codes({TCN_SELCHANGING, TCN_SELCHANGE}), (std::vector<UINT>{TCN_SELCHANGING, TCN_SELCHANGE}));
    EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 1);

    // A parent that refuses keeps the selection; setting it directly tells nobody.
    parent.notices.clear();
    // Answering TRUE to TCN_SELCHANGING forbids the change, so no TCN_SELCHANGE may follow and tab
    // 1 stays selected.
    parent.answer = [](NMHDR* header) -> LRESULT { return header->code == TCN_SELCHANGING ? TRUE : FALSE; };
    Click(tab, TabCentre(tab, 0));
    EXPECT_EQ(parent.Codes({TCN_SELCHANGING, TCN_SELCHANGE}), (std::vector<UINT>{TCN_SELCHANGING}));
    EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 1);
    parent.notices.clear();
    // TCM_SETCURSEL returns the previous selection, so moving from tab 1 to tab 0 gives 1.
    EXPECT_EQ(SendMessageW(tab, TCM_SETCURSEL, 0, 0), 1);
    EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 0);
    EXPECT_TRUE(parent.notices.empty());
    // With two tabs, index 5 does not exist and the message reports -1.
    EXPECT_EQ(SendMessageW(tab, TCM_SETCURSEL, 5, 0), -1);

    // The display area and back.
    RECT area{0, 0, 200, 150};
    // FALSE turns the control's rectangle into the display area: every side loses the border, and
    // the top loses the tab row as well. TRUE below runs the same sum backwards and must give the
    // original edges again.
    SendMessageW(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    EXPECT_EQ(area.left, kTabBorder);
    EXPECT_EQ(area.top, kTabRowHeight + kTabBorder);
    EXPECT_EQ(area.right, 200 - kTabBorder);
    EXPECT_EQ(area.bottom, 150 - kTabBorder);
    SendMessageW(tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&area));
    EXPECT_EQ(area.top, 0);
    EXPECT_EQ(area.right, 200);
}

// A tooltip over a child window that relays its mouse messages to the tip.
class ToolTipTest : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        // SolidPainter answers WM_PAINT itself and passes the other messages to this lambda, which
        // answers the tip's request for text and sends the rest to Relay. The tool covers 60 x 30
        // pixels at (20, 20) in the parent.
        tool = std::make_unique<VisibleWindow>(0, WS_CHILD | WS_VISIBLE, RECT{20, 20, 80, 50},
                                               SolidPainter(kToolColor, [this](HWND h, UINT m, WPARAM w, LPARAM l) {
                                                   if (m == WM_NOTIFY && reinterpret_cast<NMHDR*>(l)->code == TTN_GETDISPINFOW) {
                                                       ++dispInfoRequests;
                                                       std::wcscpy(reinterpret_cast<NMTTDISPINFOW*>(l)->szText, L"Play");
                                                       return LRESULT{0};
                                                   }
                                                   return Relay(h, m, w, l);
                                               }),
                                               parent);
        // The tip starts with no size, as it measures itself when shown. It is created after the
        // tool, so Relay must cope with a null tip until this line has run.
        tip = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, TOOLTIPS_CLASSW, L"",
                              WS_POPUP | TTS_NOPREFIX, 0, 0, 0, 0, parent, nullptr, nullptr, nullptr);
        ASSERT_NE(tip, nullptr);
        // The low word of the parameter is the delay in milliseconds.
        SendMessageW(tip, TTM_SETDELAYTIME, TTDT_INITIAL, MAKELPARAM(200, 0));
    }
    void TearDown() override {
        // A test may have destroyed the tip already. The tool goes here and not with the members
        // because its handler captures this and reads tip, which is declared after tool and would
        // end before it.
        if (IsWindow(tip)) DestroyWindow(tip);
        tool.reset();
    }
    LRESULT Relay(HWND h, UINT m, WPARAM w, LPARAM l) {
        if (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST && tip != nullptr) {
            // Only the window, message and parameters are filled in; the mouse position travels in
            // lParam, in the tool's client coordinates.
            MSG msg{h, m, w, l, 0, {}};
            SendMessageW(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
        }
        return DefWindowProcW(h, m, w, l);
    }
    void AddTool(UINT flags, UINT_PTR id, RECT rect, LPWSTR text) {
        TTTOOLINFOW info{};
        info.cbSize = sizeof(info);
        info.uFlags = flags;
        // With TTF_IDISHWND the id is itself the tool window and hwnd is that window's parent.
        // Without it, hwnd is the window that contains rect, and id is just a number.
        info.hwnd = (flags & TTF_IDISHWND) != 0 ? static_cast<HWND>(parent) : static_cast<HWND>(*tool);
        info.uId = id;
        info.rect = rect;
        info.lpszText = text;
        // A failed assertion leaves only AddTool; the calling test carries on.
        ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
    }
    // The tip finds a tool by the pair of hwnd and uId, so both must equal what AddTool
    // registered.
    std::wstring ShownText(HWND toolWindow, UINT_PTR id) {
        wchar_t text[80] = {};
        TTTOOLINFOW info{};
        info.cbSize = sizeof(info);
        info.hwnd = toolWindow;
        info.uId = id;
        info.lpszText = text;
        SendMessageW(tip, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&info));
        return text;
    }

    std::unique_ptr<VisibleWindow> tool;
    HWND tip = nullptr;
    int dispInfoRequests = 0;
};

TEST_F(ToolTipTest, TipAppearsAfterTheMouseRestsAndHidesWhenItLeaves) {
    AddTool(TTF_IDISHWND, reinterpret_cast<UINT_PTR>(static_cast<HWND>(*tool)), RECT{}, const_cast<LPWSTR>(L"Record"));
    // Taken before the mouse moves, so the measured time covers the whole delay.
    const ULONGLONG start = GetTickCount64();
    platform::DeliverMouse(OnScreen(*tool, POINT{10, 10}), WM_MOUSEMOVE, 0);
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(tip) != FALSE; }));
    EXPECT_GE(GetTickCount64() - start, 200u);  // not before the initial delay
    EXPECT_EQ(ShownText(parent, reinterpret_cast<UINT_PTR>(static_cast<HWND>(*tool))), L"Record");
    // Below the mouse, painted in the tip colour inside its frame.
    RECT r{};
    GetWindowRect(tip, &r);
    EXPECT_GE(r.top, OnScreen(*tool, POINT{10, 10}).y + 1);
    auto picture = Picture(tip);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Get(0, 0), Opaque(GetSysColor(COLOR_BTNSHADOW)));
    EXPECT_EQ(picture->Get(2, 2), Opaque(GetSysColor(COLOR_INFOBK)));
    // The rectangle leaves out the one-pixel frame, so pixels that differ from the background here
    // come from the text.
    EXPECT_GT(Others(*picture, GetSysColor(COLOR_INFOBK), RECT{1, 1, r.right - r.left - 1, r.bottom - r.top - 1}), 0);

    // Updating the text while shown changes the tip at once.
    TTTOOLINFOW info{};
    info.cbSize = sizeof(info);
    info.hwnd = parent;
    info.uId = reinterpret_cast<UINT_PTR>(static_cast<HWND>(*tool));
    info.lpszText = const_cast<LPWSTR>(L"Stop recording now");
    SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
    RECT wider{};
    GetWindowRect(tip, &wider);
    // The new text is longer, so a wider window proves that the tip measured itself again without
    // a mouse move.
    EXPECT_GT(wider.right - wider.left, r.right - r.left);

    // The tool spans (20, 20) to (80, 50) in the parent, so (200, 150) is well outside it.
    platform::DeliverMouse(OnScreen(parent, POINT{200, 150}), WM_MOUSEMOVE, 0);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(tip); }));
}

TEST_F(ToolTipTest, RectangleToolAsksForItsTextAndInactiveTipsStayHidden) {
    // LPSTR_TEXTCALLBACKW stores no text; the tip sends TTN_GETDISPINFOW to the tool window when
    // it needs some, and the fixture's handler answers "Play".
    AddTool(0, 7, RECT{0, 0, 30, 30}, LPSTR_TEXTCALLBACKW);
    // Outside the tool's rectangle nothing happens.
    SendMessageW(tip, TTM_SETDELAYTIME, TTDT_INITIAL, MAKELPARAM(20, 0));
    platform::DeliverMouse(OnScreen(*tool, POINT{45, 20}), WM_MOUSEMOVE, 0);
    // The point (45, 20) is inside the 60 x 30 window but outside the 30 x 30 rectangle. Absence
    // can only be shown by waiting, here 300 ms against a delay of 20 ms.
    EXPECT_FALSE(PumpUntil([&] { return IsWindowVisible(tip) != FALSE; }, 300));

    platform::DeliverMouse(OnScreen(*tool, POINT{10, 10}), WM_MOUSEMOVE, 0);
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(tip) != FALSE; }));
    EXPECT_GE(dispInfoRequests, 1);
    EXPECT_EQ(ShownText(*tool, 7), L"Play");

    // A press hides it; deactivated, it does not come back.
    platform::DeliverMouse(OnScreen(*tool, POINT{10, 10}), WM_LBUTTONDOWN, MK_LBUTTON);
    platform::DeliverMouse(OnScreen(*tool, POINT{10, 10}), WM_LBUTTONUP, 0);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(tip); }));
    SendMessageW(tip, TTM_ACTIVATE, FALSE, 0);
    // Leaving the rectangle and entering it again would normally start a new delay, so a tip that
    // stays hidden shows the effect of TTM_ACTIVATE and not of a resting mouse.
    platform::DeliverMouse(OnScreen(*tool, POINT{45, 20}), WM_MOUSEMOVE, 0);
    platform::DeliverMouse(OnScreen(*tool, POINT{12, 12}), WM_MOUSEMOVE, 0);
    EXPECT_FALSE(PumpUntil([&] { return IsWindowVisible(tip) != FALSE; }, 300));
}

TEST_F(ToolTipTest, TrackedBalloonShowsAtItsPositionWithAStem) {
    // The fixture's plain tip makes way for a balloon; TearDown destroys whichever window tip
    // holds.
    DestroyWindow(tip);
    tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, L"", WS_POPUP | TTS_BALLOON, 0, 0, 0, 0, parent, nullptr,
                          nullptr, nullptr);
    AddTool(TTF_TRACK | TTF_ABSOLUTE, 1, RECT{}, const_cast<LPWSTR>(L"Ready"));
    SendMessageW(tip, TTM_SETTITLEW, TTI_INFO, reinterpret_cast<LPARAM>(L"Dezodu"));
    SendMessageW(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(150, 100));
    TTTOOLINFOW info{};
    info.cbSize = sizeof(info);
    info.hwnd = *tool;
    info.uId = 1;
    // A tracked tip waits for no mouse or delay: it is visible as soon as this message returns, so
    // the test does not pump.
    SendMessageW(tip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&info));
    ASSERT_TRUE(IsWindowVisible(tip));
    RECT r{};
    GetWindowRect(tip, &r);
    // The stem points at the tracked position and sits 16 pixels from the balloon's left edge, so
    // tracking x = 150 puts the window at 134.
    EXPECT_EQ(r.left, 150 - 16);
    EXPECT_EQ(r.top, 100);
    // GetWindowRgn copies into an existing region, so an empty one is made first and deleted by
    // the test. Its coordinates count from the window's top left corner.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(tip, region), 0);
    EXPECT_FALSE(PtInRegion(region, 0, 0));   // beside the stem
    EXPECT_TRUE(PtInRegion(region, 16, 1));   // the stem's tip
    EXPECT_TRUE(PtInRegion(region, 20, 20));  // the body
    DeleteObject(region);
    SendMessageW(tip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&info));
    EXPECT_FALSE(IsWindowVisible(tip));
}

TEST_F(ControlsTest, StatusBarPartsTextsAndSimpleMode) {
    HWND bar = CreateStatusWindowW(WS_CHILD | WS_VISIBLE, L"Ready", parent, 0xE801);
    ASSERT_NE(bar, nullptr);
    RECT r{};
    GetWindowRect(bar, &r);
    EXPECT_EQ(r.bottom - r.top, kStatusBarHeight);
    // The bar places itself along the bottom of the 300 x 200 parent, whatever size it was created
    // with.
    EXPECT_EQ(r.top, 200 - kStatusBarHeight);
    EXPECT_EQ(r.right - r.left, 300);
    wchar_t text[64] = {};
    // The low word is the text's length in characters, without the terminator.
    EXPECT_EQ(LOWORD(SendMessageW(bar, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text))), 5);
    EXPECT_STREQ(text, L"Ready");

    // These are right edges, not widths, and -1 means the bar's own right edge: the parts span 0
    // to 150, 150 to 230 and 230 to 300.
    const int rights[] = {150, 230, -1};
    ASSERT_TRUE(SendMessageW(bar, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(rights)));
    EXPECT_EQ(SendMessageW(bar, SB_GETPARTS, 0, 0), 3);
    SendMessageW(bar, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(L"0.500000"));
    SendMessageW(bar, SB_SETTIPTEXTW, 1, reinterpret_cast<LPARAM>(L"Selection start"));
    RECT part{};
    ASSERT_TRUE(SendMessageW(bar, SB_GETRECT, 1, reinterpret_cast<LPARAM>(&part)));
    EXPECT_EQ(part.left, 150);
    EXPECT_EQ(part.right, 230);
    ASSERT_TRUE(SendMessageW(bar, SB_GETRECT, 2, reinterpret_cast<LPARAM>(&part)));
    EXPECT_EQ(part.right, 300);
    wchar_t tip[64] = {};
    // The part goes in the low word and the buffer's size in the high word; SB_GETTEXTW takes no
    // size at all.
    SendMessageW(bar, SB_GETTIPTEXTW, MAKEWPARAM(1, 64), reinterpret_cast<LPARAM>(tip));
    EXPECT_STREQ(tip, L"Selection start");

    // Texts inside their parts; the empty third part shows only its frame.
    auto picture = Picture(bar);
    ASSERT_TRUE(picture);
    const LONG inner = kStatusBarHeight - 2;
    // Each rectangle keeps a few pixels inside its part, 152 to 226 for part 1, so that the frame
    // is not counted as text.
    EXPECT_GT(Others(*picture, kBarFace, RECT{152, 4, 226, inner}), 0);
    EXPECT_GT(Others(*picture, kBarFace, RECT{2, 4, 146, inner}), 0);
    EXPECT_EQ(Others(*picture, kBarFace, RECT{232, 4, 296, inner}), 0);
    EXPECT_EQ(picture->Get(150, 10), Opaque(GetSysColor(COLOR_BTNSHADOW)));  // left edge of part 1's frame

    // Simple mode: one text over the whole bar; the parts keep theirs.
    SendMessageW(bar, SB_SIMPLE, TRUE, 0);
    SendMessageW(bar, SB_SETTEXTW, SB_SIMPLEID, reinterpret_cast<LPARAM>(L"Busy"));
    picture = Picture(bar);
    // "Busy" is short enough to end before x = 152, so the area of part 1 must be bare.
    EXPECT_EQ(Others(*picture, kBarFace, RECT{152, 4, 226, inner}), 0);
    EXPECT_GT(Others(*picture, kBarFace, RECT{2, 4, 146, inner}), 0);
    SendMessageW(bar, SB_SIMPLE, FALSE, 0);
    picture = Picture(bar);
    EXPECT_GT(Others(*picture, kBarFace, RECT{152, 4, 226, inner}), 0);
    SendMessageW(bar, SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, L"0.500000");

    // The parent grew: the bar follows the bottom edge when told.
    SetWindowPos(parent, nullptr, 0, 0, 320, 240, SWP_NOMOVE | SWP_NOZORDER);
    SendMessageW(bar, WM_SIZE, 0, MAKELPARAM(320, 240));
    GetWindowRect(bar, &r);
    EXPECT_EQ(r.top, 240 - kStatusBarHeight);
    EXPECT_EQ(r.right - r.left, 320);
    DestroyWindow(bar);
}

TEST_F(ControlsTest, StatusBarTextsUseTheGuiFontOrTheOneSet) {
    HWND bar = CreateStatusWindowW(WS_CHILD | WS_VISIBLE, L"", parent, 0xE801);
    ASSERT_NE(bar, nullptr);
    const int rights[] = {280, -1};
    ASSERT_TRUE(SendMessageW(bar, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(rights)));
    constexpr wchar_t kText[] = L"Stereo 44100 Hz";
    SendMessageW(bar, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(kText));
    const RECT textArea{kStatusTextMargin, 3, 276, kStatusBarHeight - 2};
    const auto gui = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    // Zero means that no font was set; the ink measured below shows that the bar then draws with
    // DEFAULT_GUI_FONT.
    EXPECT_EQ(SendMessageW(bar, WM_GETFONT, 0, 0), 0);
    auto picture = Picture(bar);
    ASSERT_TRUE(picture);
    // The ink ends where the text's extent in the font ends (a glyph may stop a pixel short).
    LONG ink = RightmostInk(*picture, kBarFace, textArea);
    EXPECT_LE(ink, kStatusTextMargin + TextWidth(gui, kText));
    EXPECT_GE(ink, kStatusTextMargin + TextWidth(gui, kText) - 3);

    // A negative height asks for a character height of 18 pixels, not a cell height.
    HFONT large = CreateFontW(-18, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, L"DejaVu Sans");
    SendMessageW(bar, WM_SETFONT, reinterpret_cast<WPARAM>(large), TRUE);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(bar, WM_GETFONT, 0, 0)), large);
    picture = Picture(bar);
    ink = RightmostInk(*picture, kBarFace, textArea);
    EXPECT_LE(ink, kStatusTextMargin + TextWidth(large, kText));
    EXPECT_GE(ink, kStatusTextMargin + TextWidth(large, kText) - 3);
    // WM_SETFONT does not hand over the font, so the test deletes it, and only after the bar that
    // uses it is gone.
    DestroyWindow(bar);
    DeleteObject(large);
}

}  // namespace
