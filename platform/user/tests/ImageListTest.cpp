// Image lists: masked adding and drawing, replacing in place, removing, colour depth
// and the selected blend, checked pixel by pixel.
#include <gtest/gtest.h>

#include "platform/user/tests/ControlsTestSupport.h"

using namespace testing_support;

namespace {

// Small bitmaps in flat colours go into an image list, are drawn onto a green target, and single
// pixels of that target are compared. Green showing through therefore means that nothing was
// painted there. The target and the list wrapper release their handles at the end of a test, while
// the source bitmaps are deleted by the tests themselves. Failing calls are checked by both their
// return value and the unchanged image count or target.
constexpr COLORREF kRed = RGB(200, 30, 40);
constexpr COLORREF kBlue = RGB(20, 40, 220);
constexpr COLORREF kKey = RGB(255, 0, 255);
constexpr COLORREF kGreen = RGB(0, 160, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// A 16 x 8 drawing target filled with green; its pixels are read straight from memory.
class Target {
public:
    // The bitmap is a DIB section, so GetObjectW yields the address of its pixels; drawing through
    // the device context then shows up in that memory without copying.
    Target() {
        m_bitmap = MakeBitmap(16, 8, [](int, int) { return kGreen; });
        DIBSECTION section{};
        GetObjectW(m_bitmap, sizeof(section), &section);
        m_bits = static_cast<std::uint32_t*>(section.dsBm.bmBits);
        m_dc = CreateCompatibleDC(nullptr);
        m_old = SelectObject(m_dc, m_bitmap);
    }
    ~Target() {
        // Putting the old object back frees the bitmap from the device context, so that deleting
        // it can succeed.
        SelectObject(m_dc, m_old);
        DeleteDC(m_dc);
        DeleteObject(m_bitmap);
    }
    HDC Dc() const { return m_dc; }
    COLORREF At(int x, int y) const {
        // Rows are 16 pixels long and stored top first, so (3, 2) is element 35. Coordinates are
        // not checked: x must be 0 to 15 and y 0 to 7. The top byte is dropped, and red moves from
        // bits 16 to 23 into the low byte of a COLORREF.
        const std::uint32_t p = m_bits[y * 16 + x];
        return RGB(static_cast<BYTE>(p >> 16), static_cast<BYTE>(p >> 8), static_cast<BYTE>(p));
    }

private:
    HBITMAP m_bitmap = nullptr;
    HDC m_dc = nullptr;
    HGDIOBJ m_old = nullptr;
    // Points into the memory of m_bitmap and is valid until that bitmap is deleted.
    std::uint32_t* m_bits = nullptr;
};

// Two 4 x 4 images side by side: red with a key-coloured pixel at (1, 1), and blue.
HBITMAP Strip() {
    // The caller owns the returned bitmap and deletes it.
    return MakeBitmap(8, 4, [](int x, int y) { return x < 4 ? (x == 1 && y == 1 ? kKey : kRed) : kBlue; });
}

// Owns a list of images 4 high that starts empty and grows by one; the destructor destroys the
// handle.
struct ImageList {
    explicit ImageList(UINT flags, int cx = 4) : handle(ImageList_Create(cx, 4, flags, 0, 1)) {}
    ~ImageList() { ImageList_Destroy(handle); }
    HIMAGELIST handle;
};

TEST(ImageListTest, MaskedImagesLetTheBackgroundThrough) {
    ImageList list(ILC_COLOR24 | ILC_MASK);
    HBITMAP strip = Strip();
    // The reply is the index of the first image added; a strip 8 wide is cut into two images of 4.
    ASSERT_EQ(ImageList_AddMasked(list.handle, strip, kKey), 0);
    EXPECT_EQ(ImageList_GetImageCount(list.handle), 2);

    Target target;
    ASSERT_TRUE(ImageList_Draw(list.handle, 0, target.Dc(), 2, 2, ILD_TRANSPARENT));
    EXPECT_EQ(target.At(2, 2), kRed);
    // Image pixel (1, 1) drawn from (2, 2) lands on (3, 3).
    EXPECT_EQ(target.At(3, 3), kGreen);  // the key-coloured pixel
    EXPECT_EQ(target.At(5, 5), kRed);
    EXPECT_EQ(target.At(6, 6), kGreen);  // outside the image
    EXPECT_EQ(target.At(1, 1), kGreen);

    // ILD_NORMAL fills masked pixels with the list's background colour when it has one.
    ImageList_SetBkColor(list.handle, kWhite);
    ASSERT_TRUE(ImageList_Draw(list.handle, 0, target.Dc(), 8, 2, ILD_NORMAL));
    EXPECT_EQ(target.At(9, 3), kWhite);
    EXPECT_EQ(target.At(8, 2), kRed);
    ASSERT_TRUE(ImageList_Draw(list.handle, 1, target.Dc(), 12, 0, ILD_NORMAL));
    EXPECT_EQ(target.At(12, 0), kBlue);
    // Valid indices are 0 and 1, so 2 is one past the end.
    EXPECT_FALSE(ImageList_Draw(list.handle, 2, target.Dc(), 0, 0, ILD_NORMAL));
    DeleteObject(strip);
}

TEST(ImageListTest, MaskBitmapMarksTransparentPixels) {
    ImageList list(ILC_COLOR24 | ILC_MASK);
    HBITMAP image = MakeBitmap(4, 4, [](int, int) { return kBlue; });
    // White in the mask means transparent, which leaves columns 0 and 1 visible.
    HBITMAP mask = MakeBitmap(4, 4, [](int x, int) { return x >= 2 ? kWhite : RGB(0, 0, 0); });
    ASSERT_EQ(ImageList_Add(list.handle, image, mask), 0);
    Target target;
    ImageList_Draw(list.handle, 0, target.Dc(), 0, 0, ILD_TRANSPARENT);
    EXPECT_EQ(target.At(1, 1), kBlue);
    EXPECT_EQ(target.At(2, 1), kGreen);
    // Without ILC_MASK the mask is ignored.
    ImageList plain(ILC_COLOR24);
    ASSERT_EQ(ImageList_Add(plain.handle, image, mask), 0);
    ImageList_Draw(plain.handle, 0, target.Dc(), 8, 0, ILD_TRANSPARENT);
    // Column 8 + 2 is one the mask would have hidden.
    EXPECT_EQ(target.At(10, 1), kBlue);
    DeleteObject(image);
    DeleteObject(mask);
}

TEST(ImageListTest, ReplaceKeepsTheIndexAndRemoveShiftsTheRest) {
    ImageList list(ILC_COLOR24 | ILC_MASK);
    HBITMAP strip = Strip();
    ImageList_AddMasked(list.handle, strip, kKey);
    HBITMAP white = MakeBitmap(4, 4, [](int, int) { return kWhite; });
    ASSERT_TRUE(ImageList_Replace(list.handle, 0, white, nullptr));
    EXPECT_EQ(ImageList_GetImageCount(list.handle), 2);
    Target target;
    ImageList_Draw(list.handle, 0, target.Dc(), 0, 0, ILD_TRANSPARENT);
    EXPECT_EQ(target.At(1, 1), kWhite);  // no mask given: the old hole is gone
    // An index equal to the count is refused; replacing does not append.
    EXPECT_FALSE(ImageList_Replace(list.handle, 2, white, nullptr));

    ASSERT_TRUE(ImageList_Remove(list.handle, 0));
    EXPECT_EQ(ImageList_GetImageCount(list.handle), 1);
    ImageList_Draw(list.handle, 0, target.Dc(), 8, 0, ILD_TRANSPARENT);
    // Blue was image 1 and has moved down to index 0.
    EXPECT_EQ(target.At(8, 0), kBlue);
    // Index -1 empties the whole list.
    EXPECT_TRUE(ImageList_Remove(list.handle, -1));
    EXPECT_EQ(ImageList_GetImageCount(list.handle), 0);
    DeleteObject(strip);
    DeleteObject(white);
}

TEST(ImageListTest, SelectedImagesAreBlendedAndDepthIsApplied) {
    ImageList list(ILC_COLOR24);
    // A black image adds nothing to the blend, so the result is just the blend colour's share, 128
    // parts of 255.
    HBITMAP image = MakeBitmap(4, 4, [](int, int) { return RGB(0, 0, 0); });
    ImageList_Add(list.handle, image, nullptr);
    Target target;
    ImageList_Draw(list.handle, 0, target.Dc(), 0, 0, ILD_SELECTED);
    const COLORREF blended = target.At(0, 0);
    EXPECT_EQ(GetRValue(blended), (GetRValue(kImageListBlendColor) * 128 + 127) / 255);
    EXPECT_EQ(GetBValue(blended), (GetBValue(kImageListBlendColor) * 128 + 127) / 255);

    ImageList deep(ILC_COLOR16);
    HBITMAP odd = MakeBitmap(4, 4, [](int, int) { return RGB(0x13, 0x57, 0x9B); });
    ImageList_Add(deep.handle, odd, nullptr);
    ImageList_Draw(deep.handle, 0, target.Dc(), 8, 0, ILD_NORMAL);
    // Five bits per channel remain, so the low three are cleared: 0x57 becomes 0x50, where six
    // bits of green would have given 0x54.
    EXPECT_EQ(target.At(8, 0), RGB(0x10, 0x50, 0x98));
    DeleteObject(image);
    DeleteObject(odd);
}

TEST(ImageListTest, DestroyedListIsRefused) {
    // A bare handle is used because the test destroys the list itself, and the wrapper would do so
    // again.
    HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR24, 0, 1);
    HBITMAP image = MakeBitmap(4, 4, [](int, int) { return kRed; });
    ASSERT_EQ(ImageList_Add(list, image, nullptr), 0);
    ASSERT_TRUE(ImageList_Destroy(list));
    Target target;
    EXPECT_FALSE(ImageList_Draw(list, 0, target.Dc(), 0, 0, ILD_NORMAL));
    EXPECT_EQ(target.At(0, 0), kGreen);
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
    EXPECT_EQ(ImageList_Add(list, image, nullptr), -1);
    EXPECT_FALSE(ImageList_Destroy(list));  // not twice
    DeleteObject(image);
}

TEST(ImageListTest, BitmapNarrowerThanAnImageIsRefused) {
    ImageList list(ILC_COLOR24, 8);
    HBITMAP small = MakeBitmap(4, 4, [](int, int) { return kRed; });
    // A width of 4 holds no whole image of 8, so nothing is added.
    EXPECT_EQ(ImageList_Add(list.handle, small, nullptr), -1);
    EXPECT_EQ(ImageList_GetImageCount(list.handle), 0);
    EXPECT_EQ(ImageList_Create(0, 4, ILC_COLOR24, 0, 1), nullptr);
    DeleteObject(small);
}

}  // namespace
