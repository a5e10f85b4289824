// Region editing in the waveform view: hit test, constraints and snapping as tables, and
// pointer sequences through the display checked against the model's loops.
#include <gtest/gtest.h>

#include <algorithm>

#include "didi2mp3/dexoeditor/tests/ViewTestSupport.h"

using namespace editor_testing;

namespace {

using Spans = std::vector<Columns>;

class RegionEditingTest : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        LoadTrack(20);  // 22 s: about 50 columns a second
        margin = static_cast<int>(music.SecondsToBytes(0.3) / music.GetBytesPerLevel());
    }
    void After(const Spans& loops) {
        Give(120, loops);
        bar = view.GetBarColumns();
        first = view.GetGrid().front();
        last = static_cast<int>(music.GetLastSound() / music.GetBytesPerLevel());
        ASSERT_GT(bar, 90);
        ASSERT_LT(bar, 110);
        ASSERT_GT(first, 40);
        ASSERT_LT(first, 60);
        ASSERT_GT(last, 1000);
        ASSERT_GT(margin, 10);
    }
    // The first grid line in (from, to).
    int GridLine(int from, int to) const {
        for (int g : view.GetGrid())
            if (g > from && g < to) return g;
        ADD_FAILURE() << "no grid line in " << from << ".." << to;
        return from;
    }

    int bar = 0;
    int first = 0;
    int last = 0;
    int margin = 0;
};

TEST_F(RegionEditingTest, HitTestFindsRegionsAndTheFreeSpanAroundThePointer) {
    After({{300, 500}, {700, 900}});
    struct Case {
        int x;
        int hitStart;  // -1: nothing hit
        int lower;
        int upper;
    };
    const Case cases[] = {
        {400, 300, first, 700 - margin},    {302, 300, first, 700 - margin},
        {297, -1, first, 300 - margin},     {20, -1, first, 300 - margin},
        {600, -1, 500 + margin, 700 - margin}, {502, 300, first, 700 - margin},
        {503, -1, 500 + margin, 700 - margin}, {1000, -1, 900 + margin, last},
        {800, 700, 500 + margin, last},
    };
    for (const Case& c : cases) {
        const auto result = view.HitTest(c.x);
        EXPECT_EQ(result.hit, c.hitStart >= 0) << c.x;
        if (result.hit) {
            ASSERT_NE(result.region, nullptr);
            EXPECT_EQ(result.region->start, c.hitStart) << c.x;
        }
        EXPECT_EQ(view.GetFreeSpan(), std::make_pair(c.lower, c.upper)) << c.x;
    }
}

TEST_F(RegionEditingTest, EdgesKeepABarStayInTheFreeSpanAndSnapToTheGrid) {
    After({{300, 500}, {700, 900}});
    const int g = GridLine(540, 640);
    struct Case {
        int hitAt;  // the hit test that sets the free span
        int x;
        int a;
        bool snap;
        bool newRegion;
        int expected;
    };
    const Case cases[] = {
        {600, 650, 600, false, true, 685},  // stretched to a bar, then cut at the span
        {600, 560, 600, false, true, 515},  // the same to the left
        {600, 530, 650, false, true, 530},  // already a bar away
        {1000, 930, 920, false, true, 1020},
        {1000, 880, 1000, false, true, 900 + margin},  // clamped: final
        {600, g + 5, g - 150, true, false, g},        // an edge drag snaps to a grid line
        {600, g - 9, g - 150, true, false, g},
        {600, g + 5, g - 150, true, true, g + 5},     // a new region does not
        {600, g + 5, g - 150, false, false, g + 5},   // nor a drag with Shift
        {600, g + 10, g - 150, true, false, g + 10},  // 10 pixels away is too far
    };
    for (const Case& c : cases) {
        view.HitTest(c.hitAt);
        EXPECT_EQ(view.ConstrainEdge(c.x, c.a, c.snap, c.newRegion), c.expected)
            << c.x << " from " << c.a << (c.snap ? " snap" : "") << (c.newRegion ? " new" : "");
    }
    EXPECT_EQ(view.SnapEdge(g + 3), g);
    EXPECT_EQ(view.SnapEdge(g + 50), g + 50);
}

TEST_F(RegionEditingTest, DrawingRegionsRemembersTheFirstLength) {
    After({});
    Drag(300, 500);
    EXPECT_EQ(Loops(), (Spans{{300, 500}}));
    EXPECT_EQ(view.GetRememberedLength(), 200);
    ASSERT_NE(view.GetSelectedRegion(), nullptr);
    EXPECT_EQ(view.GetSelectedRegion()->start, 300);
    ASSERT_TRUE(status.start && status.length);
    EXPECT_NEAR(*status.start, music.BytesToSeconds(Bytes(300)), 1e-9);
    EXPECT_NEAR(*status.length, music.BytesToSeconds(Bytes(200)), 1e-9);

    Drag(600, 650);  // within the remembered length: exactly that length
    Drag(10, 120);   // from the leading silence: moved to the first sound
    EXPECT_EQ(Loops(), (Spans{{first, first + 200}, {300, 500}, {600, 800}}));
    EXPECT_EQ(ViewRegions(), (Spans{{300, 500}, {600, 800}, {first, first + 200}}));  // in the order made

    Click(950);  // a press and release in place draws nothing
    EXPECT_EQ(Loops().size(), 3u);
    EXPECT_EQ(view.GetSelectedRegion(), nullptr);
    EXPECT_FALSE(status.start.has_value());
}

TEST_F(RegionEditingTest, AShortRegionIsStretchedToABarUnlessTheSpanIsShorter) {
    After({{300, 400}, {500, 600}});
    Drag(430, 440);
    EXPECT_EQ(Loops(), (Spans{{300, 400}, {430, 500 - margin}, {500, 600}}));
    EXPECT_EQ(view.GetRememberedLength(), 0);
    Drag(700, 720);
    EXPECT_EQ(Loops(), (Spans{{300, 400}, {430, 500 - margin}, {500, 600}, {700, 700 + bar}}));
    EXPECT_EQ(view.GetRememberedLength(), bar);
}

TEST_F(RegionEditingTest, DraggingAnEdgeResizesAndCanSwapTheEdges) {
    After({{300, 500}});
    Drag(501, 700, MK_SHIFT);
    EXPECT_EQ(Loops(), (Spans{{300, 700}}));
    Drag(300, 900, MK_SHIFT);  // the start dragged past the end by more than a bar
    EXPECT_EQ(Loops(), (Spans{{700, 900}}));
    EXPECT_EQ(ViewRegions(), (Spans{{700, 900}}));
    Drag(900, 720, MK_SHIFT);  // shorter than a bar: a bar
    EXPECT_EQ(Loops(), (Spans{{700, 700 + bar}}));
    Mouse(WM_MOUSEMOVE, 700);  // pressed and released on an edge without moving: nothing
    Mouse(WM_LBUTTONDOWN, 700, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, 700);
    EXPECT_EQ(Loops(), (Spans{{700, 700 + bar}}));
    EXPECT_EQ(view.GetMouseMode(), CDidiEditorView::kIdle);
}

TEST_F(RegionEditingTest, MovingARegionSnapsUnlessShiftIsHeld) {
    After({{300, 500}, {1000 - margin, 1040 - margin}});
    const int g = GridLine(600, 700);
    // Grab 100 pixels into the region; drop its start 4 pixels past a grid line.
    Drag(400, g + 4 + 100, MK_SHIFT);
    EXPECT_EQ(Loops().front(), (Columns{g + 4, g + 204}));
    Drag(g + 104, g - 100 + 4 + 100);  // without Shift the start lands on the line
    EXPECT_EQ(Loops().front(), (Columns{g - 100, g + 100}));
    // A move stops short of the neighbour's margin.
    Drag(g, g + 400, MK_SHIFT);
    EXPECT_EQ(Loops().front(), (Columns{1000 - 2 * margin - 200, 1000 - 2 * margin}));
}

TEST_F(RegionEditingTest, AClickPlaysARegionAndTheNextClickStopsIt) {
    After({{300, 500}, {700, 900}});
    Click(400);
    EXPECT_TRUE(music.IsPlaying(Bytes(300)));
    EXPECT_GE(view.GetCursorX(), 300);
    Click(400);
    EXPECT_FALSE(music.IsPlaying(-1));
    EXPECT_EQ(view.GetCursorX(), -1);

    Click(400);
    ASSERT_TRUE(music.IsPlaying(Bytes(300)));
    Click(800);  // another region: the range moves to it, then the click stops it
    EXPECT_FALSE(music.IsPlaying(-1));
    ASSERT_NE(view.GetSelectedRegion(), nullptr);
    EXPECT_EQ(view.GetSelectedRegion()->start, 700);

    // A region moved while it plays takes the playing range along.
    Click(800);
    ASSERT_TRUE(music.IsPlaying(Bytes(700)));
    Drag(800, 850, MK_SHIFT);
    EXPECT_TRUE(music.IsPlaying(Bytes(750)));
}

TEST_F(RegionEditingTest, RightClickDropsARegionOfTheRememberedLength) {
    After({{300, 500}});
    RightClick(700);  // nothing remembered yet
    EXPECT_EQ(Loops(), (Spans{{300, 500}}));

    Drag(600, 620);  // a bar, remembered
    Key(VK_DELETE);
    EXPECT_EQ(Loops(), (Spans{{300, 500}}));
    RightClick(700);
    EXPECT_EQ(Loops(), (Spans{{300, 500}, {700, 700 + bar}}));
    ASSERT_NE(view.GetSelectedRegion(), nullptr);
    EXPECT_EQ(view.GetSelectedRegion()->start, 700);
    RightClick(450);  // on a region: nothing
    EXPECT_EQ(Loops().size(), 2u);
    RightClick(240);  // its end stops before the next region
    EXPECT_EQ(Loops(), (Spans{{240, 300 - margin}, {300, 500}, {700, 700 + bar}}));
    RightClick(290);  // no room at all: no region, and none that ends before it starts
    EXPECT_EQ(Loops().size(), 3u);
}

TEST_F(RegionEditingTest, DeleteDoublingAndHalvingWorkOnTheSelection) {
    After({{300, 500}, {700, 900}});
    Click(400);
    Click(400);  // selected, and stopped again
    Char(L'*');
    EXPECT_EQ(Loops(), (Spans{{300, 700 - margin}, {700, 900}}));  // doubled up to the neighbour
    Char(L'*');
    EXPECT_EQ(Loops(), (Spans{{300, 700 - margin}, {700, 900}}));
    Char(L'/');
    EXPECT_EQ(Loops(), (Spans{{300, 300 + (400 - margin) / 2}, {700, 900}}));
    Key(VK_DELETE);
    EXPECT_EQ(Loops(), (Spans{{700, 900}}));
    EXPECT_EQ(view.GetSelectedRegion(), nullptr);
    EXPECT_TRUE(status.start.has_value());  // the status bar keeps its values
}

TEST_F(RegionEditingTest, HalvingOneColumnChangesNothing) {
    After({{300, 301}});
    auto& region = const_cast<ViewRegion&>(view.GetRegions().front());
    view.ResizeRegion(&region, true);
    EXPECT_EQ(Loops(), (Spans{{300, 301}}));
    ViewRegion stranger{Bytes(300), 300, 301};
    view.DeleteRegion(&stranger);  // not one of the view's: ignored
    EXPECT_EQ(Loops().size(), 1u);
}

TEST_F(RegionEditingTest, LyricModeHidesRegionsFromTheMouseAndKeys) {
    After({{300, 500}});
    Click(400);
    Click(400);
    view.script = AnswerOk({"one"});
    Key(VK_INSERT);
    ASSERT_TRUE(view.InLyricMode());
    Key(VK_DELETE);
    Char(L'*');
    view.SendMessage(WM_COMMAND, 32789, 0);
    Drag(600, 800);
    Drag(400, 460);
    Drag(800, 900);
    RightClick(700);
    EXPECT_EQ(Loops(), (Spans{{300, 500}}));
    EXPECT_EQ(ViewRegions(), (Spans{{300, 500}}));
}

TEST_F(RegionEditingTest, ALostCaptureEndsTheDragAndPutsTheRegionBack) {
    After({{300, 500}});
    Drag(400, 460, MK_SHIFT, false);
    EXPECT_EQ(ViewRegions(), (Spans{{360, 560}}));  // moves live
    ::ReleaseCapture();
    Pump();
    EXPECT_EQ(view.GetMouseMode(), CDidiEditorView::kIdle);
    EXPECT_EQ(ViewRegions(), (Spans{{300, 500}}));
    EXPECT_EQ(Loops(), (Spans{{300, 500}}));
    Mouse(WM_LBUTTONUP, 460);
    EXPECT_EQ(Loops(), (Spans{{300, 500}}));
}

TEST_F(RegionEditingTest, AChangeTheModelRefusesIsUndoneInTheView) {
    After({{300, 500}});
    model.DeleteLoop(Bytes(300));  // the model lost the loop behind the view's back
    Drag(501, 700, MK_SHIFT);
    EXPECT_EQ(ViewRegions(), (Spans{{300, 500}}));
    EXPECT_TRUE(Loops().empty());
}

}  // namespace
