/*
 * Checks that media types own their format blocks through copying, creating and deleting, and that
 * a partial type matches a complete one by the fields it fills in.
 */
#include <gtest/gtest.h>

#include "platform/dshow/CaptureStream.h"
#include "platform/dshow/MediaType.h"

TEST(MediaType, CopyIsDeepAndEqual) {
    CMediaType original = MakeRgb24Type(320, 240, 666666);
    CMediaType copy(original);
    ASSERT_NE(copy.pbFormat, original.pbFormat);
    EXPECT_TRUE(copy == original);
    // Writes into the copy's block only. The types must then differ, which shows that equality
    // looks inside the block, and the original must keep its width of 320.
    reinterpret_cast<VIDEOINFOHEADER*>(copy.pbFormat)->bmiHeader.biWidth = 640;
    EXPECT_FALSE(copy == original);
    EXPECT_EQ(VideoInfoOf(&original)->bmiHeader.biWidth, 320);
    EXPECT_EQ(VideoInfoOf(&original)->bmiHeader.biSizeImage, 320u * 240u * 3u);
}

TEST(MediaType, PartialMatch) {
    CMediaType complete = MakeRgb24Type(320, 240, 666666);
    // GUID_NULL in a field accepts anything, while any other value must be equal; FORMAT_None is a
    // value like any other and no wildcard.
    struct Case {
        GUID major, sub, format;
        bool matches;
    } cases[] = {
        {GUID_NULL, GUID_NULL, GUID_NULL, true},
        {MEDIATYPE_Video, GUID_NULL, GUID_NULL, true},
        {MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, true},
        {MEDIATYPE_Audio, GUID_NULL, GUID_NULL, false},
        {MEDIATYPE_Video, MEDIASUBTYPE_YUY2, GUID_NULL, false},
        {GUID_NULL, GUID_NULL, FORMAT_None, false},
    };
    for (const auto& c : cases) {
        CMediaType partial;
        partial.majortype = c.major;
        partial.subtype = c.sub;
        partial.formattype = c.format;
        EXPECT_EQ(complete.MatchesPartial(&partial), c.matches);
    }
}

TEST(MediaType, CreateAndDeleteKeepFormatBlock) {
    CMediaType original = MakeRgb24Type(160, 120, 400000);
    AM_MEDIA_TYPE* created = CreateMediaType(&original);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->cbFormat, sizeof(VIDEOINFOHEADER));
    EXPECT_EQ(VideoInfoOf(created)->AvgTimePerFrame, 400000);
    // Frees the format block together with the structure.
    DeleteMediaType(created);
}
