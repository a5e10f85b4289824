/*
 * Checks the test camera filter through its COM interfaces, and its painter and picture classes
 * directly. The filter tests start from CameraConfig, which creates the camera and asks its output
 * pin for the stream configuration interface; formats then go in through SetFormat and come back
 * through GetFormat. The painter and picture tests create no filter.
 */
#include <gtest/gtest.h>

#include "platform/dshow/DShow.h"
#include "platform/dshow/Picture.h"
#include "platform/dshow/TestCameraPainter.h"
#include "platform/dshow/tests/TestFilters.h"

using namespace testing_support;

namespace {

// The camera comes back through the parameter so that the test keeps the filter itself alive
// beside the interface of its pin.
CComPtr<IAMStreamConfig> CameraConfig(CComPtr<IBaseFilter>& camera) {
    DShowCreateInstance(CLSID_DezoduTestCamera, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&camera));
    CComPtr<IAMStreamConfig> config;
    PinOf(camera, PINDIR_OUTPUT)->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&config));
    return config;
}

}  // namespace

TEST(TestCamera, BuiltInPictureIsTheFace) {
    const auto& picture = platform::BuiltInFacePicture();
    EXPECT_EQ(picture.width, 320);
    EXPECT_EQ(picture.height, 240);
    // Three bytes a pixel and no padding after a row: 320 * 240 * 3 = 230400 bytes.
    EXPECT_EQ(picture.pixels.size(), 320u * 240u * 3u);
}

TEST(TestCamera, CapabilitiesAndCategory) {
    CComPtr<IBaseFilter> camera;
    auto config = CameraConfig(camera);
    ASSERT_TRUE(config);
    int count = 0, size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    EXPECT_EQ(size, 128);
    ASSERT_GE(count, 2);
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    ASSERT_EQ(config->GetStreamCaps(0, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
    EXPECT_TRUE(IsEqualGUID(type->subtype, MEDIASUBTYPE_RGB24));
    EXPECT_EQ(caps.MaxOutputSize.cx, 320);
    // GetStreamCaps hands over a media type that the caller owns, so it is freed here.
    DeleteMediaType(type);
    // An index equal to the count is the first one past the end and gives a success code, while a
    // negative index is an error.
    EXPECT_EQ(config->GetStreamCaps(count, &type, reinterpret_cast<BYTE*>(&caps)), S_FALSE);
    EXPECT_EQ(config->GetStreamCaps(-1, &type, reinterpret_cast<BYTE*>(&caps)), E_INVALIDARG);

    CComPtr<IKsPropertySet> properties;
    ASSERT_EQ(PinOf(camera, PINDIR_OUTPUT)->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&properties)),
              S_OK);
    GUID category{};
    DWORD returned = 0;
    ASSERT_EQ(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof(category),
                              &returned),
              S_OK);
    EXPECT_TRUE(IsEqualGUID(category, PIN_CATEGORY_CAPTURE));
    EXPECT_EQ(returned, 16u);
    // Eight bytes cannot hold the 16-byte GUID, so the call must fail instead of writing a part of
    // it.
    EXPECT_EQ(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, 8, &returned),
              E_UNEXPECTED);
}

TEST(TestCamera, SetFormatTakesOnlyOfferedFormats) {
    CComPtr<IBaseFilter> camera;
    auto config = CameraConfig(camera);
    // Frame times are in units of 100 ns: 333333 is about 30 frames a second, 666666 about 15. The
    // last case has an accepted size and fails for its frame time alone, two seconds a frame.
    struct Case {
        LONG width, height;
        REFERENCE_TIME frameTime;
        bool accepted;
    } cases[] = {
        {640, 480, 666666, true},  {320, 240, 400000, true},    {160, 120, 333333, true},   {168, 128, 333333, true},
        {800, 600, 333333, true},  {1280, 720, 333333, true},   {1920, 1080, 333333, true}, {170, 128, 333333, false},
        {1000, 700, 333333, false}, {1928, 1080, 333333, false}, {320, 240, 20000000, false},
    };
    for (const auto& c : cases) {
        CMediaType type = MakeRgb24Type(c.width, c.height, c.frameTime);
        HRESULT hr = config->SetFormat(&type);
        EXPECT_EQ(SUCCEEDED(hr), c.accepted) << c.width << "x" << c.height;
        // Success alone is not enough: an accepted format must also become the pin's current one.
        if (c.accepted) {
            AM_MEDIA_TYPE* current = nullptr;
            ASSERT_EQ(config->GetFormat(&current), S_OK);
            EXPECT_EQ(VideoInfoOf(current)->bmiHeader.biWidth, c.width);
            EXPECT_EQ(VideoInfoOf(current)->AvgTimePerFrame, c.frameTime);
            DeleteMediaType(current);
        }
    }
    // The size and frame time are ones accepted above, so the changed subtype is what must cause
    // the refusal.
    CMediaType yuy2 = MakeRgb24Type(320, 240, 333333);
    yuy2.subtype = MEDIASUBTYPE_YUY2;
    EXPECT_TRUE(FAILED(config->SetFormat(&yuy2)));
}

TEST(TestCamera, PainterMovesThePictureOverTime) {
    platform::TestCameraPainter moving(platform::BuiltInFacePicture(), true);
    int l0, t0, w0, h0, l1, t1, w1, h1;
    moving.Placement(320, 240, 0, l0, t0, w0, h0);
    // 15 * UNITS / 10 is 1.5 seconds, compared with the placement at time 0.
    moving.Placement(320, 240, 15 * UNITS / 10, l1, t1, w1, h1);
    EXPECT_TRUE(l0 != l1 || t0 != t1);
    EXPECT_NE(w0, w1);  // and it scales
    platform::TestCameraPainter still(platform::BuiltInFacePicture(), false);
    still.Placement(320, 240, 0, l0, t0, w0, h0);
    still.Placement(320, 240, 15 * UNITS / 10, l1, t1, w1, h1);
    EXPECT_EQ(l0, l1);
    EXPECT_EQ(w0, w1);
}

TEST(TestCamera, BadPngIsRefused) {
    // Starts as a PNG signature does and then departs from it, so checking the first four bytes
    // would not be enough to refuse it.
    const BYTE junk[] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3};
    platform::Picture picture;
    EXPECT_FALSE(picture.LoadPng(junk, sizeof(junk)));
    EXPECT_TRUE(picture.Empty());
}
