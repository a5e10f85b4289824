// The tool-list container in a plain skinned host dialog on the headless display, with the
// real tool manager (no web service), the program's artwork and the registry of the test.
#include <gtest/gtest.h>

#include <memory>

#include "jovixserv/common/Settings.h"
#include "jovixserv/engine/tools/BackJov.h"
#include "jovixserv/skin/SkinBaseDialog.h"
#include "jovixserv/skin/SkinListCtrl.h"
#include "jovixserv/skin/tests/ToolListTestSupport.h"
#include "platform/gdi/Png.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/DisplayDriver.h"
#include "testing/TempDir.h"

using namespace testing_support;

namespace {

// Drives the skinned list container inside a real host dialog with window messages, then checks
// window sizes, registry rectangles, visible lists and painted pixels. The fixture makes the
// display and the host first, and Build() then creates the container and its child lists. A test
// that plants registry values or resizes the host does so before Build(), because the starting
// rectangle of each view is settled there. Clicks are sent synchronously, so the checks can follow
// them directly without a message loop.
const DLGITEMTEMPLATE kNoItems[1] = {};
// Kept small on purpose: the first test asserts that the resulting window is narrower than 388 and
// lower than 148 pixels, so a larger template would break it.
const DLGTEMPLATE kHostTemplate = {WS_POPUP | WS_VISIBLE, 0, 0, 0, 200, 60, L"Host", 8, L"MS Shell Dlg", kNoItems, 0};
const RECT kListRect{10, 10, 320, 80};

// Serves as the parent window and as the listener for resume requests, which is why Build() passes
// it twice. Each request is recorded, so a test can check the exact number.
class HostDialog final : public CSkinBaseDialog, public ISkinListNotify {
public:
    HostDialog() : CSkinBaseDialog(0, nullptr) {}
    HRESULT OnResume() override {
        events.push_back("resume");
        return S_OK;
    }
    std::vector<std::string> events;
};

SIZE WindowSize(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

// The value name is built from the view number, so view 2 reads "JovListView2_Rect". A missing
// value is reported by name but does not stop the test.
RECT Stored(int view) {
    RECT r{};
    const std::string name = "JovListView" + std::to_string(view) + "_Rect";
    EXPECT_TRUE(RegGetBinary(name.c_str(), &r, sizeof r)) << name;
    return r;
}

class SkinListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The display has to be chosen before the first window is created on it.
        platform::SelectDisplay(platform::MakeHeadlessDisplay(1024, 768));
        ASSERT_TRUE(host.CreateIndirect(&kHostTemplate));
    }
    // Installs the test's hooks before CreateChildLists, so that they are in place when the lists
    // come up. The method has to return void, since a failed ASSERT_EQ leaves by a plain return.
    void Build() {
        container = std::make_unique<CSkinListCtrl>(nullptr, nullptr, "anna");
        container->SetListSetup([this](CDovivIconListCtrl& list) { list.SetTimers(timers.Functions()); });
        // Records the box as "caption: text" and answers OK at once, so no modal box can hold up
        // the test.
        container->SetMessageBox([this](HWND, const char* text, const char* caption, UINT) {
            boxes.push_back(std::string(caption) + ": " + text);
            return IDOK;
        });
        container->GetManager()->SetEngineCalls(engine.Calls());
        ASSERT_EQ(container->CreateChildLists(&host, nullptr, &host, kListRect), S_OK);
    }
    // SendMessage returns only after the window has handled the message, so the effects of the
    // click can be checked on the next line. The point is in client coordinates.
    void ClickAt(HWND window, POINT p) {
        SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
        SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    }
    // Taken from the icon's rectangle, not from fixed numbers. For item 1, a 50-pixel icon
    // starting at (129, 12) gives (154, 37).
    POINT CategoryCenter(int item) {
        RECT r{};
        container->GetItemRect(item, &r, LVIR_ICON);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    void ChooseCategory(int item) { ClickAt(*container, CategoryCenter(item)); }
    void ClickBack(int list) {
        CDovivIconListCtrl* l = container->GetList(list);
        // The row is looked up by name because it depends on what else is in the list. A negative
        // result stops here, before it is used as a row index.
        const int row = l->RowOf("Back");
        ASSERT_GE(row, 0);
        RECT r{};
        l->GetItemRect(row, &r, LVIR_ICON);
        ClickAt(*l, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }

    TempDir dir;
    HostDialog host;
    FakeTimers timers;
    struct Engine {
        AccessoryEngineCalls Calls() {
            return {[](const char*, const AccessoryParams*) { return 0; }, [](const char*) { return 0; },
                    [](const char*) { return 0; }};
        }
    } engine;
    // Declared after the host and the timers and so destroyed before them, as it uses both. The
    // pointer lets Build() delay the creation and lets a test close the container early.
    std::unique_ptr<CSkinListCtrl> container;
    std::vector<std::string> boxes;
};

TEST_F(SkinListTest, NoStoredRectanglesGiveAtLeast388By148WrittenAtOnce) {
    const SIZE start = WindowSize(host);
    // Both sides must start below the minimum; otherwise 388 x 148 would not prove that the
    // container enlarged anything.
    ASSERT_LT(start.cx, 388);
    ASSERT_LT(start.cy, 148);
    Build();
    EXPECT_EQ(container->GetCurrentView(), CSkinListCtrl::kMenuView);
    RECT hostRect{};
    GetWindowRect(host, &hostRect);
    for (int view = 0; view < 4; ++view) {
        SCOPED_TRACE(view);
        const RECT r = container->GetViewRect(view);
        EXPECT_EQ(r.left, hostRect.left);
        EXPECT_EQ(r.top, hostRect.top);
        EXPECT_EQ(r.right - r.left, 388);
        EXPECT_EQ(r.bottom - r.top, 148);
        // Read while the container is still open and before any view change, so the values cannot
        // come from closing.
        const RECT stored = Stored(view);
        EXPECT_EQ(std::memcmp(&stored, &r, sizeof r), 0);
    }
}

TEST_F(SkinListTest, ShortOrAbsurdStoredValuesCountAsMissing) {
    // A valid 600 x 300 rectangle as the control case: it must be taken over as it is.
    const RECT big{100, 100, 700, 400};
    ASSERT_TRUE(RegSetBinary("JovListView0_Rect", &big, sizeof big));
    // Two of a rectangle's four coordinates. Had they been used, the left edge would be 5000 and
    // not the host's.
    const LONG half[2] = {5000, 5000};
    ASSERT_TRUE(RegSetBinary("JovListView1_Rect", half, sizeof half));
    // This one has the full length, so only its coordinates can rule it out. It is 255 wide, and
    // its left edge plus 388 would exceed the 32-bit range.
    const RECT absurd{0x7FFFFF00, 0, 0x7FFFFFFF, 10};
    ASSERT_TRUE(RegSetBinary("JovListView2_Rect", &absurd, sizeof absurd));
    Build();
    EXPECT_EQ(container->GetViewRect(0).right, 700);
    RECT hostRect{};
    GetWindowRect(host, &hostRect);
    for (int view : {1, 2}) {
        EXPECT_EQ(container->GetViewRect(view).left, hostRect.left) << view;
        EXPECT_EQ(container->GetViewRect(view).right - container->GetViewRect(view).left, 388) << view;
    }
}

TEST_F(SkinListTest, ResizedViewComesBackAfterBackAndReopening) {
    // The main window starts at least at its minimum size.
    SetWindowPos(host, nullptr, 0, 0, 400, 160, SWP_NOMOVE | SWP_NOZORDER);
    // Built after the resize, so the views start from 400 x 160, which is already above the
    // minimum and is the size expected for the menu below.
    Build();
    container->GetManager()->AddItem(MakeComObject<CBackJov>());
    ChooseCategory(1);
    EXPECT_EQ(container->GetCurrentView(), 1);
    // The container's own window is the menu, so it hides while one of its lists is shown.
    EXPECT_FALSE(container->IsWindowVisible());
    EXPECT_TRUE(container->GetList(1)->IsWindowVisible());
    // Done while view 1 is showing, so the new size belongs to that view alone.
    SetWindowPos(host, nullptr, 0, 0, 500, 220, SWP_NOMOVE | SWP_NOZORDER);

    ClickBack(1);
    EXPECT_EQ(container->GetCurrentView(), CSkinListCtrl::kMenuView);
    EXPECT_TRUE(container->IsWindowVisible());
    EXPECT_FALSE(container->GetList(1)->IsWindowVisible());
    EXPECT_EQ(WindowSize(host).cx, 400) << "the menu keeps its own size";
    EXPECT_EQ(WindowSize(host).cy, 160);

    ChooseCategory(1);
    EXPECT_EQ(WindowSize(host).cx, 500);
    EXPECT_EQ(WindowSize(host).cy, 220);

    // Closing keeps every view's size.
    container.reset();
    EXPECT_EQ(Stored(1).right - Stored(1).left, 500);
    EXPECT_EQ(Stored(3).right - Stored(3).left, 400);
}

TEST_F(SkinListTest, ClickOnEmptyMenuSpaceChangesNothing) {
    Build();
    const SIZE before = WindowSize(host);
    // Both points miss the icon cells, which run from x = 70 to 70 + 3 * 56 = 238: one lies to the
    // left, the other to the right.
    ClickAt(*container, POINT{20, 40});
    ClickAt(*container, POINT{300, 30});
    EXPECT_EQ(container->GetCurrentView(), CSkinListCtrl::kMenuView);
    EXPECT_TRUE(container->IsWindowVisible());
    EXPECT_EQ(WindowSize(host).cx, before.cx);
    ChooseCategory(2);
    // Even a click that opens a list leaves nothing selected in the menu.
    EXPECT_EQ(container->GetSelectedCount(), 0u);
}

TEST_F(SkinListTest, MenuShowsTheCategoryArtInItsWorkArea) {
    Build();
    // Menu item i shows the picture of bitmap 236 - i, 50 x 50 in a 56-pixel cell from (70, 10).
    for (int item = 0; item < 3; ++item) {
        SCOPED_TRACE(item);
        RECT r{};
        container->GetItemRect(item, &r, LVIR_ICON);
        // The 3 centres a 50-pixel icon in its 56-pixel cell, so the icons start at 73, 129 and
        // 185.
        EXPECT_EQ(r.left, 70 + 56 * item + 3);
        EXPECT_EQ(r.top, 12);
    }
    // RDW_UPDATENOW paints before the call returns, so the pixels fetched next are complete.
    RedrawWindow(*container, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    auto picture = platform::WindowPixels(*container);
    ASSERT_NE(picture, nullptr);
    for (int item = 0; item < 3; ++item) {
        HBITMAP art = LoadBitmap(nullptr, MAKEINTRESOURCE(236 - item));
        ASSERT_NE(art, nullptr);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, art);
        RECT r{};
        container->GetItemRect(item, &r, LVIR_ICON);
        int wrong = 0;
        // Steps of 7 give 0, 7, ... 49: 64 samples per icon that include its outermost rows and
        // columns.
        for (int y = 0; y < 50; y += 7)
            for (int x = 0; x < 50; x += 7) {
                const COLORREF want = GetPixel(dc, x, y);
                const std::uint32_t got = picture->Get(r.left + x, r.top + y);
                // The window picture keeps red in the high byte, while a COLORREF keeps it in the
                // low one, so the colour is rebuilt before comparing.
                if (RGB((got >> 16) & 0xFF, (got >> 8) & 0xFF, got & 0xFF) != want) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << "item " << item;
        // The old bitmap goes back first, because a bitmap should not be deleted while it is
        // selected into a device context.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(art);
    }
    // Black outside the icons.
    EXPECT_EQ(picture->Get(5, 5) & 0xFFFFFF, 0u);
}

TEST_F(SkinListTest, ItemsGoToTheListsOfTheirTypes) {
    Build();
    CJovManager* manager = container->GetManager();
    // The manager shows its connecting entry in every list at once.
    for (int list = 0; list < 3; ++list) EXPECT_EQ(container->GetList(list)->RowOf("Dezodu Connecting"), 0) << list;
    struct Case {
        const char* name;
        int type;
        int list;  // -1: none
    };
    // Accessories and dances share list 2. A list of -1 equals no index, so the inner loop then
    // demands that the tool is absent from all three lists.
    for (const Case& c : {Case{"Hat_top_01", JOV_ACCESSORY, 2}, Case{"Song_music_01", JOV_MUSIC, 1},
                          Case{"Beat_basic_01", JOV_BASIC_MUSIC, 0}, Case{"Tango_dance_01", JOV_DANCE, 2},
                          // Track tools are started from the music library, not from a list.
                          Case{"anna_Track_01", JOV_TRACK_TOOL, -1}}) {
        SCOPED_TRACE(c.name);
        manager->AddItem(Tool(dir.Path(), c.name, c.type));
        for (int list = 0; list < 3; ++list)
            EXPECT_EQ(container->GetList(list)->RowOf(c.name) >= 0, list == c.list) << list;
    }
}

TEST_F(SkinListTest, ResumeRequestReachesTheHostAndErrorsShowOneBox) {
    Build();
    CComPtr<CJovItem> hat = Tool(dir.Path(), "Hat_top_01", JOV_ACCESSORY);
    container->GetManager()->AddItem(hat);
    // The accessories must be suspended first: activating a tool in that state is what sends the
    // host its single resume request.
    container->SuspendAccessories();
    EXPECT_EQ(container->GetManager()->Activate(hat), S_OK);
    EXPECT_EQ(host.events, std::vector<std::string>{"resume"});

    EXPECT_EQ(static_cast<IJovList*>(container.get())->OnError(), S_OK);
    EXPECT_EQ(boxes, std::vector<std::string>{"ERROR: Error while getting data from 127.0.0.1:18087"});
    EXPECT_EQ(container->OnItemAdded(nullptr), E_POINTER);
    EXPECT_EQ(container->OnItemReplaced(hat, nullptr), E_POINTER);
}

TEST_F(SkinListTest, ReleaseToZeroNeverDeletesTheContainer) {
    Build();
    IJovList* asList = container.get();
    ILibraryDlgNotify* asLibrary = container.get();
    IDovivListCtrlNotify* asNotify = container.get();
    asList->AddRef();
    asLibrary->AddRef();
    EXPECT_EQ(asNotify->Release(), 1u) << "one count for the three interfaces";
    EXPECT_EQ(asList->Release(), 0u);
    // The count is already 0 here and has to stay there instead of wrapping round. The unique_ptr
    // owns the container, whatever the count says.
    EXPECT_EQ(asLibrary->Release(), 0u);
    // Still whole: the library dialog's notifications go on to the manager.
    EXPECT_EQ(asLibrary->OnLibraryLoaded(), S_OK);
    EXPECT_EQ(container->GetCurrentView(), CSkinListCtrl::kMenuView);
    EXPECT_EQ(container->GetToolStatusCallback(), static_cast<IToolStatusCB*>(container->GetManager()));
}

}  // namespace
