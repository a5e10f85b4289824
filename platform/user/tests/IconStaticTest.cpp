// Icons drawn into a device context and shown by a static control (SS_ICON), the
// common-control registration with its size check, the alert sound and SW_SHOWDEFAULT.
#include <gtest/gtest.h>

#include "platform/kernel/LastError.h"
#include "platform/user/tests/ControlsTestSupport.h"

using namespace testing_support;

namespace {

// These tests draw, show and query through the public window calls and compare the result with
// colours worked out by hand. Two of them share a three-pixel icon: one draws it into a memory
// bitmap, the other gives it to a child control and reads the picture of the parent window. The
// remaining tests check registration, sound and visibility through return values and counters.
// Tests that open a window first select a fresh headless display.
constexpr COLORREF kGreen = RGB(0, 160, 0);

// A 2 x 1 icon: opaque red, then blue at half alpha (premultiplied), then nothing at (2, 0).
HICON TwoPixelIcon() {
    auto picture = platform::Surface::Create(3, 1);
    // Pixels are written as 0xAARRGGBB, so this is alpha 255 over (200, 30, 40), the colour
    // expected back.
    picture->Set(0, 0, 0xFFC81E28u);
    // Alpha and blue are both 0x80: the blue is already scaled, so blending adds 128 as it stands.
    picture->Set(1, 0, 0x80000080u);
    picture->Set(2, 0, 0x00000000u);
    return platform::CreateIconFromPicture(*picture);
}

// The background keeps 255 - 128 = 127 parts of 255, and the added 127 rounds to nearest: 20447 /
// 255 gives green 80.
COLORREF Blended() { return RGB(0, (160 * 127 + 127) / 255, 128); }

TEST(IconStaticTest, DrawIconBlendsByAlphaAndLeavesTransparentPixels) {
    HBITMAP bitmap = MakeBitmap(4, 2, [](int, int) { return kGreen; });
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    HICON icon = TwoPixelIcon();
    // Drawn at (1, 1), the icon covers x 1 to 3 of row 1, which leaves row 0 to prove nothing is
    // drawn outside it.
    ASSERT_TRUE(DrawIcon(dc, 1, 1, icon));
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(200, 30, 40));
    EXPECT_EQ(GetPixel(dc, 2, 1), Blended());
    EXPECT_EQ(GetPixel(dc, 3, 1), kGreen);
    EXPECT_EQ(GetPixel(dc, 1, 0), kGreen);
    EXPECT_FALSE(DrawIcon(dc, 0, 0, nullptr));
    // The bitmap has to leave the device context before it can be deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    DestroyIcon(icon);
}

TEST(IconStaticTest, AnIconStaticShowsTheIconSetOnItAtItsTopLeft) {
    platform::SelectDisplay(platform::MakeHeadlessDisplay(200, 100));
    VisibleWindow parent(0, WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 50}, SolidPainter(kGreen));
    const INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&init));
    HWND icon = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE | SS_ICON, 10, 10, 8, 8, parent, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(icon, nullptr);
    HICON picture = TwoPixelIcon();
    // The reply is the previous icon, and a new control has none.
    EXPECT_EQ(SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(picture), 0), 0);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(icon, STM_GETICON, 0, 0)), picture);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(icon, STM_GETIMAGE, IMAGE_ICON, 0)), picture);
    auto shown = Picture(parent);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->Get(10, 10), Opaque(RGB(200, 30, 40)));
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    // Blue cannot pass the limit: a face value of 255 contributes 127, and 128 + 127 is 255.
    const std::uint32_t blended =
        Opaque(RGB((GetRValue(face) * 127 + 127) / 255, (GetGValue(face) * 127 + 127) / 255,
                   std::min(255, 128 + (GetBValue(face) * 127 + 127) / 255)));
    EXPECT_EQ(shown->Get(11, 10), blended);
    // The transparent pixel shows the control's own face colour, not the parent's green.
    EXPECT_EQ(shown->Get(12, 10), Opaque(face));
    // STM_SETIMAGE with IMAGE_ICON is the same as STM_SETICON and hands back the previous icon.
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(icon, STM_SETIMAGE, IMAGE_ICON, 0)), picture);
    EXPECT_EQ(Picture(parent)->Get(10, 10), Opaque(face));
    DestroyIcon(picture);
}

TEST(IconStaticTest, InitCommonControlsExChecksItsArgument) {
    INITCOMMONCONTROLSEX right{sizeof(INITCOMMONCONTROLSEX), ICC_COOL_CLASSES | ICC_BAR_CLASSES};
    INITCOMMONCONTROLSEX wrongSize{sizeof(INITCOMMONCONTROLSEX) + 4, ICC_BAR_CLASSES};
    INITCOMMONCONTROLSEX none{sizeof(INITCOMMONCONTROLSEX), 0};
    EXPECT_FALSE(InitCommonControlsEx(nullptr));
    EXPECT_FALSE(InitCommonControlsEx(&wrongSize));
    // Read directly after the size failure, before another call can change the error.
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(InitCommonControlsEx(&none));
    ASSERT_TRUE(InitCommonControlsEx(&right));
    // The bar classes exist now.
    platform::SelectDisplay(platform::MakeHeadlessDisplay(200, 100));
    VisibleWindow parent(0, WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 50});
    HWND bar = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent, nullptr, nullptr,
                               nullptr);
    EXPECT_NE(bar, nullptr);
}

TEST(IconStaticTest, MessageBeepRingsTheDisplaysBell) {
    // The counter may already hold earlier beeps, so the difference is compared.
    const unsigned before = platform::BeepCount();
    EXPECT_TRUE(MessageBeep(0xFFFFFFFF));
    EXPECT_TRUE(MessageBeep(MB_ICONERROR));
    EXPECT_EQ(platform::BeepCount(), before + 2);
}

TEST(IconStaticTest, ShowDefaultShowsAWindowNormally) {
    platform::SelectDisplay(platform::MakeHeadlessDisplay(200, 100));
    // Without WS_VISIBLE the window starts hidden, so ShowWindow must be what reveals it.
    VisibleWindow window(0, WS_POPUP, RECT{0, 0, 50, 50});
    ASSERT_FALSE(IsWindowVisible(window));
    ShowWindow(window, SW_SHOWDEFAULT);
    EXPECT_TRUE(IsWindowVisible(window));
}

}  // namespace
