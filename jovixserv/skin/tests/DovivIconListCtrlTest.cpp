// One tool icon list on the headless display, with a tool manager of the test's, real BMP
// icons written by ImageMagick, the program's artwork and a timer clock of the test's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "jovixserv/engine/tools/BackJov.h"
#include "jovixserv/engine/tools/ConnectingJov.h"
#include "jovixserv/engine/tools/GetNewToolsJov.h"
#include "jovixserv/skin/DovivIconListCtrl.h"
#include "jovixserv/skin/tests/ToolListTestSupport.h"
#include "platform/gdi/Png.h"
#include "platform/kernel/Text.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/DisplayDriver.h"
#include "testing/TempDir.h"

using namespace testing_support;

namespace {

// Written as red, green, blue from the high byte down, the order WindowPixels gives. A COLORREF
// keeps red in the low byte, so values from ImagePixel are compared through RGB() or GetRValue()
// and not with this number.
constexpr int kIconColour = 0xC8B4A0;  // red 200, green 180, blue 160
constexpr int kIconRed = 200;
const std::set<int> kAccessoryTypes = {0, 1, 2, 3, 5, 100, 101, 102};
// Overlaps the accessory set in 0, 100, 101 and 102. Tests that need an item one list takes and
// the other refuses depend on the values the two sets do not share.
const std::set<int> kMusicTypes = {0, 6, 100, 101, 102};

class Notify final : public IDovivListCtrlNotify {
public:
    int backs = 0;
    HRESULT OnBack() override {
        ++backs;
        return S_OK;
    }
};

// The colour at (x, y) of image `index`, drawn over green so that masked pixels show.
COLORREF ImagePixel(HIMAGELIST images, int index, int x, int y) {
    // Draws into a memory bitmap, so the pixel comes from the image list alone and no window has
    // to be painted first.
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP canvas = CreateCompatibleBitmap(memory, 50, 50);
    HGDIOBJ old = SelectObject(memory, canvas);
    RECT all{0, 0, 50, 50};
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    FillRect(memory, &all, green);
    DeleteObject(green);
    // ILD_TRANSPARENT applies the image's mask. Without it masked pixels would be painted too, and
    // a test could not tell black artwork from a hole.
    ImageList_Draw(images, index, memory, 0, 0, ILD_TRANSPARENT);
    const COLORREF pixel = GetPixel(memory, x, y);
    // The canvas has to leave the device context before DeleteObject, because GDI does not delete
    // a bitmap that is still selected.
    SelectObject(memory, old);
    DeleteObject(canvas);
    DeleteDC(memory);
    return pixel;
}

// Every test starts with an empty accessory list under a visible parent. Time passes for the list
// only through timers.Advance, so fades and countdowns can be checked tick by tick.
class IconListTest : public ::testing::Test {
protected:
    // The headless display is chosen before the first window is created. A fatal failure here,
    // also one inside Make, keeps googletest from running the test body.
    void SetUp() override {
        platform::SelectDisplay(platform::MakeHeadlessDisplay(640, 480));
        ASSERT_TRUE(parent.CreateEx(0, nullptr, L"host", WS_POPUP | WS_VISIBLE, RECT{0, 0, 400, 200}, nullptr, 0));
        manager = MakeComObject<FakeManager>();
        notify = MakeComObject<Notify>();
        Make(list, kAccessoryTypes, 1022);
    }
    // Timers, page opener and message box are replaced before Init and Create, so nothing the list
    // does while starting up reaches the real ones. The lambdas capture the fixture, so a second
    // list local to a test reports into the same counters. A failed ASSERT leaves only this
    // function, not the test that called it.
    void Make(CDovivIconListCtrl& l, const std::set<int>& types, UINT id) {
        l.SetTimers(timers.Functions());
        l.SetOpenNewToolsPage([this] { ++pagesOpened; });
        l.SetMessageBox([this](HWND, const char* text, const char* caption, UINT) {
            boxes.push_back(std::string(caption) + ": " + text);
            return IDOK;
        });
        ASSERT_EQ(l.Init(manager, nullptr, notify, types), S_OK);
        // The client area is 300 by 120, so the point (295, 115) used by several tests lies inside
        // the window, in the corner away from the few icons they add.
        ASSERT_TRUE(l.Create(WS_CHILD | WS_VISIBLE | LVS_AUTOARRANGE | LVS_SINGLESEL, RECT{10, 10, 10 + 300, 10 + 120},
                             &parent, id));
    }
    // Listed by the manager and told to the list.
    CComPtr<CJovItem> Added(CComPtr<CJovItem> item, CDovivIconListCtrl* to = nullptr) {
        // For accepted items only: a list that refuses the item answers S_FALSE and fails the
        // check below. Tests of a refusal call manager->Add and OnItemAdded themselves.
        manager->Add(item);
        EXPECT_EQ((to ? to : &list)->OnItemAdded(item), S_OK);
        return item;
    }
    // The middle of the row's icon in client coordinates, as the mouse messages below expect. It
    // is asked for afresh at each use, since rows move when others are removed.
    POINT Center(int row) {
        RECT r{};
        list.GetItemRect(row, &r, LVIR_ICON);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // SendMessage returns after the list has handled the message, so the effects of a click can be
    // checked on the next line.
    void Click(POINT p, UINT down = WM_LBUTTONDOWN) {
        SendMessageW(list, down, MK_LBUTTON, MAKELPARAM(p.x, p.y));
        SendMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    }
    void Move(POINT p) { SendMessageW(list, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y)); }
    // How much darker than its file the row's icon shows, at the icon's centre.
    int Darkness(int row) {
        const COLORREF c = ImagePixel(list.Images(), list.RowImage(row), 25, 25);
        return kIconRed - GetRValue(c);
    }

    TempDir dir;
    CWnd parent;
    CComPtr<FakeManager> manager;
    CComPtr<Notify> notify;
    FakeTimers timers;
    // Members are destroyed in reverse order, so the list goes before the timers, notify object,
    // manager and parent window it was given. Keep it declared after them.
    CDovivIconListCtrl list;
    int pagesOpened = 0;
    std::vector<std::string> boxes;
};

TEST_F(IconListTest, ShowsOnlyTheTypesItAccepts) {
    CDovivIconListCtrl music;
    // Both lists share one manager, as each shows its own part of the same tools.
    Make(music, kMusicTypes, 1023);
    auto hat = Tool(dir.Path(), "Hat_top_01", JOV_ACCESSORY);
    manager->Add(hat);
    // A refused type is no error: adding, activating and removing answer S_FALSE and change
    // nothing, while a null item gives E_POINTER.
    EXPECT_EQ(music.OnItemAdded(hat), S_FALSE);
    EXPECT_EQ(music.RowCount(), 0);
    EXPECT_EQ(music.OnItemActivated(hat), S_FALSE);
    EXPECT_EQ(music.OnItemRemoved(hat), S_FALSE);
    EXPECT_EQ(music.OnItemAdded(nullptr), E_POINTER);
    EXPECT_EQ(music.OnItemReplaced(hat, nullptr), E_POINTER);

    // A downloading item goes to the list of the type its tool will have.
    CListItem record;
    record.sysname = "Song_music_01";
    record.kind = JOV_MUSIC;
    CComPtr<CJovItem> downloading = MakeComObject<CDownloadingJov>(record, MakeComObject<FakeDownload>());
    manager->Add(downloading);
    EXPECT_EQ(music.OnItemAdded(downloading), S_OK);
    // The downloading item is judged by record.kind, not by being a download, so the accessory
    // list turns down the same object that the music list has just taken.
    EXPECT_EQ(list.OnItemAdded(downloading), S_FALSE);
    EXPECT_EQ(music.RowCount(), 1);
    EXPECT_EQ(list.RowCount(), 0);
}

TEST_F(IconListTest, NewRowShowsTheIconAtDarkness80UnderItsFrame) {
    auto hat = Added(Tool(dir.Path(), "Hat_top_01", JOV_ACCESSORY, kIconColour));
    auto bare = Added(Tool(dir.Path(), "Glasses_round_01", JOV_ACCESSORY));
    ASSERT_EQ(list.RowCount(), 2);
    // Indexes below kFixedImages are the shared frames. A row with an icon of its own gets a slot
    // after them, so darkening it cannot alter what other rows show.
    EXPECT_GE(list.RowImage(0), CDovivIconListCtrl::kFixedImages);
    const COLORREF centre = ImagePixel(list.Images(), list.RowImage(0), 25, 25);
    // Darkness is subtracted from each channel: 200, 180, 160 become 120, 100, 80.
    EXPECT_EQ(centre, RGB(200 - 80, 180 - 80, 160 - 80));
    // The frame: its outline in Night, and outside the rounded tile the black that the list
    // masks out.
    EXPECT_EQ(ImagePixel(list.Images(), list.RowImage(0), 25, 2), RGB(0x10, 0x23, 0x3A));
    EXPECT_EQ(ImagePixel(list.Images(), list.RowImage(0), 0, 0), RGB(0, 255, 0));
    // A tool without an icon file shows frame 1.
    EXPECT_EQ(list.RowImage(1), 1);
}

// An unreadable icon must not cost the tool its row. It is still added and shows image 1, as a
// tool with no icon file does.
TEST_F(IconListTest, BrokenOrOversizedIconFileShowsTheEmptyFrame) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // 54 bytes are the 14-byte file header and the 40-byte info header of a BMP, with no pixel
    // data after them.
    std::string truncated(54, '\0');
    truncated[0] = 'B';
    truncated[1] = 'M';
    truncated[14] = 40;
    truncated[18] = 50;  // 50 x 50 at 24 bits, but no rows follow
    truncated[22] = 50;
    truncated[26] = 1;
    truncated[28] = 24;
    std::string huge = truncated;
    // The width is little-endian, so its second byte adds 0x40 * 256 = 16384 to the 50 already in
    // the first.
    huge[19] = 0x40;  // 16434 pixels wide
    for (const Case& c : {Case{"not a BMP", "hello"}, Case{"rows missing", truncated}, Case{"too wide", huge}}) {
        SCOPED_TRACE(c.what);
        // The row count makes the names differ (Bad_0_01, Bad_1_01, Bad_2_01), so no case can be
        // served an icon the list has cached for another.
        const std::string name = std::string("Bad_") + std::to_string(list.RowCount()) + "_01";
        auto item = Tool(dir.Path(), name, JOV_ACCESSORY, kIconColour);
        // Must come before Added, as the icon is loaded when the row is made.
        WriteFile(dir.Path() / name / (name + "_Color50.bmp"), c.bytes);
        Added(item);
        EXPECT_EQ(list.RowImage(list.RowCount() - 1), 1);
    }
}

TEST_F(IconListTest, DownloadCyclesFramesTwoToSevenAndAFailedOneIsRetriedByAClick) {
    CListItem record;
    record.sysname = "Hat_top_02";
    record.kind = JOV_ACCESSORY;
    CComPtr<FakeDownload> command = MakeComObject<FakeDownload>();
    command->state = CommandState::Ready;
    auto item = Added(MakeComObject<CDownloadingJov>(record, command));
    EXPECT_EQ(list.RowImage(0), 0);
    command->state = CommandState::Running;
    // The pulse timer was already set while the command was only Ready. Changing the state tells
    // the list nothing; it notices at the next pulse, which is why time is advanced after each
    // change that should show.
    EXPECT_EQ(timers.Period(list, CDovivIconListCtrl::kPulseTimer), 500u);
    std::vector<int> frames;
    for (int i = 0; i < 8; ++i) {
        timers.Advance(500);
        frames.push_back(list.RowImage(0));
    }
    // Six frames, one per pulse: the seventh pulse wraps from 7 back to 2.
    EXPECT_EQ(frames, (std::vector<int>{2, 3, 4, 5, 6, 7, 2, 3}));

    command->state = CommandState::Failed;
    timers.Advance(500);
    EXPECT_EQ(list.RowImage(0), 1);
    Click(Center(0));
    EXPECT_EQ(manager->activated, std::vector<std::string>{"Hat_top_02"});
    EXPECT_EQ(manager->downloaded, std::vector<std::string>{"Hat_top_02"});
    command->state = CommandState::Running;
    // The state is read at the click, with no pulse in between, so the running download is left
    // alone even though the row still shows the failed frame.
    Click(Center(0));
    EXPECT_EQ(manager->downloaded.size(), 1u) << "a running download is not started again";
}

TEST_F(IconListTest, FadesStepBy20Every25Milliseconds) {
    auto hat = Added(Tool(dir.Path(), "Hat_top_01", JOV_ACCESSORY, kIconColour));
    auto moustache = Added(Tool(dir.Path(), "Moustache_curly_01", JOV_ACCESSORY, kIconColour));
    struct Step {
        const char* what;
        std::function<void()> start;
        int row;
        std::vector<int> levels;
    };
    // The steps run in order and each starts where the last one ended: row 0 has to be at 0 before
    // it can fade out. The last repeated level in each shows that the fade stops at its end and
    // does not overshoot.
    const Step steps[] = {
        {"fade in", [&] { list.OnItemActivated(hat); }, 0, {60, 40, 20, 0, 0}},
        {"fade out", [&] { list.OnItemDeactivated(hat); }, 0, {20, 40, 60, 80, 80}},
        {"fade in under the mouse", [&] {
             // Hovering lifts the row from 80 to 60 at once, so the first tick of the fade gives
             // 40. The mouse stays there for the next step, which therefore ends at 60 and not at
             // 80.
             Move(Center(1));
             list.OnItemActivated(moustache);
         }, 1, {40, 20, 0, 0}},
        {"fade out under the mouse", [&] { list.OnItemDeactivated(moustache); }, 1, {20, 40, 60, 60}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.start();
        std::vector<int> levels;
        for (size_t i = 0; i < step.levels.size(); ++i) {
            timers.Advance(25);
            levels.push_back(Darkness(step.row));
        }
        EXPECT_EQ(levels, step.levels);
        EXPECT_FALSE(timers.IsRunning(list, CDovivIconListCtrl::kFadeInTimer));
        EXPECT_FALSE(timers.IsRunning(list, CDovivIconListCtrl::kFadeOutTimer));
    }
}

TEST_F(IconListTest, SecondActivationFinishesTheFirstFadeAtOnce) {
    auto hat = Added(Tool(dir.Path(), "Hat_top_01", JOV_ACCESSORY, kIconColour));
    auto moustache = Added(Tool(dir.Path(), "Moustache_curly_01", JOV_ACCESSORY, kIconColour));
    list.OnItemActivated(hat);
    timers.Advance(25);
    EXPECT_EQ(Darkness(0), 60);
    // Only one icon fades in at a time. The first jumps from 60 straight to 0, since it would
    // otherwise stay half lit, and the second waits at 80 for its first tick.
    list.OnItemActivated(moustache);
    EXPECT_EQ(Darkness(0), 0);
    EXPECT_EQ(Darkness(1), 80);
}

TEST_F(IconListTest, HoverLightsAnInactiveIconAndLeavingDimsItAgain) {
    auto hat = Added(Tool(dir.Path(), "Hat_top_01", JOV_ACCESSORY, kIconColour));
    auto moustache = Added(Tool(dir.Path(), "Moustache_curly_01", JOV_ACCESSORY, kIconColour));
    hat->SetActive(true);
    // Sets the lit state directly instead of through OnItemActivated, so no fade timer is running
    // while the hover levels are checked.
    list.SetItemDarkness(hat, 0);
    Move(Center(1));
    EXPECT_EQ(Darkness(1), 60);
    Move(Center(0));
    EXPECT_EQ(Darkness(1), 80);
    EXPECT_EQ(Darkness(0), 0) << "an active icon keeps full brightness under the mouse";
    Move(POINT{295, 115});
    EXPECT_EQ(list.HoverName(), "Hat_top_01") << "an active hover item keeps the hover name";
    EXPECT_EQ(Darkness(0), 0);
}

TEST_F(IconListTest, TooltipShowsTheCaptionThenTheDescriptionOnPaleBlue) {
    auto hat = Added(Tool(dir.Path(), "Hat_top_01", JOV_ACCESSORY, kIconColour));
    // Asks the tooltip control for the text it holds for the tool registered with the list's
    // window and id 1. The buffer starts zeroed, so a tool with no text reads as an empty string.
    auto tipText = [&] {
        wchar_t buffer[256] = {};
        TTTOOLINFOW info{};
        info.cbSize = sizeof info;
        info.hwnd = list;
        info.uId = 1;
        info.lpszText = buffer;
        list.ToolTip().SendMessage(TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&info));
        return platform::WideToUtf8(buffer);
    };
    Move(Center(0));
    EXPECT_EQ(list.TipName(), "Hat_top_01");
    EXPECT_EQ(tipText(), "Hat_top_01 caption");
    EXPECT_EQ(list.ToolTip().GetTipBkColor(), list.DefaultTipColor());
    EXPECT_EQ(list.ToolTip().GetDelayTime(TTDT_INITIAL), 50);
    EXPECT_EQ(list.ToolTip().GetDelayTime(TTDT_AUTOPOP), 10000);
    // TRUE says that the list has dealt with the cursor over an icon, so default handling does not
    // set it again.
    EXPECT_EQ(SendMessageW(list, WM_SETCURSOR, reinterpret_cast<WPARAM>(list.GetSafeHwnd()), HTCLIENT), TRUE);

    // The switch happens at exactly 2500 ms: still the caption at 2499, the description one
    // millisecond later. The timer then stops, so the text changes once per hover.
    timers.Advance(2499);
    EXPECT_EQ(tipText(), "Hat_top_01 caption");
    timers.Advance(1);
    EXPECT_EQ(tipText(), "Hat_top_01 description");
    EXPECT_EQ(list.ToolTip().GetTipBkColor(), RGB(230, 250, 255));
    EXPECT_FALSE(timers.IsRunning(list, CDovivIconListCtrl::kTipTimer));

    Move(POINT{295, 115});
    EXPECT_EQ(list.TipName(), "");
}

TEST_F(IconListTest, GetNewToolsRestartsTheRefreshCountAndAFailureEndsIt) {
    auto getNew = Added(MakeComObject<CGetNewToolsJov>());
    Click(Center(0));
    EXPECT_EQ(pagesOpened, 1);
    EXPECT_EQ(list.RefreshCountdown(), 15);
    EXPECT_EQ(timers.Period(list, CDovivIconListCtrl::kRefreshTimer), 60000u);
    // Each minute makes one refresh and takes one off the count: after three, 15 - 3 = 12. A new
    // click sets it back to 15 and does not add to what is left.
    timers.Advance(3 * 60000);
    EXPECT_EQ(manager->refreshes, 3);
    EXPECT_EQ(list.RefreshCountdown(), 12);
    Click(Center(0));
    EXPECT_EQ(list.RefreshCountdown(), 15);
    timers.Advance(15 * 60000);
    // 3 refreshes before the second click and 15 after it.
    EXPECT_EQ(manager->refreshes, 18);
    EXPECT_EQ(list.RefreshCountdown(), 0);
    EXPECT_FALSE(timers.IsRunning(list, CDovivIconListCtrl::kRefreshTimer));

    Click(Center(0));
    // The first refresh after the third click fails, so the count drops from 15 to 0 in one tick
    // and the timer ends with it.
    manager->refreshResult = E_FAIL;
    timers.Advance(60000);
    EXPECT_EQ(list.RefreshCountdown(), 0);
    EXPECT_FALSE(timers.IsRunning(list, CDovivIconListCtrl::kRefreshTimer));
}

TEST_F(IconListTest, ConnectingItemBlinksBetween0And40) {
    auto connecting = Added(MakeComObject<CConnectingJov>());
    // A new row shows at darkness 80, so adding 80 to this pixel gives the undimmed artwork.
    const COLORREF art = ImagePixel(list.Images(), list.RowImage(0), 25, 25);
    std::vector<int> levels;
    for (int i = 0; i < 4; ++i) {
        timers.Advance(500);
        const COLORREF now = ImagePixel(list.Images(), list.RowImage(0), 25, 25);
        // With an initial red of 120 the full value is 200, and a pulse that shows 160 reads as
        // 40. Blue is used when red is 0, because a channel cut off at 0 no longer tells its full
        // value.
        levels.push_back(GetRValue(art) == 0 ? GetBValue(art) + 80 - GetBValue(now) : GetRValue(art) + 80 - GetRValue(now));
    }
    EXPECT_EQ(levels, (std::vector<int>{0, 40, 0, 40}));
}

TEST_F(IconListTest, ClickOnAnAnimationKeepsItLitForThreeSecondsThenFadesIt) {
    auto dance = Added(Tool(dir.Path(), "Wave_eAnim_01", JOV_ANIMATION, kIconColour));
    Click(Center(0));
    EXPECT_EQ(list.HighlightName(), "Wave_eAnim_01");
    EXPECT_EQ(timers.Period(list, CDovivIconListCtrl::kHighlightTimer), 3000u);
    timers.Advance(3000);
    EXPECT_EQ(list.HighlightName(), "");
    // The highlight's end starts a fade instead of dimming the icon at once; no time has passed
    // since, so the fade-out timer is still running.
    EXPECT_TRUE(timers.IsRunning(list, CDovivIconListCtrl::kFadeOutTimer));
}

TEST_F(IconListTest, ClickOnEmptySpaceDoesNothingAndRowsAreNeverSelected) {
    Added(Tool(dir.Path(), "Hat_top_01", JOV_ACCESSORY, kIconColour));
    Click(POINT{295, 115});
    EXPECT_TRUE(manager->activated.empty());
    Click(Center(0));
    // A click activates the tool but leaves no selection, although the control has the
    // LVS_SINGLESEL style; a selected row would be drawn highlighted.
    EXPECT_EQ(list.GetSelectedCount(), 0u);
    EXPECT_EQ(manager->activated.size(), 1u);
    SendMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(Center(0).x, Center(0).y));
    EXPECT_EQ(manager->animated, std::vector<std::string>{"Hat_top_01"});
}

TEST_F(IconListTest, BackHidesTheListAndTellsTheContainer) {
    Added(MakeComObject<CBackJov>());
    Click(Center(0));
    // The list hides itself, and the container hears of it through OnBack exactly once.
    EXPECT_FALSE(list.IsWindowVisible());
    EXPECT_EQ(notify->backs, 1);
}

TEST_F(IconListTest, ClicksReachTheToolTheRowShowsAfterRowsAndIndexesMove) {
    CDovivIconListCtrl music;
    Make(music, kMusicTypes, 1023);
    // After the adds the manager holds A, song, B, C at 0 to 3, while the list's rows 0 to 2 are
    // A, B, C. Row and index differ from B onwards, which is what the maps have to bridge.
    auto a = Added(Tool(dir.Path(), "A_top_01", JOV_ACCESSORY, kIconColour));
    auto song = Tool(dir.Path(), "Song_music_01", JOV_MUSIC);
    manager->Add(song);
    list.OnItemAdded(song);
    music.OnItemAdded(song);
    auto b = Added(Tool(dir.Path(), "B_top_01", JOV_ACCESSORY, kIconColour));
    auto c = Added(Tool(dir.Path(), "C_top_01", JOV_ACCESSORY, kIconColour));

    // A row in the middle goes.
    manager->Remove(b);
    EXPECT_EQ(list.OnItemRemoved(b), S_OK);
    // An item that this list does not show goes: the manager's indexes move all the same.
    manager->Remove(song);
    // S_FALSE, yet the list must still renumber: C goes from index 3 to 2 when B leaves and to 1
    // when the song does. With a stale index the click below would reach the wrong tool or none.
    EXPECT_EQ(list.OnItemRemoved(song), S_FALSE);
    EXPECT_EQ(music.OnItemRemoved(song), S_OK);
    ASSERT_EQ(list.RowCount(), 2);
    Click(Center(1));
    EXPECT_EQ(manager->activated, std::vector<std::string>{"C_top_01"});
    EXPECT_EQ(list.RowMap(), (std::map<int, int>{{0, 0}, {1, 1}}));
    EXPECT_EQ(list.IndexMap(), (std::map<int, int>{{0, 0}, {1, 1}}));
    EXPECT_EQ(list.RemoveItem(b), S_FALSE);
}

TEST_F(IconListTest, ClearEmptiesTheMapsAndReusesCachedIcons) {
    auto hat = Added(Tool(dir.Path(), "Hat_top_01", JOV_ACCESSORY, kIconColour));
    const std::size_t cached = list.CachedIcons();
    EXPECT_EQ(list.Clear(), S_OK);
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_TRUE(list.RowMap().empty());
    EXPECT_TRUE(list.IndexMap().empty());
    // Clear drops the rows' own image slots and keeps the fixed frames and the icon cache.
    EXPECT_EQ(list.ImageCount(), CDovivIconListCtrl::kFixedImages);
    // The file is gone; the icon comes from the cache.
    std::filesystem::remove_all(dir.Path() / "Hat_top_01");
    // Called directly, since Added would list the hat with the manager a second time.
    EXPECT_EQ(list.OnItemAdded(hat), S_OK);
    EXPECT_EQ(list.CachedIcons(), cached);
    EXPECT_EQ(Darkness(0), 80);
}

TEST_F(IconListTest, RepeatedFadesKeepOneImageSlotPerRow) {
    auto hat = Added(Tool(dir.Path(), "Hat_top_01", JOV_ACCESSORY, kIconColour));
    const int images = list.ImageCount();
    for (int i = 0; i < 3; ++i) {
        list.OnItemActivated(hat);
        // A full fade takes 80 / 20 * 25 = 100 ms, so 200 ms finishes each one. Every step must
        // replace the picture in the row's slot; appending would make the image list grow with
        // each fade.
        timers.Advance(200);
        list.OnItemDeactivated(hat);
        timers.Advance(200);
    }
    EXPECT_EQ(list.ImageCount(), images);
}

TEST_F(IconListTest, OnErrorShowsOneBoxNamingTheWebService) {
    EXPECT_EQ(list.OnError(), S_OK);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "ERROR: Error while getting data from 127.0.0.1:18087");
}

TEST_F(IconListTest, RendersLitAndDimmedIconsOnBlack) {
    auto hat = Added(Tool(dir.Path(), "Hat_top_01", JOV_ACCESSORY, kIconColour));
    auto moustache = Added(Tool(dir.Path(), "Moustache_curly_01", JOV_ACCESSORY, kIconColour));
    list.OnItemActivated(hat);
    // Four steps of 20 bring the first icon from 80 to 0 while the second stays dimmed.
    timers.Advance(100);
    // RDW_UPDATENOW paints before the call returns, so the pixels read next are current.
    RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    auto picture = platform::WindowPixels(list);
    ASSERT_NE(picture, nullptr);
    std::vector<BYTE> png;
    ASSERT_TRUE(platform::EncodePng(*picture, false, png));
    WriteFile(dir.Path() / "list.png", std::string(png.begin(), png.end()));  // kept for a look when it fails

    const auto at = [&](POINT p) { return picture->Get(p.x, p.y) & 0xFFFFFF; };
    EXPECT_EQ(at(Center(0)), 0xC8B4A0u) << "lit";
    EXPECT_EQ(at(Center(1)), 0x786450u) << "dimmed by 80";
    // The centre of a 50-pixel icon is at 25, so 23 above it is y = 2, the outline pixel also
    // checked in the image list.
    EXPECT_EQ(at(POINT{Center(0).x, Center(0).y - 23}), 0x10233Au) << "the frame's outline";
    EXPECT_EQ(at(POINT{200, 100}), 0u) << "black behind";
}

// Icon files mark what lies around the picture with the key colour: the list's black shows
// there at every darkness (lit, hovered, dimmed), in the image list and on the window, and
// no shade of magenta is drawn anywhere.
TEST_F(IconListTest, KeyColouredIconPixelsShowTheBlackBehindAtEveryDarkness) {
    // Replaces the tool's icon before the row is made, for the list reads the file when the item
    // is added.
    const auto keyed = [&](const char* name) {
        auto item = Tool(dir.Path(), name, JOV_ACCESSORY, kIconColour);
        // The picture in the middle; around it the key colour and, at the left edge, a pixel
        // just within the key's tolerance.
        const auto run = RunTool({"convert", "-size", "50x50", "xc:#FF00FF", "-fill", "#C8B4A0", "-draw",
                                  "rectangle 15,15 34,34", "-fill", "#F10EF2", "-draw", "point 8,25", "-type",
                                  "TrueColor", "BMP3:" + (dir.Path() / name / (std::string(name) + "_Color50.bmp")).string()});
        EXPECT_EQ(run.status, 0) << run.err;
        return Added(item);
    };
    auto lit = keyed("Hat_top_01");
    auto hovered = keyed("Moustache_curly_01");
    auto dimmed = keyed("Stars_eJov_01");
    list.OnItemActivated(lit);
    timers.Advance(100);
    Move(Center(1));
    RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);

    // In the image list: black, or masked out (the green under the test's drawing shows).
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        // Three points lie in the key colour and (8, 25) is the near-key pixel, 13 to 14 off in
        // each channel. Darkening such a pixel before it is keyed out would leave a dark magenta,
        // such as 175, 0, 175 at darkness 80.
        for (POINT p : {POINT{10, 25}, POINT{8, 25}, POINT{25, 10}, POINT{40, 40}}) {
            const COLORREF c = ImagePixel(list.Images(), list.RowImage(row), p.x, p.y);
            EXPECT_TRUE(c == RGB(0, 0, 0) || c == RGB(0, 255, 0)) << p.x << "," << p.y << ": " << std::hex << c;
        }
    }
    EXPECT_EQ(Darkness(0), 0);
    EXPECT_EQ(Darkness(1), 60);
    EXPECT_EQ(Darkness(2), 80);

    auto picture = platform::WindowPixels(list);
    ASSERT_NE(picture, nullptr);
    std::vector<BYTE> png;
    ASSERT_TRUE(platform::EncodePng(*picture, false, png));
    WriteFile(dir.Path() / "keyed.png", std::string(png.begin(), png.end()));  // kept for a look when it fails
    int magenta = 0;
    for (int y = 0; y < picture->Height(); ++y) {
        for (int x = 0; x < picture->Width(); ++x) {
            const std::uint32_t c = picture->Get(x, y);
            const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
            // Counts dimmed magenta too: red and blue must both exceed green by more than 64. The
            // icon colour does not match, as its red is only 20 above its green.
            if (r > g + 64 && b > g + 64) ++magenta;
        }
    }
    EXPECT_EQ(magenta, 0);
    for (int row = 0; row < 3; ++row) {
        const POINT centre = Center(row);
        // 15 left of the centre is x = 10, outside the picture, which begins at 15.
        EXPECT_EQ(picture->Get(centre.x - 15, centre.y) & 0xFFFFFF, 0u) << "around the picture, row " << row;
    }
    EXPECT_EQ(picture->Get(Center(0).x, Center(0).y) & 0xFFFFFF, 0xC8B4A0u);
}

// The list is a member of the fixture and not a heap object, so a Release that deleted it would
// corrupt memory. The count stays at 0 even for one Release too many, and the list still answers
// afterwards.
TEST_F(IconListTest, ReleaseNeverDeletesTheList) {
    IJovList* asList = &list;
    asList->AddRef();
    EXPECT_EQ(asList->Release(), 0u);
    EXPECT_EQ(asList->Release(), 0u);
    EXPECT_EQ(list.RowCount(), 0);
}

}  // namespace
