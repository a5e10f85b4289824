#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "jovixserv/engine/link/DidiCommunication.h"
#include "jovixserv/filters/jvxTransform/jvxTransform.h"
#include "outside/doviv3dengine/Doviv3Dengine.h"
#include "testing/FacePicture.h"
#include "outside/rodaraduvid/StripDecoder.h"
#include "platform/dshow/MediaSample.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/tests/TestFilters.h"
#include "testing/TempDir.h"

using testing_support::VideoFrame;

namespace {

std::atomic<DWORD> g_now{0};
DWORD Now() { return g_now.load(); }

// A filter on the injected clock, with the peer link `link`.
struct Filter {
    explicit Filter(CDidiCommunication* link = nullptr) {
        object = new CjvxTransform(link, &Now);
        static_cast<INonDelegatingUnknown*>(object)->NonDelegatingQueryInterface(IID_IBaseFilter,
                                                                                 reinterpret_cast<void**>(&filter));
    }
    CBasePin* Input() { return object->GetPin(0); }
    // Gives the input pin `type` without connecting it.
    void SetInputType(const CMediaType& type) { ASSERT_EQ(Input()->SetMediaType(&type), S_OK); }
    // Connects the input pin to an upstream pass-through filter's output with `type`.
    void Connect(const CMediaType& type) {
        upstream = testing_support::MakeFilter<testing_support::CPassThroughTransform>(nullptr);
        CComPtr<IPin> output = testing_support::PinOf(upstream, PINDIR_OUTPUT);
        ASSERT_EQ(Input()->ReceiveConnection(output, &type), S_OK);
    }
    CjvxTransform* object = nullptr;
    CComPtr<IBaseFilter> filter;
    CComPtr<IBaseFilter> upstream;
};

// A sample of no allocator over `bytes`, with the actual length of all of them. It is
// never released (the transform takes no references), so the owner frees it.
std::unique_ptr<CMediaSample> SampleOver(std::vector<BYTE>& bytes) {
    return std::make_unique<CMediaSample>(nullptr, bytes.data(), static_cast<long>(bytes.size()));
}

// A 16 x 16 magenta accessory on the nose, in `folder`.
void WriteNoseAccessory(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "accessory.txt") << "layer image=nose.png anchor=nose width=0.3\n";
    std::vector<std::uint8_t> rgba(16 * 16 * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 255;
        rgba[i + 1] = 0;
        rgba[i + 2] = 255;
        rgba[i + 3] = 255;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = image.height = 16;
    image.format = PNG_FORMAT_RGBA;
    ASSERT_NE(png_image_write_to_file(&image, (folder / "nose.png").c_str(), 0, rgba.data(), 0, nullptr), 0);
}

// Magenta pixels of a bottom-up 320 x 240 frame inside the top-down rectangle.
int MagentaIn(const std::uint8_t* frame, int left, int top, int right, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y) {
        const std::uint8_t* row = frame + static_cast<std::size_t>(239 - y) * 960;
        for (int x = left; x < right; ++x) {
            const std::uint8_t* p = row + x * 3;
            if (p[0] > 200 && p[1] < 60 && p[2] > 200) ++count;
        }
    }
    return count;
}

}  // namespace

TEST(jvxTransform, AcceptsOnlyRgb24VideoInfo) {
    Filter f;
    EXPECT_EQ(f.object->CheckInputType(nullptr), E_POINTER);
    const CMediaType good = MakeRgb24Type(320, 240, 666666);
    EXPECT_EQ(f.object->CheckInputType(&good), S_OK);

    CMediaType wrongMajor = good, wrongSubtype = good, wrongFormat = good, wrongBits = good, noBlock = good;
    wrongMajor.majortype = MEDIATYPE_Audio;
    wrongSubtype.subtype = MEDIASUBTYPE_YUY2;
    wrongFormat.formattype = GUID_NULL;
    reinterpret_cast<VIDEOINFOHEADER*>(wrongBits.Format())->bmiHeader.biBitCount = 32;
    noBlock.ResetFormatBuffer();
    for (const CMediaType* type : {&wrongMajor, &wrongSubtype, &wrongFormat, &wrongBits, &noBlock})
        EXPECT_EQ(f.object->CheckInputType(type), VFW_E_TYPE_NOT_ACCEPTED);

    const CMediaType other = MakeRgb24Type(640, 480, 666666);
    EXPECT_EQ(f.object->CheckTransform(&good, &good), S_OK);
    EXPECT_EQ(f.object->CheckTransform(&good, &other), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(f.object->CheckTransform(&wrongBits, &wrongBits), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(f.object->CheckTransform(nullptr, &good), E_POINTER);
}

TEST(jvxTransform, OutputTypeIsTheInputType) {
    Filter f;
    CMediaType type;
    EXPECT_EQ(f.object->GetMediaType(0, &type), E_UNEXPECTED);
    EXPECT_EQ(f.object->Run(0), E_UNEXPECTED);
    const CMediaType input = MakeRgb24Type(320, 240, 666666);
    f.Connect(input);
    EXPECT_EQ(f.object->GetMediaType(-1, &type), E_INVALIDARG);
    EXPECT_EQ(f.object->GetMediaType(1, &type), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(f.object->GetMediaType(0, nullptr), E_POINTER);
    EXPECT_EQ(f.object->GetMediaType(0, &type), S_OK);
    EXPECT_TRUE(type == input);
}

TEST(jvxTransform, QueryInterfaceSharesTheFilterIdentity) {
    Filter f;
    CComPtr<IjvxTransform> transform;
    ASSERT_EQ(f.filter->QueryInterface(IID_IjvxTransform, reinterpret_cast<void**>(&transform)), S_OK);
    CComPtr<IBaseFilter> back;
    ASSERT_EQ(transform->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&back)), S_OK);
    EXPECT_EQ(back.p, f.filter.p);
    EXPECT_EQ(f.object->NonDelegatingQueryInterface(IID_IjvxTransform, nullptr), E_POINTER);
    EXPECT_EQ(transform->IsFaceFound(), S_FALSE);
}

// The frame size comes from the header, or from rcSource when the header has none; the
// rows are 960 bytes either way. The sample's times and flags go to the output.
TEST(jvxTransform, TransformSizesTheFrameAndCopiesTheSampleProperties) {
    for (bool fromSource : {false, true}) {
        Filter f;
        CMediaType type = MakeRgb24Type(320, 240, 666666);
        if (fromSource) {
            auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type.Format());
            info->rcSource = {0, 0, 320, -240};
            info->bmiHeader.biWidth = 0;
        }
        f.SetInputType(type);
        std::vector<BYTE> inBytes(320 * 240 * 3, 0x40), outBytes(320 * 240 * 3 + 100, 0);
        inBytes[959] = 1;
        inBytes[960] = 2;
        auto inSample = SampleOver(inBytes), outSample = SampleOver(outBytes);
        IMediaSample* in = inSample.get();
        IMediaSample* out = outSample.get();
        REFERENCE_TIME start = 10, end = 20;
        LONGLONG mediaStart = 3, mediaEnd = 4;
        in->SetTime(&start, &end);
        in->SetMediaTime(&mediaStart, &mediaEnd);
        in->SetSyncPoint(TRUE);
        in->SetDiscontinuity(TRUE);
        out->SetPreroll(TRUE);
        ASSERT_EQ(f.object->Transform(in, out), S_OK) << fromSource;
        // Without a link the picture goes through unchanged: one 960-byte row after another.
        EXPECT_TRUE(std::equal(inBytes.begin(), inBytes.end(), outBytes.begin())) << fromSource;
        EXPECT_EQ(outBytes[320 * 240 * 3], 0) << fromSource;
        EXPECT_EQ(out->GetActualDataLength(), 320 * 240 * 3);
        REFERENCE_TIME s = 0, e = 0;
        EXPECT_EQ(out->GetTime(&s, &e), S_OK);
        EXPECT_EQ(s, 10);
        EXPECT_EQ(e, 20);
        LONGLONG ms = 0, me = 0;
        EXPECT_EQ(out->GetMediaTime(&ms, &me), S_OK);
        EXPECT_EQ(ms, 3);
        EXPECT_EQ(out->IsSyncPoint(), S_OK);
        EXPECT_EQ(out->IsDiscontinuity(), S_OK);
        EXPECT_EQ(out->IsPreroll(), S_FALSE);
    }
}

TEST(jvxTransform, StrideIsRoundedUpToFourBytes) {
    EXPECT_EQ(ImageDescriptor::Stride(24, 320), 960);
    EXPECT_EQ(ImageDescriptor::Stride(24, 321), 964);
}

// A header claiming a bigger frame than the sample holds fails the frame instead of
// reading past the buffer.
TEST(jvxTransform, FrameBiggerThanTheSampleIsRefused) {
    Filter f;
    f.SetInputType(MakeRgb24Type(640, 480, 666666));
    std::vector<BYTE> inBytes(320 * 240 * 3), outBytes(320 * 240 * 3);
    auto inSample = SampleOver(inBytes), outSample = SampleOver(outBytes);
        IMediaSample* in = inSample.get();
        IMediaSample* out = outSample.get();
    EXPECT_EQ(f.object->Transform(in, out), E_INVALIDARG);
    EXPECT_EQ(f.object->Transform(nullptr, out), E_POINTER);
}

// Without a format block the bytes go through untouched: no engine, no strip.
TEST(jvxTransform, TypeWithoutFormatBlockPassesThrough) {
    CDidiCommunication link;
    Filter f(&link);
    CMediaType type = MakeRgb24Type(320, 240, 666666);
    type.ResetFormatBuffer();
    f.SetInputType(type);
    std::vector<BYTE> inBytes(1000), outBytes(1000, 0xEE);
    for (std::size_t i = 0; i < inBytes.size(); ++i) inBytes[i] = static_cast<BYTE>(i * 7);
    auto inSample = SampleOver(inBytes), outSample = SampleOver(outBytes);
        IMediaSample* in = inSample.get();
        IMediaSample* out = outSample.get();
    in->SetActualDataLength(600);
    ASSERT_EQ(f.object->Transform(in, out), S_OK);
    EXPECT_TRUE(std::equal(inBytes.begin(), inBytes.begin() + 600, outBytes.begin()));
    EXPECT_EQ(outBytes[600], 0xEE);
    EXPECT_EQ(out->GetActualDataLength(), 600);
}

// The face flag follows one frame every 1.5 s, and only frames that were processed; Stop
// clears it, a second Run starts a new tracker, a Run after Pause keeps the tracker.
TEST(jvxTransform, FaceFlagIsSampledEveryOneAndAHalfSeconds) {
    CDidiCommunication link;
    Filter f(&link);
    f.Connect(MakeRgb24Type(320, 240, 666666));
    g_now = 0;
    ASSERT_EQ(f.object->Run(0), S_OK);
    CFaceTracker* first = f.object->Tracker();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(f.object->IsFaceFound(), S_FALSE);

    VideoFrame face = VideoFrame::LoadPng(testing_support::FacePicturePath()).Flipped();
    VideoFrame blank(320, 240), output(320, 240);
    auto process = [&](VideoFrame& frame, DWORD now) {
        g_now = now;
        ImageDescriptor in = frame.Descriptor(), out = output.Descriptor();
        return f.object->ProcessFrame(&in, &out);
    };
    ASSERT_EQ(process(face, 1500), S_OK);  // not more than 1.5 s after the start
    EXPECT_EQ(f.object->IsFaceFound(), S_FALSE);
    ASSERT_EQ(process(face, 1501), S_OK);
    EXPECT_EQ(f.object->IsFaceFound(), S_OK);
    ASSERT_EQ(process(blank, 2500), S_OK);
    EXPECT_EQ(f.object->IsFaceFound(), S_OK);
    // A failed frame does not sample.
    ImageDescriptor noData = blank.Descriptor();
    noData.data = nullptr;
    ImageDescriptor out = output.Descriptor();
    g_now = 3100;
    EXPECT_EQ(f.object->ProcessFrame(&noData, &out), E_POINTER);
    EXPECT_EQ(f.object->IsFaceFound(), S_OK);
    ASSERT_EQ(process(blank, 3100), S_OK);
    EXPECT_EQ(f.object->IsFaceFound(), S_FALSE);
    // The tick counter wraps harmlessly.
    g_now = 0xFFFFFF00u;
    ASSERT_EQ(process(face, 0xFFFFFF00u), S_OK);
    const HRESULT sampled = f.object->IsFaceFound();
    ASSERT_EQ(process(blank, 0x00000100u), S_OK);
    EXPECT_EQ(f.object->IsFaceFound(), sampled);

    ASSERT_EQ(f.object->Pause(), S_OK);
    ASSERT_EQ(f.object->Run(0), S_OK);
    EXPECT_EQ(f.object->Tracker(), first);
    ASSERT_EQ(f.object->Stop(), S_OK);
    EXPECT_EQ(f.object->IsFaceFound(), S_FALSE);
    EXPECT_EQ(f.object->Tracker(), first);
    ASSERT_EQ(f.object->Run(0), S_OK);
    EXPECT_NE(f.object->Tracker(), first);
    EXPECT_EQ(f.object->Stop(), S_OK);
}

// The accessory lands on the face in the output frame, and the strip in it reads back.
TEST(jvxTransform, AccessoryIsDrawnOnTheFaceAndTheStripReadsBack) {
    testing_support::TempDir temp;
    const std::filesystem::path folder = std::filesystem::path(temp.Path()) / "nose";
    WriteNoseAccessory(folder);
    CDidiCommunication link;
    Filter f(&link);
    f.Connect(MakeRgb24Type(320, 240, 666666));
    ASSERT_EQ(f.object->Run(0), S_OK);
    AccessoryParams params{};
    ASSERT_GE(Doviv3DengineAddParametrizedAccessory(folder.c_str(), &params), 0);

    VideoFrame face = VideoFrame::LoadPng(testing_support::FacePicturePath()).Flipped();
    VideoFrame output(320, 240);
    ImageDescriptor in = face.Descriptor(), out = output.Descriptor();
    ASSERT_EQ(f.object->ProcessFrame(&in, &out), S_OK);
    // The face is about 60 x 60 pixels at (109, 23).
    EXPECT_EQ(MagentaIn(face.Data(), 0, 0, 320, 240), 0);
    EXPECT_GT(MagentaIn(output.Data(), 109, 23, 169, 83), 20);
    EXPECT_EQ(MagentaIn(output.Data(), 0, 120, 320, 240), 0);

    CStripDecoder decoder;
    DidiLinkBlock block{};
    const StripPicture picture{output.Data(), 320, 240, 960, StripPixelFormat::Rgb24};
    EXPECT_TRUE(decoder.Decode(picture, reinterpret_cast<std::uint8_t*>(&block)));
    Doviv3DengineRemoveAccessory("nose");
    EXPECT_EQ(f.object->Stop(), S_OK);
}
