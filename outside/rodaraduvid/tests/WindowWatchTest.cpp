// Rodaraduvid watching a real window of the headless display: the strip that a window
// shows is read, its disappearance and the window's end are reported, and the user's
// pointer over the peer's picture is reported in the peer's frame coordinates.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <random>

#include "outside/rodaraduvid/Rodaraduvid.h"
#include "outside/rodaraduvid/WindowPicture.h"
#include "outside/rodaraduvid/tests/DecodeRecorder.h"
#include "outside/rodaraduvid/tests/TestPicture.h"
#include "platform/user/tests/VisibleWindow.h"
#include "platform/user/tests/Xvfb.h"

// Xlib last: its macros would clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

using testing_support::DecodeRecorder;
using Reports = std::vector<std::array<int, 3>>;  // x, y, flags
using testing_support::LinkBlockBytes;
using testing_support::PumpUntil;
using testing_support::TestPicture;
using testing_support::VisibleWindow;

namespace {

// A chat program's window: a grey frame, and the video area as a child window that shows
// the peer's frame (bottom-up RGB24) as a video renderer draws it, or a plain picture.
class ChatProgram {
public:
    explicit ChatProgram(TestPicture frame) : m_frame(std::move(frame)) {}

    HWND Window() const { return m_top; }
    void ShowStrip(bool show) {
        m_showStrip = show;
        InvalidateRect(m_video, nullptr, FALSE);
    }

private:
    LRESULT Paint(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message != WM_PAINT) return DefWindowProcW(hwnd, message, wParam, lParam);
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        if (m_showStrip) {
            BITMAPINFO info{};
            info.bmiHeader = {sizeof(BITMAPINFOHEADER), m_frame.Width(), m_frame.Height(), 1, 24, BI_RGB, 0, 0, 0, 0, 0};
            StretchDIBits(hdc, 0, 0, m_frame.Width(), m_frame.Height(), 0, 0, m_frame.Width(), m_frame.Height(),
                          m_frame.Data(), &info, DIB_RGB_COLORS, SRCCOPY);
        } else {
            RECT client;
            GetClientRect(hwnd, &client);
            HBRUSH brush = CreateSolidBrush(RGB(20, 60, 30));
            FillRect(hdc, &client, brush);
            DeleteObject(brush);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }

    TestPicture m_frame;
    bool m_showStrip = true;
    VisibleWindow m_top{0, WS_POPUP | WS_VISIBLE, RECT{30, 20, 450, 340},
                        testing_support::SolidPainter(RGB(90, 90, 90))};
    VisibleWindow m_video{0, WS_CHILD | WS_VISIBLE, RECT{40, 30, 360, 270},
                          [this](HWND h, UINT m, WPARAM w, LPARAM l) { return Paint(h, m, w, l); }, m_top};
};

class WindowWatch : public testing::Test {
protected:
    void SetUp() override { RodaraduvidSetSourceFactory(nullptr); }
    void TearDown() override { RodaraduvidStop(); }

    // Pumps the window's messages until `done` holds (generous: the machine may be loaded).
    bool Until(const std::function<bool()>& done) { return PumpUntil(done, 20000); }

    static Reports Reported(DecodeRecorder& recorder) {
        Reports reported;
        for (const PicturePointer& p : recorder.Pointers()) reported.push_back({p.x, p.y, p.flags});
        return reported;
    }
    // Pumps until `count` pointer reports came.
    bool UntilPointers(DecodeRecorder& recorder, std::size_t count) {
        return Until([&] { return recorder.Pointers().size() >= count; });
    }
    // Pumps until a few more pictures were read: the pointer was looked at several times since.
    bool Settle(DecodeRecorder& recorder) {
        const std::size_t read = recorder.Blocks().size();
        return Until([&] { return recorder.Blocks().size() >= read + 3; });
    }

    std::mt19937 m_random{21};
};

TEST_F(WindowWatch, ReadsTheStripThatTheWindowShowsAndNoticesItGo) {
    const LinkBlockBytes block = testing_support::RandomBlock(m_random);
    ChatProgram chat(testing_support::EncodedFrame(block, m_random));
    DecodeRecorder recorder;
    ASSERT_EQ(RodaraduvidStart(chat.Window(), &recorder), RODARADUVID_OK);
    EXPECT_EQ(RodaraduvidStart(chat.Window(), &recorder), RODARADUVID_ALREADY_WATCHING);

    ASSERT_TRUE(Until([&] { return recorder.Blocks().size() >= 2; })) << "the strip was never read";
    for (const LinkBlockBytes& read : recorder.Blocks()) EXPECT_EQ(read, block);
    EXPECT_EQ(recorder.Statuses(), (std::vector<int>{RODARADUVID_STATUS_SEARCHING, RODARADUVID_STATUS_CAPTURING}));

    chat.ShowStrip(false);
    ASSERT_TRUE(Until([&] { return recorder.Statuses().size() >= 3; })) << "the strip's loss was never reported";
    EXPECT_EQ(recorder.Statuses().back(), RODARADUVID_STATUS_SEARCHING);
    const std::size_t readBefore = recorder.Blocks().size();

    chat.ShowStrip(true);
    ASSERT_TRUE(Until([&] { return recorder.Statuses().size() >= 4; }));
    EXPECT_GT(recorder.Blocks().size(), readBefore);
    RodaraduvidStop();
    EXPECT_EQ(recorder.Statuses(),
              (std::vector<int>{RODARADUVID_STATUS_SEARCHING, RODARADUVID_STATUS_CAPTURING, RODARADUVID_STATUS_SEARCHING,
                                RODARADUVID_STATUS_CAPTURING, RODARADUVID_STATUS_STANDBY}));
}

TEST_F(WindowWatch, AWindowDestroyedWhileWatchedIsReportedAsStandby) {
    DecodeRecorder recorder;
    HWND window = nullptr;
    {
        ChatProgram chat(testing_support::EncodedFrame(testing_support::RandomBlock(m_random), m_random));
        window = chat.Window();
        ASSERT_EQ(RodaraduvidStart(window, &recorder), RODARADUVID_OK);
        ASSERT_TRUE(Until([&] { return !recorder.Blocks().empty(); }));
    }  // destroyed while watched
    ASSERT_TRUE(Until([&] { return recorder.Statuses().back() == RODARADUVID_STATUS_STANDBY; }))
        << "the window's end was never reported";
    EXPECT_EQ(recorder.Statuses(),
              (std::vector<int>{RODARADUVID_STATUS_SEARCHING, RODARADUVID_STATUS_CAPTURING, RODARADUVID_STATUS_STANDBY}));
    // Watching it again fails; stopping is harmless and reports nothing more.
    EXPECT_EQ(RodaraduvidStart(window, &recorder), RODARADUVID_E_NO_PICTURE);
    RodaraduvidStop();
    EXPECT_EQ(recorder.Statuses().size(), 3u);
}

TEST_F(WindowWatch, WindowsThatCannotBeGrabbedAreRefused) {
    DecodeRecorder recorder;
    const HWND cases[] = {
        reinterpret_cast<HWND>(0x1234),                  // no window
        platform::ForeignXWindowHandle(0x400001),        // an X window, but no X display
    };
    for (HWND window : cases) EXPECT_EQ(RodaraduvidStart(window, &recorder), RODARADUVID_E_NO_PICTURE);
    EXPECT_TRUE(recorder.Statuses().empty());
}

// A window hidden while its strip is read counts as a picture without the strip: the
// status turns back to searching, and to capturing once it shows again.
TEST_F(WindowWatch, AHiddenWindowIsNoPicture) {
    const LinkBlockBytes block = testing_support::RandomBlock(m_random);
    ChatProgram chat(testing_support::EncodedFrame(block, m_random));
    DecodeRecorder recorder;
    ASSERT_EQ(RodaraduvidStart(chat.Window(), &recorder), RODARADUVID_OK);
    ASSERT_TRUE(Until([&] { return recorder.Statuses().size() >= 2; })) << "the strip was never read";
    ShowWindow(chat.Window(), SW_HIDE);
    ASSERT_TRUE(Until([&] { return recorder.Statuses().size() >= 3; })) << "the hidden window kept capturing";
    EXPECT_EQ(recorder.Statuses().back(), RODARADUVID_STATUS_SEARCHING);
    ShowWindow(chat.Window(), SW_SHOW);
    ASSERT_TRUE(Until([&] { return recorder.Statuses().size() >= 4; }));
    RodaraduvidStop();
    EXPECT_EQ(recorder.Statuses(),
              (std::vector<int>{RODARADUVID_STATUS_SEARCHING, RODARADUVID_STATUS_CAPTURING, RODARADUVID_STATUS_SEARCHING,
                                RODARADUVID_STATUS_CAPTURING, RODARADUVID_STATUS_STANDBY}));
}

TEST_F(WindowWatch, AHiddenWindowGivesNoPicturesUntilShown) {
    const LinkBlockBytes block = testing_support::RandomBlock(m_random);
    ChatProgram chat(testing_support::EncodedFrame(block, m_random));
    ShowWindow(chat.Window(), SW_HIDE);
    auto source = CWindowPicture::Create(chat.Window());
    ASSERT_TRUE(source);
    StripPicture picture;
    testing_support::PumpPending();
    EXPECT_FALSE(source->NextPicture(200, picture));
    EXPECT_FALSE(source->Gone());
    EXPECT_TRUE(source->NoPicture());

    ShowWindow(chat.Window(), SW_SHOW);
    // The first grab after showing may come before the window has painted itself.
    ASSERT_TRUE(PumpUntil([&] { return source->NextPicture(10, picture) && picture.pixels[0] == 90; }, 20000))
        << "the grey frame, top-down, never showed";
    EXPECT_EQ(picture.width, 420);
    EXPECT_EQ(picture.height, 320);
    EXPECT_EQ(picture.format, StripPixelFormat::Bgra32);
}

// The chat program at (30, 20) shows the peer's frame upright at (40, 30) in its window:
// frame pixel (x, y) lies at screen (70 + x, 50 + y).
TEST_F(WindowWatch, ThePointerOverThePeersPictureIsReportedOnEachChange) {
    const LinkBlockBytes block = testing_support::RandomBlock(m_random);
    ChatProgram chat(testing_support::EncodedFrame(block, m_random));
    DecodeRecorder recorder;
    ASSERT_EQ(RodaraduvidStart(chat.Window(), &recorder), RODARADUVID_OK);
    ASSERT_TRUE(Until([&] { return !recorder.Blocks().empty(); })) << "the strip was never read";

    platform::DeliverMouse(POINT{5, 5}, WM_MOUSEMOVE, 0);  // off the window
    ASSERT_TRUE(Settle(recorder));
    EXPECT_TRUE(Reported(recorder).empty());

    platform::DeliverMouse(POINT{70 + 100, 50 + 50}, WM_MOUSEMOVE, 0);
    ASSERT_TRUE(UntilPointers(recorder, 1));
    ASSERT_TRUE(Settle(recorder));  // no repeat while nothing changes
    EXPECT_EQ(Reported(recorder), (Reports{{100, 50, 0}}));

    platform::DeliverMouse(POINT{70 + 100, 50 + 50}, WM_LBUTTONDOWN, MK_LBUTTON);
    ASSERT_TRUE(UntilPointers(recorder, 2));
    platform::DeliverMouse(POINT{70 + 130, 50 + 100}, WM_MOUSEMOVE, MK_LBUTTON);
    ASSERT_TRUE(UntilPointers(recorder, 3));
    platform::DeliverMouse(POINT{70 + 130, 50 + 100}, WM_LBUTTONUP, 0);
    ASSERT_TRUE(UntilPointers(recorder, 4));
    ASSERT_TRUE(Settle(recorder));
    EXPECT_EQ(Reported(recorder), (Reports{{100, 50, 0}, {100, 50, 0x100}, {130, 100, 0x100}, {130, 100, 0}}));

    // Over a window that covers the picture, and off the window: nothing.
    VisibleWindow cover(0, WS_POPUP | WS_VISIBLE, RECT{250, 150, 300, 200}, testing_support::SolidPainter(RGB(0, 0, 0)));
    platform::DeliverMouse(POINT{260, 160}, WM_MOUSEMOVE, 0);
    ASSERT_TRUE(Settle(recorder));
    platform::DeliverMouse(POINT{260, 160}, WM_LBUTTONDOWN, MK_LBUTTON);
    platform::DeliverMouse(POINT{5, 5}, WM_MOUSEMOVE, MK_LBUTTON);
    ASSERT_TRUE(Settle(recorder));
    platform::DeliverMouse(POINT{5, 5}, WM_LBUTTONUP, 0);
    ASSERT_TRUE(Settle(recorder));
    EXPECT_EQ(Reported(recorder).size(), 4u);

    // Back over the picture.
    platform::DeliverMouse(POINT{70 + 5, 50 + 7}, WM_MOUSEMOVE, 0);
    ASSERT_TRUE(UntilPointers(recorder, 5));
    RodaraduvidStop();
    EXPECT_EQ(Reported(recorder), (Reports{{100, 50, 0}, {100, 50, 0x100}, {130, 100, 0x100}, {130, 100, 0}, {5, 7, 0}}));
}

// Another X client's window at (50, 60), 400 x 300, showing `frame` (bottom-up RGB24)
// upright at (40, 30), as a chat program shows the peer: frame pixel (x, y) lies at
// screen (90 + x, 90 + y). 0 when the picture cannot be put.
::Window ShowFrameInAnotherClient(::Display* other, const TestPicture& frame) {
    const int screen = DefaultScreen(other);
    const ::Window xwindow = XCreateSimpleWindow(other, RootWindow(other, screen), 50, 60, 400, 300, 0, 0, 0x505050);
    XMapWindow(other, xwindow);
    XSync(other, False);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(frame.Width()) * frame.Height());
    for (int y = 0; y < frame.Height(); ++y)
        for (int x = 0; x < frame.Width(); ++x) {
            const std::uint8_t* p = frame.Pixel(x, frame.Height() - 1 - y);
            pixels[static_cast<std::size_t>(y) * frame.Width() + x] = p[0] | (p[1] << 8) | (p[2] << 16);
        }
    XImage* image = XCreateImage(other, DefaultVisual(other, screen), DefaultDepth(other, screen), ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels.data()), static_cast<unsigned>(frame.Width()),
                                 static_cast<unsigned>(frame.Height()), 32, frame.Width() * 4);
    if (image == nullptr) return 0;
    GC gc = XCreateGC(other, xwindow, 0, nullptr);
    XPutImage(other, xwindow, gc, image, 0, 0, 40, 30, static_cast<unsigned>(frame.Width()),
              static_cast<unsigned>(frame.Height()));
    XSync(other, False);
    image->data = nullptr;  // the vector owns the pixels
    XDestroyImage(image);
    XFreeGC(other, gc);
    return xwindow;
}

// Under Xvfb, with the X11 display selected and `other`, a connection of another X
// client to the same server.
class WindowWatchUnderXvfb : public WindowWatch {
protected:
    void SetUp() override {
        WindowWatch::SetUp();
        if (!testing_support::HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
        m_server.emplace("640x480x24");
        ASSERT_FALSE(m_server->Name().empty()) << "Xvfb did not start";
        auto x11 = platform::MakeX11Display(m_server->Name().c_str());
        ASSERT_TRUE(x11);
        platform::SelectDisplay(std::move(x11));
        other = XOpenDisplay(m_server->Name().c_str());
        ASSERT_NE(other, nullptr);
    }
    void TearDown() override {
        WindowWatch::TearDown();
        if (other != nullptr) XCloseDisplay(other);
        // Closes the connection before Xvfb ends.
        if (m_server) platform::SelectDisplay(platform::MakeHeadlessDisplay(320, 240));
    }

    ::Display* other = nullptr;

private:
    std::optional<testing_support::Xvfb> m_server;
};

// Under Xvfb: a window of another X client shows the peer's frame; Rodaraduvid reads it
// through the X11 display, and reports standby when the client destroys the window.
TEST_F(WindowWatchUnderXvfb, ReadsTheStripInAWindowOfAnotherXClient) {
    const LinkBlockBytes block = testing_support::RandomBlock(m_random);
    const TestPicture frame = testing_support::EncodedFrame(block, m_random);
    const ::Window xwindow = ShowFrameInAnotherClient(other, frame);
    ASSERT_NE(xwindow, 0u);

    DecodeRecorder recorder;
    ASSERT_EQ(RodaraduvidStart(platform::ForeignXWindowHandle(xwindow), &recorder), RODARADUVID_OK);
    ASSERT_TRUE(recorder.WaitFor([&] { return !recorder.blocks.empty(); })) << "the strip was never read";
    EXPECT_EQ(recorder.Blocks().front(), block);

    XDestroyWindow(other, xwindow);
    XSync(other, False);
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.statuses.back() == RODARADUVID_STATUS_STANDBY; }));
    EXPECT_EQ(recorder.Statuses(),
              (std::vector<int>{RODARADUVID_STATUS_SEARCHING, RODARADUVID_STATUS_CAPTURING, RODARADUVID_STATUS_STANDBY}));
}

// Under Xvfb: the user moves the pointer over another X client's window and presses the
// left button there (XTest); the moves and the button are reported in frame coordinates.
TEST_F(WindowWatchUnderXvfb, ThePointerOverAWindowOfAnotherXClientIsReported) {
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(other, &event, &error, &major, &minor)) << "Xvfb without XTEST";
    const auto move = [&](int x, int y) {
        XTestFakeMotionEvent(other, DefaultScreen(other), x, y, CurrentTime);
        XSync(other, False);
    };
    const auto button = [&](bool down) {
        XTestFakeButtonEvent(other, 1, down ? True : False, CurrentTime);
        XSync(other, False);
    };
    move(10, 10);  // off the window from the start

    const ::Window xwindow = ShowFrameInAnotherClient(other, testing_support::EncodedFrame(
                                                                 testing_support::RandomBlock(m_random), m_random));
    ASSERT_NE(xwindow, 0u);
    DecodeRecorder recorder;
    ASSERT_EQ(RodaraduvidStart(platform::ForeignXWindowHandle(xwindow), &recorder), RODARADUVID_OK);
    ASSERT_TRUE(recorder.WaitFor([&] { return !recorder.blocks.empty(); })) << "the strip was never read";

    move(90 + 100, 90 + 50);
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.pointers.size() >= 1; }));
    button(true);
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.pointers.size() >= 2; }));
    move(90 + 10, 90 + 200);
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.pointers.size() >= 3; }));
    button(false);
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.pointers.size() >= 4; }));
    move(600, 400);  // off the window: nothing
    const std::size_t read = recorder.Blocks().size();
    ASSERT_TRUE(recorder.WaitFor([&] { return recorder.blocks.size() >= read + 3; }));
    RodaraduvidStop();
    EXPECT_EQ(Reported(recorder), (Reports{{100, 50, 0}, {100, 50, 0x100}, {10, 200, 0x100}, {10, 200, 0}}));

    XDestroyWindow(other, xwindow);
}

}  // namespace
