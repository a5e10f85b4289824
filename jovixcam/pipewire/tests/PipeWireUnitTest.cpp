// The bridge's pieces that need no PipeWire daemon: the picture formats, what the hand-over
// header tells of the writer and how the owner window learns of a PipeWire consumer.
#include <gtest/gtest.h>

#include <vector>

#include "jovixcam/CamClients.h"
#include "jovixcam/CamMessages.h"
#include "jovixcam/pipewire/CamConsumerWindow.h"
#include "jovixcam/pipewire/CamFrameConverter.h"
#include "jovixcam/pipewire/CamHandOverWatch.h"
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

// Every format by the book, pixel by pixel (YUV: BT.601): what every picture must equal
// byte for byte, whichever way the converter computes it (16 pixels at a time, and the rest
// of a row).
std::vector<std::uint8_t> Reference(Format format, const std::vector<std::uint8_t>& picture, int width, int height) {
    auto at = [&](int x, int y, int channel) {  // y from the top; channel 0 blue
        return static_cast<int>(
            picture[static_cast<size_t>(height - 1 - y) * CCamFrameConverter::SourceStride(width) + x * 3 + channel]);
    };
    auto luma = [](int r, int g, int b) { return static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16); };
    auto blue = [](int r, int g, int b) { return static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128); };
    auto red = [](int r, int g, int b) { return static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128); };
    std::vector<std::uint8_t> out(CCamFrameConverter::FrameBytes(format, width, height));
    if (format == Format::Bgrx || format == Format::Rgbx) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* o = out.data() + (static_cast<size_t>(y) * width + x) * 4;
                const bool bgr = format == Format::Bgrx;
                o[0] = static_cast<std::uint8_t>(at(x, y, bgr ? 0 : 2));
                o[1] = static_cast<std::uint8_t>(at(x, y, 1));
                o[2] = static_cast<std::uint8_t>(at(x, y, bgr ? 2 : 0));
                o[3] = 255;
            }
        return out;
    }
    if (format == Format::Yuy2) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; x += 2) {
                std::uint8_t* o = out.data() + static_cast<size_t>(y) * width * 2 + x * 2;
                const int r = (at(x, y, 2) + at(x + 1, y, 2) + 1) / 2, g = (at(x, y, 1) + at(x + 1, y, 1) + 1) / 2,
                          b = (at(x, y, 0) + at(x + 1, y, 0) + 1) / 2;
                o[0] = luma(at(x, y, 2), at(x, y, 1), at(x, y, 0));
                o[1] = blue(r, g, b);
                o[2] = luma(at(x + 1, y, 2), at(x + 1, y, 1), at(x + 1, y, 0));
                o[3] = red(r, g, b);
            }
        return out;
    }
    const size_t pixels = static_cast<size_t>(width) * height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) out[static_cast<size_t>(y) * width + x] = luma(at(x, y, 2), at(x, y, 1), at(x, y, 0));
    for (int y = 0; y < height; y += 2)
        for (int x = 0; x < width; x += 2) {
            int sum[3] = {0, 0, 0};
            for (int c = 0; c < 3; ++c) sum[c] = (at(x, y, c) + at(x + 1, y, c) + at(x, y + 1, c) + at(x + 1, y + 1, c) + 2) / 4;
            const size_t chroma = static_cast<size_t>(y / 2) * (width / 2) + x / 2;
            out[pixels + chroma] = blue(sum[2], sum[1], sum[0]);
            out[pixels + pixels / 4 + chroma] = red(sum[2], sum[1], sum[0]);
        }
    return out;
}

TEST(CamFrameConverterTest, PicturesAreExactlyTheFormulasOfEveryPixel) {
    struct Case {
        int width, height;
    } cases[] = {{2, 2}, {16, 2}, {18, 4}, {46, 6}, {640, 4}, {322, 2}, {33, 3}};
    std::uint32_t seed = 12345;
    for (const auto& c : cases) {
        std::vector<std::uint8_t> picture(CCamFrameConverter::SourceStride(c.width) * c.height);
        for (auto& byte : picture) byte = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
        // The extremes too, where sums are largest and chroma most negative.
        for (size_t i = 0; i + 6 <= picture.size() && i < 48; i += 6)
            picture[i] = picture[i + 1] = picture[i + 2] = 255, picture[i + 3] = 255, picture[i + 4] = 0, picture[i + 5] = 0;
        for (Format format : {Format::Bgrx, Format::Rgbx, Format::Yuy2, Format::I420}) {
            if (!CCamFrameConverter::Fits(format, c.width, c.height)) continue;
            std::vector<std::uint8_t> out(CCamFrameConverter::FrameBytes(format, c.width, c.height), 0xCD);
            CCamFrameConverter::Convert(format, picture.data(), c.width, c.height, out.data());
            EXPECT_EQ(out, Reference(format, picture, c.width, c.height))
                << "format " << static_cast<int>(format) << ", " << c.width << "x" << c.height;
        }
    }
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

// The writer publishes while the header's frame time moves; its size is the header's and
// its rate the one it said, else the shortest step of the frame times seen.
TEST(CamHandOverWatchTest, TellsWhetherTheWriterPublishesAndAtWhatSizeAndRate) {
    constexpr std::uint64_t ms = 1000000;  // nanoseconds
    auto header = [](std::int64_t time, int width = 320, int height = 240, std::uint32_t pid = 77) {
        CamFrameHeader h{};
        h.kind = CamFrameHeader::kKind;
        h.width = width;
        h.height = height;
        h.time = time;
        h.frameAddress = 4096;
        h.frameLength = ((width * 3 + 3) & ~3) * height;
        h.processId = pid;
        return h;
    };
    {
        CCamHandOverWatch watch;
        // A header that does not move is no writer that publishes.
        EXPECT_FALSE(watch.Take(header(1000), 1000 * ms, 500000).live);
        EXPECT_FALSE(watch.Take(header(1000), 1100 * ms, 500000).live);
        const auto writer = watch.Take(header(501000), 1120 * ms, 500000);
        ASSERT_TRUE(writer.live);
        EXPECT_EQ(writer.width, 320);
        EXPECT_EQ(writer.height, 240);
        EXPECT_EQ(writer.rateNum, 20u);
        EXPECT_EQ(writer.rateDenom, 1u);
        // Still within a second of the last frame; then no more.
        EXPECT_TRUE(watch.Take(header(501000), 2000 * ms, 500000).live);
        EXPECT_FALSE(watch.Take(header(501000), 2121 * ms, 500000).live);
        // A writer that connects anew at another size publishes on at once, at that size.
        EXPECT_TRUE(watch.Take(header(1001000), 2200 * ms, 500000).live);
        const auto small = watch.Take(header(1001000, 160, 120), 2250 * ms, 500000);
        EXPECT_TRUE(small.live);
        EXPECT_EQ(small.width, 160);
        EXPECT_EQ(small.height, 120);
        EXPECT_FALSE(watch.Take(header(1001000, 160, 120), 3201 * ms, 500000).live) << "no frame since";
    }
    {
        // A writer that said no rate: the shortest step of its frame times, once enough are seen
        // (looks that miss a frame see two steps at once).
        CCamHandOverWatch watch;
        std::uint64_t now = 1000 * ms;
        std::int64_t time = 0;
        watch.Take(header(time), now, 0);
        std::uint32_t rate = 0;
        for (int look = 0; look < 12; ++look) {
            time += (look % 3 == 0 ? 2 : 1) * 333333;
            now += 40 * ms;
            const auto writer = watch.Take(header(time), now, 0);
            ASSERT_TRUE(writer.live);
            rate = writer.rateNum;
            if (look < CCamHandOverWatch::kStepsForRate) {
                EXPECT_EQ(rate, 0u) << look;
            }
        }
        EXPECT_EQ(rate, 30u);
    }
    // Sizes the camera does not take, and headers of no writer, are no writer.
    for (const auto& bad : {header(5, 4000, 240), header(5, 320, 0), header(5, 320, 240, 0)}) {
        CCamHandOverWatch watch;
        watch.Take(bad, 1000 * ms, 500000);
        auto moved = bad;
        moved.time += 500000;
        EXPECT_FALSE(watch.Take(moved, 1050 * ms, 500000).live);
    }
    std::uint32_t num = 0, denom = 0;
    CCamHandOverWatch::RateOf(333333, num, denom);
    EXPECT_EQ(std::make_pair(num, denom), std::make_pair(30u, 1u));
    CCamHandOverWatch::RateOf(800000, num, denom);  // 12.5 per second stays a fraction
    EXPECT_EQ(std::make_pair(num, denom), std::make_pair(10000000u, 800000u));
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
