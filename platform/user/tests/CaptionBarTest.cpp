// The caption bar that the X11 display draws for captioned windows without a window
// manager: its outline and lines, the title, and the close box in each of its states.
#include <gtest/gtest.h>

#include <string>

#include "platform/user/CaptionBar.h"

using platform::CaptionBar;
using platform::CloseBoxState;

namespace {

constexpr std::uint32_t kNight = 0xFF10233Au;
constexpr std::uint32_t kGlint = 0xFF5B8CC0u;
constexpr std::uint32_t kSnow = 0xFFFFFFFFu;
constexpr std::uint32_t kAmber = 0xFFF5A524u;

int Count(const platform::Surface& picture, const RECT& r, std::uint32_t pixel) {
    int n = 0;
    for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x)
            if (picture.Get(static_cast<int>(x), static_cast<int>(y)) == pixel) ++n;
    return n;
}

struct BoxCase {
    const char* name;
    CloseBoxState state;
    std::uint32_t fill;  // inside the box, off the cross
    std::uint32_t mark;  // the cross
};

class CaptionBarBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(CaptionBarBox, BarHasItsOutlineTitleAndCloseBox) {
    const auto bar = CaptionBar::Draw(200, L"Lyric Dialog", true, GetParam().state);
    ASSERT_TRUE(bar);
    ASSERT_EQ(bar->Width(), 200);
    ASSERT_EQ(bar->Height(), CaptionBar::kHeight);
    EXPECT_EQ(bar->Get(0, 0), kNight);
    EXPECT_EQ(bar->Get(199, 21), kNight);
    EXPECT_EQ(bar->Get(100, 1), kGlint);
    const RECT box = CaptionBar::CloseBox(200);
    EXPECT_EQ(box.right, 197);
    EXPECT_EQ(box.bottom - box.top, CaptionBar::kBox);
    EXPECT_GT(Count(*bar, RECT{8, 2, box.left - 4, 20}, kSnow), 30) << "no title";
    EXPECT_EQ(bar->Get(box.left + 2, box.top + 8), GetParam().fill);
    EXPECT_GT(Count(*bar, box, GetParam().mark), 8) << "no cross";
}

INSTANTIATE_TEST_SUITE_P(States, CaptionBarBox,
                         ::testing::Values(BoxCase{"Normal", CloseBoxState::Normal, 0xFF1E3D5Fu, kSnow},
                                           BoxCase{"Hot", CloseBoxState::Hot, 0xFF2F5F90u, kSnow},
                                           BoxCase{"Pressed", CloseBoxState::Pressed, kNight, kAmber}),
                         [](const auto& test) { return std::string(test.param.name); });

// Without a system menu there is no close box; a long title ends before where the box would be.
TEST(CaptionBar, WithoutCloseBoxTheTitleHasTheWholeBar) {
    const auto bar = CaptionBar::Draw(120, std::wstring(60, L'W'), false, CloseBoxState::Normal);
    ASSERT_TRUE(bar);
    const RECT box = CaptionBar::CloseBox(120);
    EXPECT_EQ(Count(*bar, box, kNight), 0);
    EXPECT_GT(Count(*bar, RECT{8, 2, 112, 20}, kSnow), 100);
    EXPECT_EQ(Count(*bar, RECT{113, 2, 119, 20}, kSnow), 0);
}

}  // namespace
