// Sticky windows: snapping while dragging and resizing, and the glued group.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "jovixserv/skin/StickyDragManager.h"
#include "platform/user/DisplayDriver.h"
#include "platform/user/Rect.h"

namespace {

// Checks snapping and gluing with bare popup windows on the headless display. The fixture
// registers one sticky main window at (200, 100, 300, 200); the tests add neighbours through
// Skinned, propose rectangles and compare the outcome. SnapMoving and SnapSizing correct the
// proposed rectangle in place, while MoveGlued shifts the other windows of the group. A window is
// registered before its flags are set, and BeginDrag comes before MoveGlued.
std::unique_ptr<CWnd> Popup(RECT rect, bool visible = true) {
    auto wnd = std::make_unique<CWnd>();
    EXPECT_TRUE(wnd->CreateEx(0, nullptr, L"skin", WS_POPUP | (visible ? WS_VISIBLE : 0), rect, nullptr, 0));
    return wnd;
}

RECT RectOf(CWnd& wnd) {
    RECT r{};
    wnd.GetWindowRect(&r);
    return r;
}

class StickyDragManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SelectDisplay(platform::MakeHeadlessDisplay(800, 600));
        main = Popup(RECT{200, 100, 300, 200});
        manager.Register(main.get());
        manager.SetVisible(main.get(), true);
        // Only the main window is made sticky, so it alone pulls others along when dragged.
        manager.SetSticky(main.get(), true);
    }

    // Registers a window as a skinned dialog does.
    std::unique_ptr<CWnd> Skinned(RECT rect, bool visible = true) {
        auto wnd = Popup(rect, visible);
        manager.Register(wnd.get());
        // The manager keeps a visible flag of its own, so it is told separately from the window
        // style.
        manager.SetVisible(wnd.get(), visible);
        return wnd;
    }

    CStickyDragManager manager;
    std::unique_ptr<CWnd> main;
};

struct SnapCase {
    const char* name;
    RECT proposed;
    RECT expected;
};

TEST_F(StickyDragManagerTest, SnapsAgainstNeighbourInsetByMargin) {
    // The main window's target is its rectangle less 15 on each side: (215, 115, 285, 185).
    const SnapCase cases[] = {
        {"right edge 4 px before the left target", {161, 120, 211, 170}, {165, 120, 215, 170}},
        {"right edge 4 px past the left target", {169, 120, 219, 170}, {165, 120, 215, 170}},
        {"right edge 5 px away stays", {160, 120, 210, 170}, {160, 120, 210, 170}},
        {"left edge 3 px from the right target", {288, 120, 338, 170}, {285, 120, 335, 170}},
        {"bottom edge 2 px above the top target", {230, 63, 280, 113}, {230, 65, 280, 115}},
        {"top edge 4 px below the bottom target", {230, 189, 280, 239}, {230, 185, 280, 235}},
        {"out of reach", {400, 400, 450, 450}, {400, 400, 450, 450}},
    };
    auto moving = Skinned(RECT{400, 400, 450, 450});
    for (const auto& c : cases) {
        // A fresh copy for each case, since the call overwrites the rectangle.
        RECT r = c.proposed;
        manager.SnapMoving(moving.get(), &r);
        EXPECT_TRUE(EqualRect(&r, &c.expected)) << c.name << ": " << r.left << "," << r.top << "," << r.right
                                                 << "," << r.bottom;
    }
}

TEST_F(StickyDragManagerTest, HiddenAndUnregisteredWindowsDoNotSnap) {
    auto moving = Skinned(RECT{400, 400, 450, 450});
    const RECT proposed{161, 120, 211, 170};
    // Only the manager's flag changes and the window keeps WS_VISIBLE, so the flag decides.
    manager.SetVisible(main.get(), false);
    RECT r = proposed;
    manager.SnapMoving(moving.get(), &r);
    EXPECT_TRUE(EqualRect(&r, &proposed));
    // Made visible again; otherwise the unregistered window would have no neighbour to snap to and
    // its check would prove nothing.
    manager.SetVisible(main.get(), true);

    auto stranger = Popup(RECT{0, 0, 50, 50});
    r = proposed;
    manager.SnapMoving(stranger.get(), &r);
    EXPECT_TRUE(EqualRect(&r, &proposed));
}

TEST_F(StickyDragManagerTest, DraggingStickyWindowMovesItsChainButNotHiddenOrLooseWindows) {
    // A is snapped to the main window's left target; B touches A's bottom target; C touches
    // B. The hidden H and the far F touch nothing that moves.
    auto a = Skinned(RECT{165, 120, 215, 170});
    // Its top edge 155 is A's bottom edge 170 less the margin of 15.
    auto b = Skinned(RECT{150, 155, 200, 205});
    auto c = Skinned(RECT{185, 170, 235, 220});  // left edge on B's right target (200 - 15)
    // Its left edge lies on the main window's right target 285, so only being hidden keeps it from
    // moving along.
    auto hidden = Skinned(RECT{285, 120, 335, 170}, false);
    auto far = Skinned(RECT{500, 500, 550, 550});
    RECT snapped{161, 120, 211, 170};
    manager.SnapMoving(a.get(), &snapped);
    ASSERT_EQ(snapped.right, 215);

    manager.BeginDrag(main.get());
    RECT proposed = RectOf(*main);
    // The shift of (30, -20) is expected in every glued window: A goes from (165, 120) to (195,
    // 100).
    OffsetRect(&proposed, 30, -20);
    manager.MoveGlued(main.get(), &proposed);
    EXPECT_EQ(RectOf(*a).left, 195);
    EXPECT_EQ(RectOf(*a).top, 100);
    EXPECT_EQ(RectOf(*b).left, 180);
    EXPECT_EQ(RectOf(*b).top, 135);
    // C touches B but not the main window, so it moves only if the group is followed from
    // neighbour to neighbour.
    EXPECT_EQ(RectOf(*c).left, 215);
    EXPECT_EQ(RectOf(*c).top, 150);
    EXPECT_EQ(RectOf(*hidden).left, 285);
    EXPECT_EQ(RectOf(*far).left, 500);
    EXPECT_EQ(RectOf(*main).left, 200);  // the dragged window itself is moved by its own loop
}

TEST_F(StickyDragManagerTest, DraggingNonStickyWindowMovesNothingElse) {
    // Placed on the main window's left target as in the chain test, so the two do touch; the main
    // window stays only because the dragged one is not sticky.
    auto a = Skinned(RECT{165, 120, 215, 170});
    manager.BeginDrag(a.get());
    RECT proposed = RectOf(*a);
    OffsetRect(&proposed, -40, 0);
    manager.MoveGlued(a.get(), &proposed);
    EXPECT_EQ(RectOf(*main).left, 200);
    EXPECT_FALSE(manager.IsSticky(a.get()));
    EXPECT_TRUE(manager.IsSticky(main.get()));
}

TEST_F(StickyDragManagerTest, ResizingSnapsToFullNeighbourEdge) {
    auto sized = Skinned(RECT{100, 120, 150, 170});
    // Sizing aims at the neighbour's real edge 200, not at the inset target 215. Only the right
    // edge changes and the left stays at 100, so the window grows or shrinks.
    const SnapCase cases[] = {
        {"right edge 4 px before the left edge", {100, 120, 196, 170}, {100, 120, 200, 170}},
        {"right edge 5 px before stays", {100, 120, 195, 170}, {100, 120, 195, 170}},
        {"right edge 3 px inside", {100, 120, 203, 170}, {100, 120, 200, 170}},
    };
    for (const auto& c : cases) {
        RECT r = c.proposed;
        manager.SnapSizing(sized.get(), &r);
        EXPECT_TRUE(EqualRect(&r, &c.expected)) << c.name << ": " << r.right;
    }
}

TEST_F(StickyDragManagerTest, FlagsOfDestroyedWindowsUnregister) {
    auto a = Skinned(RECT{0, 0, 50, 50});
    EXPECT_TRUE(manager.IsVisible(a.get()));
    manager.SetVisible(a.get(), false);
    EXPECT_FALSE(manager.IsVisible(a.get()));
    // Destroys the window but not the CWnd object, so the pointer passed below remains valid.
    a->DestroyWindow();
    EXPECT_FALSE(manager.IsVisible(a.get()));
    manager.SetSticky(a.get(), true);  // unregisters instead
    // Would be true if the manager had simply stored the flag without looking at the window.
    EXPECT_FALSE(manager.IsSticky(a.get()));
}

}  // namespace
