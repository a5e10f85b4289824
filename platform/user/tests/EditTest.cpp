// Edits, combo boxes and the clipboard, driven by injected input on the headless display.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/user/tests/ControlsTestSupport.h"

using namespace testing_support;

namespace {

// Drives edit controls and combo boxes the way a user would: each test builds controls on one
// popup window, queues key and mouse input for the headless display, pumps the messages, then asks
// the controls for their text, selection, scroll position or pixels. The popup's callback records
// every WM_COMMAND as an id and code pair, and the tests count these. The list is not cleared
// within a test, so later expected counts include the earlier ones. Input reaches a control only
// once the queue is pumped, and keys go to the focused window, so a test sets the focus before
// typing.
struct Notice {
    WORD id;
    WORD code;
};

class ControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SelectDisplay(platform::MakeHeadlessDisplay(400, 300));
        platform::RegisterControlClasses();
        parent = std::make_unique<VisibleWindow>(0, WS_POPUP | WS_VISIBLE, RECT{10, 10, 310, 260},
                                                 [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
                                                     // A control reports to its parent by WM_COMMAND,
                                                     // with its id in the low word of wParam and the
                                                     // notification code in the high word.
                                                     if (message == WM_COMMAND)
                                                         notices.push_back({LOWORD(wParam), HIWORD(wParam)});
                                                     return DefWindowProcW(hwnd, message, wParam, lParam);
                                                 });
        // Works off the messages left from creating the window, so that a test starts with an
        // empty queue.
        PumpPending();
    }

    // The rectangle is in the parent's client coordinates and its right and bottom edges are
    // exclusive: {10, 10, 200, 32} makes a control 190 wide and 22 high. For a child window the
    // menu parameter carries the control id, the same id that comes back in WM_COMMAND.
    HWND Make(const wchar_t* cls, DWORD style, RECT r, WORD id, const wchar_t* text = L"") {
        return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                               r.bottom - r.top, *parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr,
                               nullptr);
    }

    // Delivers finished characters without key-down messages. Control characters go the same way:
    // \b deletes backwards, \r is Enter, and codes such as 1 or 22 stand for Ctrl with a letter.
    // Keys that have no character, such as the arrows, need Key instead.
    static void Type(const std::wstring& text) {
        for (wchar_t ch : text) platform::DeliverKey(WM_CHAR, static_cast<WPARAM>(ch), 0);
        PumpPending();
    }
    // Shift goes down before the key and comes up after it, so the control sees it held for just
    // this one key; left down, it would turn later arrow keys into selecting ones. No WM_CHAR is
    // delivered here.
    static void Key(WPARAM key, bool shift = false) {
        if (shift) platform::DeliverKey(WM_KEYDOWN, VK_SHIFT, 0);
        platform::DeliverKey(WM_KEYDOWN, key, 0);
        platform::DeliverKey(WM_KEYUP, key, 0);
        if (shift) platform::DeliverKey(WM_KEYUP, VK_SHIFT, 0);
        PumpPending();
    }
    // Pumps after a single event. That does not suit a press on a scroll bar, which waits inside
    // its own loop for the release; such gestures queue their events with DeliverMouse and use
    // this only for the last one.
    static void Mouse(POINT p, UINT message, WPARAM keys) {
        platform::DeliverMouse(p, message, keys);
        PumpPending();
    }

    // Text longer than 511 characters comes back cut, since the buffer also holds the terminator.
    static std::wstring TextOf(HWND hwnd) {
        wchar_t buffer[512] = {};
        GetWindowTextW(hwnd, buffer, 512);
        return buffer;
    }
    // Asks for both ends through pointers, because the message's return value has only 16 bits for
    // each. Equal ends mean a bare caret with nothing selected.
    static std::pair<DWORD, DWORD> Selection(HWND edit) {
        DWORD start = 0;
        DWORD end = 0;
        SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        return {start, end};
    }
    // Matches on the code alone and ignores the id, so with several controls in a test it adds up
    // the notices of all of them.
    int Count(WORD code) const {
        int n = 0;
        for (const Notice& notice : notices) n += notice.code == code ? 1 : 0;
        return n;
    }

    // A clipboard that cannot be opened gives a marker text instead of an empty one, so a
    // comparison fails visibly. An empty result means that no text is offered. The block still
    // belongs to the clipboard, so it is unlocked but not freed.
    static std::wstring ClipboardText() {
        std::wstring text;
        if (!OpenClipboard(nullptr)) return L"<busy>";
        if (HANDLE block = GetClipboardData(CF_UNICODETEXT)) {
            text = static_cast<const wchar_t*>(GlobalLock(block));
            GlobalUnlock(block);
        }
        CloseClipboard();
        return text;
    }
    // Offers narrow text only, so an edit that pastes it as wide text depends on the conversion
    // between the two formats. The block includes the terminator and belongs to the clipboard once
    // SetClipboardData succeeds. A failed ASSERT leaves only this helper; the calling test goes
    // on.
    static void PutClipboardText(const char* text) {
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, std::strlen(text) + 1);
        std::memcpy(GlobalLock(block), text, std::strlen(text) + 1);
        GlobalUnlock(block);
        EXPECT_NE(SetClipboardData(CF_TEXT, block), nullptr);
        CloseClipboard();
    }

    std::vector<Notice> notices;  // outlives the parent, which hears its controls to the end
    // Members are destroyed in reverse order of declaration. Moved above the notices, the window
    // would go last, and a WM_COMMAND sent while it closes would be pushed into a vector that no
    // longer exists.
    std::unique_ptr<VisibleWindow> parent;
};

}  // namespace

TEST_F(ControlTest, TypingEditsAtTheCaretAndReportsEachChange) {
    HWND edit = Make(WC_EDITW, WS_BORDER | ES_AUTOHSCROLL, RECT{10, 10, 200, 32}, 1023);
    SetFocus(edit);
    Type(L"helo");
    // The caret moves from 4 to 3, so the next l lands before the o and leaves the caret at 4.
    // Four characters and then one more make the five change notices.
    Key(VK_LEFT);
    Type(L"l");
    EXPECT_EQ(TextOf(edit), L"hello");
    EXPECT_EQ(Count(EN_CHANGE), 5);
    EXPECT_EQ(Selection(edit), (std::pair<DWORD, DWORD>{4, 4}));
    Key(VK_HOME);
    // Each shifted step moves one end while the other stays at 0, which selects "he". The J then
    // takes the place of both letters.
    Key(VK_RIGHT, true);
    Key(VK_RIGHT, true);
    EXPECT_EQ(Selection(edit), (std::pair<DWORD, DWORD>{0, 2}));
    Type(L"J");  // replaces the selection
    EXPECT_EQ(TextOf(edit), L"Jllo");
    Key(VK_END);
    // From the end of "Jllo" two backspaces remove the o and one l. Delete at the start then works
    // forwards and removes the J.
    Type(L"\b\b");
    EXPECT_EQ(TextOf(edit), L"Jl");
    Key(VK_HOME);
    Key(VK_DELETE);
    EXPECT_EQ(TextOf(edit), L"l");
}

TEST_F(ControlTest, SetTextAndReplaceSelReportChangesAndSetSelClamps) {
    HWND edit = Make(WC_EDITW, WS_BORDER, RECT{10, 10, 200, 32}, 7);
    SetWindowTextW(edit, L"abcdef");
    EXPECT_EQ(Count(EN_CHANGE), 1);
    // An end past the text is pulled back to its length, 6 here. An end of -1 with a start of 0
    // selects everything.
    SendMessageW(edit, EM_SETSEL, 2, 100);
    EXPECT_EQ(Selection(edit), (std::pair<DWORD, DWORD>{2, 6}));
    SendMessageW(edit, EM_SETSEL, 0, -1);
    EXPECT_EQ(Selection(edit), (std::pair<DWORD, DWORD>{0, 6}));
    SendMessageW(edit, EM_SETSEL, 1, 3);
    // Replaces "bc" between 1 and 3 and puts the caret after the new text, at 1 + 3 = 4. Changing
    // the selection sends no EN_CHANGE, so the count rises only from 1 to 2.
    SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L"XYZ"));
    EXPECT_EQ(TextOf(edit), L"aXYZdef");
    EXPECT_EQ(Selection(edit), (std::pair<DWORD, DWORD>{4, 4}));
    EXPECT_EQ(Count(EN_CHANGE), 2);
    // A single line keeps the first line of what it is given.
    SetWindowTextW(edit, L"one\r\ntwo");
    EXPECT_EQ(TextOf(edit), L"one");
}

TEST_F(ControlTest, LimitTextStopsTypingAndPastingAtTheLimit) {
    HWND edit = Make(WC_EDITW, WS_BORDER, RECT{10, 10, 200, 32}, 7);
    SendMessageW(edit, EM_LIMITTEXT, 5, 0);
    SetFocus(edit);
    // Five characters fit and report a change each; the 6 and the 7 are refused with one
    // EN_MAXTEXT each.
    Type(L"1234567");
    EXPECT_EQ(TextOf(edit), L"12345");
    EXPECT_EQ(Count(EN_MAXTEXT), 2);
    EXPECT_EQ(Count(EN_CHANGE), 5);
    PutClipboardText("abcdef");
    // The selected "23" goes first, which leaves three characters and room for two under the limit
    // of 5. The paste is therefore cut to "ab" and not refused as a whole.
    SendMessageW(edit, EM_SETSEL, 1, 3);
    SendMessageW(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(TextOf(edit), L"1ab45");
}

TEST_F(ControlTest, PasswordEditShowsOnlyMaskCharactersAndNeverCopiesOut) {
    HWND password = Make(WC_EDITW, WS_BORDER | ES_PASSWORD, RECT{10, 10, 200, 32}, 1024);
    // A plain edit of the same size holding six real stars, 40 pixels below the password edit. It
    // serves as the reference picture for the comparison.
    ASSERT_NE(Make(WC_EDITW, WS_BORDER, RECT{10, 50, 200, 72}, 1025, L"******"), nullptr);  // the expected look
    SetFocus(password);
    Type(L"secret");
    EXPECT_EQ(TextOf(password), L"secret");
    EXPECT_EQ(SendMessageW(password, EM_GETPASSWORDCHAR, 0, 0), L'*');
    SetFocus(nullptr);  // no caret in either picture
    PumpPending();
    auto pixels = platform::WindowPixels(*parent);
    ASSERT_TRUE(pixels);
    int inked = 0;
    // Walks the full 190 by 22 pixels of the control. Both edits must match pixel for pixel, so
    // the masked text has to be drawn exactly like typed stars.
    for (int y = 0; y < 22; ++y) {
        for (int x = 0; x < 190; ++x) {
            ASSERT_EQ(pixels->Get(10 + x, 10 + y), pixels->Get(10 + x, 50 + y)) << x << "," << y;
            inked += pixels->Get(10 + x, 10 + y) != Opaque(GetSysColor(COLOR_WINDOW)) ? 1 : 0;
        }
    }
    // Guards against two equally empty boxes passing the comparison. A one-pixel border covers at
    // most 2 * 22 + 2 * 190 = 424 pixels, so more than 430 inked ones must include text.
    EXPECT_GT(inked, 2 * 22 + 2 * 190 + 6);  // more than the border: the six stars are there
    // Known text goes in first, so that a copy or cut that got through would show as a changed
    // clipboard. The cut must also leave the password in place.
    PutClipboardText("before");
    SendMessageW(password, EM_SETSEL, 0, -1);
    SendMessageW(password, WM_COPY, 0, 0);
    SendMessageW(password, WM_CUT, 0, 0);
    EXPECT_EQ(ClipboardText(), L"before");
    EXPECT_EQ(TextOf(password), L"secret");
}

TEST_F(ControlTest, ReadOnlyEditRefusesTypingButCopies) {
    HWND edit = Make(WC_EDITW, WS_BORDER | ES_READONLY, RECT{10, 10, 200, 32}, 1040, L"C:/out.avi");
    SetFocus(edit);
    Type(L"x\b");
    Key(VK_DELETE);
    SendMessageW(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(TextOf(edit), L"C:/out.avi");
    EXPECT_EQ(Count(EN_CHANGE), 0);
    // Ctrl with a letter arrives as the character whose code is the letter's place in the
    // alphabet: A is 1, C is 3, V is 22 and X is 24. Selecting and copying still work although
    // changes are refused.
    Type(std::wstring(1, wchar_t{1}) + std::wstring(1, wchar_t{3}));  // Ctrl+A, Ctrl+C
    EXPECT_EQ(ClipboardText(), L"C:/out.avi");
}

TEST_F(ControlTest, CutAndPasteMoveTextBetweenEditsThroughTheClipboard) {
    HWND from = Make(WC_EDITW, WS_BORDER, RECT{10, 10, 200, 32}, 1, L"move me");
    HWND to = Make(WC_EDITW, WS_BORDER, RECT{10, 50, 200, 72}, 2, L"<>");
    SetFocus(from);
    Type(std::wstring(1, wchar_t{1}) + std::wstring(1, wchar_t{24}));  // Ctrl+A, Ctrl+X
    EXPECT_EQ(TextOf(from), L"");
    SetFocus(to);
    // Equal ends put the caret between the two brackets, so the paste inserts there and replaces
    // nothing.
    SendMessageW(to, EM_SETSEL, 1, 1);
    Type(std::wstring(1, wchar_t{22}));  // Ctrl+V
    EXPECT_EQ(TextOf(to), L"<move me>");
    // CF_TEXT is offered from the wide text, as UTF-8.
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE narrow = GetClipboardData(CF_TEXT);
    ASSERT_NE(narrow, nullptr);
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(narrow)), "move me");
    GlobalUnlock(narrow);
    CloseClipboard();
}

TEST_F(ControlTest, MouseDragSelectsAndShiftClickExtends) {
    HWND edit = Make(WC_EDITW, WS_BORDER, RECT{10, 10, 290, 32}, 1, L"abcdefghij");
    RECT r{};
    GetWindowRect(edit, &r);
    const LONG y = (r.top + r.bottom) / 2;
    // Three pixels in from the left edge is before the first letter, and five from the right edge
    // is beyond the tenth. The drag therefore covers 0 to 10 whatever the exact letter widths.
    Mouse(POINT{r.left + 3, y}, WM_LBUTTONDOWN, MK_LBUTTON);
    EXPECT_EQ(GetFocus(), edit);
    Mouse(POINT{r.right - 5, y}, WM_MOUSEMOVE, MK_LBUTTON);
    Mouse(POINT{r.right - 5, y}, WM_LBUTTONUP, 0);
    EXPECT_EQ(Selection(edit), (std::pair<DWORD, DWORD>{0, 10}));
    // Sets the anchor at 2. The press with MK_SHIFT keeps that anchor and moves only the other end
    // to 10; a plain press would drop the selection.
    SendMessageW(edit, EM_SETSEL, 2, 2);
    Mouse(POINT{r.right - 5, y}, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT);
    Mouse(POINT{r.right - 5, y}, WM_LBUTTONUP, 0);
    EXPECT_EQ(Selection(edit), (std::pair<DWORD, DWORD>{2, 10}));
}

TEST_F(ControlTest, MultiLineEditScrollsToTheCaretAndByLines) {
    HWND edit = Make(WC_EDITW, WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, RECT{10, 10, 200, 70}, 3);
    std::wstring text;
    // Line breaks stand between the lines but not after the last one, which would otherwise count
    // as a 21st, empty line.
    for (int i = 0; i < 20; ++i) text += L"line " + std::to_wstring(i) + (i < 19 ? L"\r\n" : L"");
    SetWindowTextW(edit, text.c_str());
    EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 20);
    EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    SetFocus(edit);
    Key(VK_NEXT);
    const LRESULT afterPage = SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
    EXPECT_GT(afterPage, 0);
    // Setting the selection is enough to bring the caret into view; no separate EM_SCROLLCARET is
    // sent.
    SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(text.size()), static_cast<LPARAM>(text.size()));
    const LRESULT atEnd = SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
    EXPECT_GT(atEnd, afterPage);
    EXPECT_LE(atEnd, 19);
    SendMessageW(edit, EM_LINESCROLL, 0, -100);
    EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    // Enter starts a new line; Up keeps the column.
    Type(L"\rline 2");
    EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 21);
    Key(VK_UP);
    Type(L"?");
    EXPECT_NE(TextOf(edit).find(L"\r\nline 1?9\r\nline 2"), std::wstring::npos);
}

TEST_F(ControlTest, MultiLineEditShowsAndDrivesItsScrollBars) {
    constexpr DWORD kStyle = WS_BORDER | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL |
                             ES_WANTRETURN;
    HWND edit = Make(WC_EDITW, kStyle, RECT{10, 10, 200, 110}, 4, L"short");
    // The one metric serves as the width of the vertical bar, the height of the horizontal bar and
    // the side of the arrow buttons. The client size expected below is the full 190 by 100 less
    // the bars, so the border takes nothing from it.
    const LONG bar = GetSystemMetrics(SM_CXVSCROLL);
    RECT client{};
    GetClientRect(edit, &client);
    EXPECT_EQ(client.right, 190 - bar);
    EXPECT_EQ(client.bottom, 100 - bar);
    // The edit sits at (10, 10) of the parent; its up arrow is the top of the right edge.
    const RECT upArrow{10 + 190 - bar, 10, 10 + 190, 10 + bar};
    // Counts the pixels in the arrow button that have the button text colour: the whole square
    // less those of another colour. Zero means that no dark arrow is drawn.
    auto glyph = [&] {
        auto picture = Picture(*parent);
        return bar * bar - Others(*picture, GetSysColor(COLOR_BTNTEXT), upArrow);
    };
    // Everything fits: the bar stays, disabled (no dark glyph).
    EXPECT_EQ(glyph(), 0);

    std::wstring text;
    for (int i = 0; i < 30; ++i) text += L"line " + std::to_wstring(i) + (i < 29 ? L"\r\n" : L"");
    SetWindowTextW(edit, text.c_str());
    PumpPending();
    EXPECT_GT(glyph(), 0);
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(edit, SB_VERT, &info));
    // Scroll positions are line numbers from 0, so 30 lines give a maximum of 29.
    EXPECT_EQ(info.nMax, 29);
    const int page = static_cast<int>(info.nPage);
    EXPECT_GT(page, 1);
    EXPECT_LT(page, 30);
    EXPECT_EQ(info.nPos, 0);

    // The caret going below the last visible line scrolls the text and the bar with it.
    SetFocus(edit);
    for (int i = 0; i < page + 2; ++i) Key(VK_DOWN);
    const LRESULT first = SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(GetScrollPos(edit, SB_VERT), first);

    // The bar's down arrow scrolls one line; dragging the thumb to the end shows the last page.
    POINT down{190 - bar / 2, 100 - bar - bar / 2};
    ClientToScreen(edit, &down);
    // The bar runs its own loop on the press: the whole gesture is queued first.
    platform::DeliverMouse(down, WM_MOUSEMOVE, 0);
    platform::DeliverMouse(down, WM_LBUTTONDOWN, MK_LBUTTON);
    Mouse(down, WM_LBUTTONUP, 0);
    EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), first + 1);
    EXPECT_EQ(GetScrollPos(edit, SB_VERT), first + 1);

    // The first visible line when the last page is shown, for example 24 with a page of 6.
    const int last = 30 - page;
    for (int thumbY = bar; thumbY < 100 - 2 * bar; ++thumbY) {  // find the thumb on the track
        POINT p{190 - bar / 2, thumbY};
        ClientToScreen(edit, &p);
        // The hit test takes screen coordinates. Points that are not on the vertical bar are
        // passed over.
        if (SendMessageW(edit, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)) != HTVSCROLL) continue;
        auto picture = Picture(*parent);
        // A pixel in the track colour is bare track; the first one of another colour belongs to
        // the thumb. The picture is the parent's, hence the offset of 10 in both directions.
        if (picture->Get(10 + 190 - bar / 2, 10 + thumbY) == Opaque(GetSysColor(COLOR_SCROLLBAR))) continue;
        // The drag ends well below the bar, so the thumb stops at the end of its track whatever
        // its size.
        POINT end{p.x, p.y + 200};
        platform::DeliverMouse(p, WM_MOUSEMOVE, 0);
        platform::DeliverMouse(p, WM_LBUTTONDOWN, MK_LBUTTON);
        platform::DeliverMouse(end, WM_MOUSEMOVE, MK_LBUTTON);
        Mouse(end, WM_LBUTTONUP, 0);
        break;
    }
    EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), last);
    EXPECT_EQ(GetScrollPos(edit, SB_VERT), last);

    // A long line: End moves the caret past the right edge, the text and the bar follow.
    SetWindowTextW(edit, (L"start " + std::wstring(100, L'x') + L" end").c_str());
    SetFocus(edit);
    EXPECT_EQ(GetScrollPos(edit, SB_HORZ), 0);
    Key(VK_END);
    ASSERT_TRUE(GetScrollInfo(edit, SB_HORZ, &info));
    EXPECT_GT(info.nPos, 0);
    // A bar at its end shows the range from nPos to nMax, so the position plus the page size, less
    // one, equals the maximum.
    EXPECT_EQ(info.nPos + static_cast<int>(info.nPage) - 1, info.nMax);
    Key(VK_HOME);
    EXPECT_EQ(GetScrollPos(edit, SB_HORZ), 0);
}

TEST_F(ControlTest, SortedComboKeepsCaseBlindOrderAndFindsExactText) {
    HWND combo = Make(WC_COMBOBOXW, CBS_DROPDOWNLIST | CBS_SORT, RECT{10, 10, 150, 34}, 1013);
    for (const wchar_t* text : {L"Mrs.", L"mr.", L"Dr.", L"Zed"})
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    std::vector<std::wstring> order;
    for (int i = 0; i < SendMessageW(combo, CB_GETCOUNT, 0, 0); ++i) {
        // The reported length leaves out the terminator, so the buffer gets one more character.
        std::wstring text(static_cast<size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, i, 0)), L'\0');
        std::vector<wchar_t> buffer(text.size() + 1);
        SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buffer.data()));
        order.emplace_back(buffer.data());
    }
    // "mr." comes before "Mrs." because the dot sorts before the s once case is ignored. In plain
    // code order the small m would put it after "Zed".
    EXPECT_EQ(order, (std::vector<std::wstring>{L"Dr.", L"mr.", L"Mrs.", L"Zed"}));
    // A start of -1 searches from the first entry. Case is ignored, but the whole text must match,
    // so "Mr" does not find "mr.".
    EXPECT_EQ(SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"MRS.")), 2);
    EXPECT_EQ(SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(L"Mr")), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXT, 9, reinterpret_cast<LPARAM>(order.data())), CB_ERR);
}

TEST_F(ControlTest, SetCurSelChangesQuietlyAndRefusesOutOfRange) {
    HWND combo = Make(WC_COMBOBOXW, CBS_DROPDOWNLIST, RECT{10, 10, 150, 34}, 1000);
    for (const wchar_t* text : {L"no camera", L"Webcam"})
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(TextOf(combo), L"Webcam");
    // With two entries, index 2 is out of range. The call fails and also clears the selection that
    // was there. Selecting by message sends no CBN_SELCHANGE, whether it succeeds or not.
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 2, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(Count(CBN_SELCHANGE), 0);
}

TEST_F(ControlTest, PickingFromTheDropDownListNotifiesOnce) {
    HWND combo = Make(WC_COMBOBOXW, CBS_DROPDOWNLIST, RECT{10, 10, 150, 34}, 1043);
    for (const wchar_t* text : {L"Line in", L"Microphone", L"Stereo mix"})
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    RECT box{};
    GetWindowRect(combo, &box);
    const POINT center{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
    Mouse(center, WM_LBUTTONDOWN, MK_LBUTTON);
    Mouse(center, WM_LBUTTONUP, 0);
    ASSERT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(Count(CBN_DROPDOWN), 1);
    // The list lies below the box, one row per entry.
    HWND list = GetCapture();  // the open list holds the mouse
    ASSERT_NE(list, nullptr);
    wchar_t listClass[16] = {};
    GetClassNameW(list, listClass, 16);
    EXPECT_STREQ(listClass, L"ComboLBox");
    RECT lr{};
    GetWindowRect(list, &lr);
    EXPECT_EQ(lr.top, box.bottom);
    // The list has a border of one pixel above and below its three rows, hence the 2. The point
    // below skips the top border and two rows, then goes half a row down into the entry with index
    // 2.
    const LONG rowHeight = (lr.bottom - lr.top - 2) / 3;
    const POINT third{lr.left + 20, lr.top + 1 + rowHeight * 2 + rowHeight / 2};
    Mouse(third, WM_MOUSEMOVE, 0);
    Mouse(third, WM_LBUTTONDOWN, MK_LBUTTON);
    Mouse(third, WM_LBUTTONUP, 0);
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(Count(CBN_SELCHANGE), 1);
    EXPECT_EQ(Count(CBN_CLOSEUP), 1);

    // A press outside the open list closes it and changes nothing.
    Mouse(center, WM_LBUTTONDOWN, MK_LBUTTON);
    Mouse(center, WM_LBUTTONUP, 0);
    ASSERT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    // A point on the parent, away from both the box and its list.
    Mouse(POINT{290, 240}, WM_LBUTTONDOWN, MK_LBUTTON);
    Mouse(POINT{290, 240}, WM_LBUTTONUP, 0);
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(Count(CBN_SELCHANGE), 1);
}

TEST_F(ControlTest, ComboKeysMoveTheSelectionAndNotify) {
    HWND combo = Make(WC_COMBOBOXW, CBS_DROPDOWNLIST | CBS_SORT, RECT{10, 10, 150, 34}, 1016);
    for (const wchar_t* text : {L"Austria", L"Belgium", L"Brazil", L"Chile"})
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SetFocus(combo);
    Key(VK_DOWN);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
    // A typed letter selects the next entry that begins with it: Belgium at 1, then Brazil at 2.
    // With the two arrow keys around them that makes four changes.
    Type(L"b");
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    Type(L"b");
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    Key(VK_UP);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(Count(CBN_SELCHANGE), 4);
    Key(VK_UP);
    Key(VK_UP);  // already first: no change, no notice
    EXPECT_EQ(Count(CBN_SELCHANGE), 5);
    // Dropped down, the arrows move the highlight and Enter takes it.
    Key(VK_F4);
    ASSERT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    // The highlight goes from 0 to 2 without a notice. Only Enter turns it into the selection,
    // with a single CBN_SELCHANGE.
    Key(VK_DOWN);
    Key(VK_DOWN);
    EXPECT_EQ(Count(CBN_SELCHANGE), 5);
    Key(VK_RETURN);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(Count(CBN_SELCHANGE), 6);
}

TEST_F(ControlTest, AComboBoxsScrollBarIsItsListsNotTheClosedBoxs) {
    HWND combo = Make(WC_COMBOBOXW, CBS_DROPDOWNLIST | WS_VSCROLL, RECT{10, 10, 150, 110}, 1016);
    for (int i = 0; i < 30; ++i) {
        const std::wstring text = L"Country " + std::to_wstring(i);
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    // Closed, the box has no bar: its whole width is client, its right edge is the arrow.
    EXPECT_EQ(GetWindowLongPtrW(combo, GWL_STYLE) & WS_VSCROLL, 0);
    RECT box{};
    GetWindowRect(combo, &box);
    RECT client{};
    GetClientRect(combo, &client);
    EXPECT_EQ(client.right, box.right - box.left);
    // Three pixels from the right edge is where a scroll bar would answer HTVSCROLL. HTCLIENT
    // shows that the box itself owns that strip.
    const POINT arrow{box.right - 3, (box.top + box.bottom) / 2};
    EXPECT_EQ(SendMessageW(combo, WM_NCHITTEST, 0, MAKELPARAM(arrow.x, arrow.y)), HTCLIENT);

    // Open, the list has the bar: it shows part of the entries and scrolls through all.
    Mouse(arrow, WM_LBUTTONDOWN, MK_LBUTTON);
    Mouse(arrow, WM_LBUTTONUP, 0);
    HWND list = GetCapture();
    ASSERT_NE(list, nullptr);
    EXPECT_NE(GetWindowLongPtrW(list, GWL_STYLE) & WS_VSCROLL, 0);
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &info));
    EXPECT_EQ(info.nMax, 29);
    const int rows = static_cast<int>(info.nPage);
    EXPECT_GT(rows, 1);
    EXPECT_LT(rows, 30);
    EXPECT_EQ(info.nPos, 0);

    // The bar's down arrow scrolls one entry; the list stays open and keeps the mouse.
    RECT lr{};
    GetWindowRect(list, &lr);
    const LONG bar = GetSystemMetrics(SM_CXVSCROLL);
    const POINT down{lr.right - bar / 2, lr.bottom - bar / 2};
    platform::DeliverMouse(down, WM_MOUSEMOVE, 0);
    platform::DeliverMouse(down, WM_LBUTTONDOWN, MK_LBUTTON);
    Mouse(down, WM_LBUTTONUP, 0);
    EXPECT_EQ(GetScrollPos(list, SB_VERT), 1);
    ASSERT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(GetCapture(), list);
    // The wheel scrolls it too.
    Mouse(POINT{lr.left + 10, lr.top + 10}, WM_MOUSEWHEEL, 0);  // no turn: nothing moves
    // One turn of the wheel towards the user moves three entries, from position 1 to 4.
    platform::DeliverMouse(POINT{lr.left + 10, lr.top + 10}, WM_MOUSEWHEEL, 0, -1);
    PumpPending();
    EXPECT_EQ(GetScrollPos(list, SB_VERT), 4);

    // The first row shown is the entry scrolled to.
    const POINT first{lr.left + 10, lr.top + 4};
    Mouse(first, WM_MOUSEMOVE, 0);
    Mouse(first, WM_LBUTTONDOWN, MK_LBUTTON);
    Mouse(first, WM_LBUTTONUP, 0);
    EXPECT_FALSE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 4);

    // Dropped down by the keyboard, the highlight moving below the last row shown scrolls
    // the list with it.
    SetFocus(combo);
    Key(VK_F4);
    list = GetCapture();
    ASSERT_NE(list, nullptr);
    // The list scrolls only as far as it must: with five or more rows entry 4 is visible from
    // position 0, with three rows the list starts at 2.
    EXPECT_EQ(GetScrollPos(list, SB_VERT), std::max(0, 4 - rows + 1)) << "the selected entry 4 is shown";
    // The highlight goes from 4 to rows + 6. As the last row shown, it puts the first one at (rows
    // + 6) - rows + 1 = 7, whatever the number of rows.
    for (int i = 0; i < rows + 2; ++i) Key(VK_DOWN);
    EXPECT_EQ(GetScrollPos(list, SB_VERT), 4 + 2 + 1) << "the highlight is the last row shown";
    Key(VK_RETURN);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 4 + rows + 2);
    EXPECT_EQ(GetWindowLongPtrW(combo, GWL_STYLE) & WS_VSCROLL, 0);

    // A list that shows all its entries has no bar.
    HWND small = Make(WC_COMBOBOXW, CBS_DROPDOWNLIST | WS_VSCROLL, RECT{160, 10, 290, 110}, 1017);
    for (const wchar_t* text : {L"Mr.", L"Mrs."}) SendMessageW(small, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendMessageW(small, CB_SHOWDROPDOWN, TRUE, 0);
    list = GetCapture();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(GetWindowLongPtrW(list, GWL_STYLE) & WS_VSCROLL, 0);
    // Closes the list, which would otherwise still hold the mouse.
    SendMessageW(small, CB_SHOWDROPDOWN, FALSE, 0);
}

TEST_F(ControlTest, DropDownComboTakesTypedTextAndFillsItsEditFromTheList) {
    HWND combo = Make(WC_COMBOBOXW, CBS_DROPDOWN | CBS_SORT, RECT{10, 10, 150, 90}, 1013);
    for (const wchar_t* text : {L"Mrs.", L"Mr."}) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // The edit inside a drop-down combo is a child window with the id 1001. Focus given to the
    // combo is passed on to it.
    HWND edit = GetDlgItem(combo, 1001);
    ASSERT_NE(edit, nullptr);
    SetFocus(combo);
    EXPECT_EQ(GetFocus(), edit);
    // Each typed character sends its own CBN_EDITCHANGE. The text matches no entry, so nothing is
    // selected.
    Type(L"Dr.");
    EXPECT_EQ(TextOf(combo), L"Dr.");
    EXPECT_EQ(Count(CBN_EDITCHANGE), 3);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    Key(VK_DOWN);  // the arrow keys still choose from the list
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(TextOf(combo), L"Mr.");
    EXPECT_EQ(Count(CBN_SELCHANGE), 1);
    EXPECT_EQ(Count(CBN_EDITCHANGE), 3);  // filled by the choice, not typed
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    EXPECT_EQ(TextOf(combo), L"Mrs.");
    SetWindowTextW(combo, L"Prof.");
    EXPECT_EQ(TextOf(combo), L"Prof.");
    EXPECT_EQ(Count(CBN_EDITCHANGE), 3);
    // The box is one entry high; the rest of what was asked is the list's.
    RECT box{};
    // The combo was created 80 pixels high, yet the closed box must stay below 40.
    GetWindowRect(combo, &box);
    EXPECT_LT(box.bottom - box.top, 40);
}
