// The bridge's pieces that need no PipeWire daemon: the picture formats, the frame rate
// meter and how the owner window learns of a PipeWire consumer.
#include <gtest/gtest.h>

#include <vector>

#include "jovixcam/CamClients.h"
#include "jovixcam/CamMessages.h"
#include "jovixcam/pipewire/CamConsumerWindow.h"
#include "jovixcam/pipewire/CamFrameConverter.h"
#include "jovixcam/pipewire/FrameRateMeter.h"
#include "platform/user/Window.h"

namespace {

using Format = CCamFrameConverter::Format;

struct Rgb {
    int r, g, b;
};

// A 2 x 2 picture, bottom-up RGB24 with padded rows: the top row is the second in memory.
std::vector<std::uint8_t> Picture2x2(Rgb topLeft, Rgb topRight, Rgb bottomLeft, Rgb bottomRight) {
    std::vector<std::uint8_t> picture(2 * CCamFrameConverter::SourceStride(2), 0xEE);
    auto put = [&](int row, int column, Rgb c) {
        std::uint8_t* p = picture.data() + static_cast<size_t>(row) * CCamFrameConverter::SourceStride(2) + column * 3;
        p[0] = static_cast<std::uint8_t>(c.b), p[1] = static_cast<std::uint8_t>(c.g), p[2] = static_cast<std::uint8_t>(c.r);
    };
    put(1, 0, topLeft), put(1, 1, topRight), put(0, 0, bottomLeft), put(0, 1, bottomRight);
    return picture;
}

TEST(CamFrameConverterTest, RgbFormatsComeTopDownInTheirByteOrder) {
    const auto picture = Picture2x2({10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120});
    std::vector<std::uint8_t> out(CCamFrameConverter::FrameBytes(Format::Bgrx, 2, 2));
    CCamFrameConverter::Convert(Format::Bgrx, picture.data(), 2, 2, out.data());
    EXPECT_EQ(out, (std::vector<std::uint8_t>{30, 20, 10, 255, 60, 50, 40, 255, 90, 80, 70, 255, 120, 110, 100, 255}));
    CCamFrameConverter::Convert(Format::Rgbx, picture.data(), 2, 2, out.data());
    EXPECT_EQ(out, (std::vector<std::uint8_t>{10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255, 100, 110, 120, 255}));
}

// BT.601 limited range: black 16/128/128, white 235/128/128, pure red 82/90/240.
TEST(CamFrameConverterTest, YuvFormatsCarryLumaAndSharedChroma) {
    const Rgb black{0, 0, 0}, white{255, 255, 255}, red{255, 0, 0};
    const auto picture = Picture2x2(white, white, black, black);
    std::vector<std::uint8_t> yuy2(CCamFrameConverter::FrameBytes(Format::Yuy2, 2, 2));
    CCamFrameConverter::Convert(Format::Yuy2, picture.data(), 2, 2, yuy2.data());
    EXPECT_EQ(yuy2, (std::vector<std::uint8_t>{235, 128, 235, 128, 16, 128, 16, 128}));

    const auto reds = Picture2x2(red, red, red, red);
    std::vector<std::uint8_t> i420(CCamFrameConverter::FrameBytes(Format::I420, 2, 2));
    ASSERT_EQ(i420.size(), 6u);
    CCamFrameConverter::Convert(Format::I420, reds.data(), 2, 2, i420.data());
    EXPECT_EQ(i420, (std::vector<std::uint8_t>{82, 82, 82, 82, 90, 240}));
}

TEST(CamFrameConverterTest, SizesAndStrides) {
    struct Case {
        Format format;
        int width, height;
        std::uint32_t stride;
        size_t bytes;
        bool fits;
    } cases[] = {
        {Format::Bgrx, 320, 240, 1280, 307200, true}, {Format::Rgbx, 7, 5, 28, 140, true},
        {Format::Yuy2, 320, 240, 640, 153600, true},  {Format::Yuy2, 7, 4, 14, 56, false},
        {Format::I420, 320, 240, 320, 115200, true},  {Format::I420, 320, 241, 320, 115680, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CCamFrameConverter::Stride(c.format, c.width), c.stride) << c.width;
        EXPECT_EQ(CCamFrameConverter::FrameBytes(c.format, c.width, c.height), c.bytes) << c.width;
        EXPECT_EQ(CCamFrameConverter::Fits(c.format, c.width, c.height), c.fits) << c.width << "x" << c.height;
    }
}

TEST(FrameRateMeterTest, TellsTheRateAtWhichPicturesArrive) {
    struct Case {
        std::vector<std::uint64_t> intervalsMs;
        bool known;
        std::uint32_t num, denom;
    } cases[] = {
        {{33, 34, 33, 33, 34, 33, 33, 34, 33, 33}, true, 30, 1},  // 30 per second with jitter
        {{10, 90, 10, 90, 10, 90, 10, 90, 10, 90}, true, 20, 1},  // in bursts
        {{40, 40, 40, 40, 400, 40, 40, 40, 40, 40}, true, 25, 1},  // a pause does not count
        {{80, 80, 80, 80, 80, 80, 80, 80, 80, 80}, true, 1000000, 80000},  // 12.5 per second stays a fraction
        {{33, 33, 33, 33, 33, 33, 33, 33, 33}, false, 0, 0},    // not enough yet
    };
    for (const auto& c : cases) {
        CFrameRateMeter meter;
        std::uint64_t t = 1000000000;
        meter.Add(t);
        for (auto ms : c.intervalsMs) meter.Add(t += ms * 1000000);
        std::uint32_t num = 0, denom = 0;
        ASSERT_EQ(meter.Rate(num, denom), c.known) << c.intervalsMs.size();
        if (!c.known) continue;
        EXPECT_EQ(num, c.num);
        EXPECT_EQ(denom, c.denom);
        meter.Reset();
        EXPECT_FALSE(meter.Rate(num, denom));
    }
}

std::vector<std::pair<UINT, HWND>> g_ownerMessages;

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CAM_OPENED || message == WM_CAM_CLOSED) {
        g_ownerMessages.emplace_back(message, reinterpret_cast<HWND>(wParam));
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The owner window hears of a PipeWire consumer by its application name and process id.
TEST(CamConsumerWindowTest, AnnouncesTheConsumerToTheOwnerWindow) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = OwnerProc;
    windowClass.lpszClassName = L"TestCamOwner";
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    HWND owner = CreateWindowExW(0, L"TestCamOwner", kCamOwnerTitle, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    CCamClients clients;
    auto pump = [&] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    };
    HWND window = nullptr;
    {
        CCamConsumerWindow consumer("Firefox", 4321);
        window = consumer.Window();
        ASSERT_NE(window, nullptr);
        pump();
        ASSERT_EQ(g_ownerMessages.size(), 1u);
        EXPECT_EQ(g_ownerMessages[0], std::make_pair(WM_CAM_OPENED, window));
        ASSERT_TRUE(clients.OnOpened(window));
        const auto client = clients.Find(window);
        ASSERT_TRUE(client);
        EXPECT_EQ(client->moduleName, L"Firefox");
        EXPECT_EQ(client->processId, 4321u);
    }
    pump();
    ASSERT_EQ(g_ownerMessages.size(), 2u);
    EXPECT_EQ(g_ownerMessages[1], std::make_pair(WM_CAM_CLOSED, window));
    const auto closed = clients.OnClosed(window);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->moduleName, L"Firefox");
    DestroyWindow(owner);
}

}  // namespace
