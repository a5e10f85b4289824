// The X11 display under Xvfb against other X clients of the test's own: per-pixel alpha
// with and without a compositor, typed text, the CLIPBOARD selection and cursors.
// Skipped where Xvfb is not installed.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/LastError.h"
#include "platform/user/tests/VisibleWindow.h"
#include "platform/user/tests/WindowManagerSession.h"
#include "platform/user/tests/Xvfb.h"
#include "testing/TempDir.h"
#include "testing/Tool.h"

// Xlib last: its macros clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include "platform/user/X11Keyboard.h"

using namespace testing_support;

namespace {

// The mapped top-level X windows that show something.
std::vector<::Window> ShownWindows(::Display* display) {
    // Stays empty when the tree can't be read, so callers see a failed query and a screen without
    // windows alike.
    std::vector<::Window> shown;
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    // Lists direct children of the root, which are the top-level windows; windows nested deeper
    // are not looked at.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return shown;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        // IsViewable asks that the window and its ancestors are mapped. An InputOnly window can be
        // mapped too but has no picture, so it is left out.
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
            attributes.c_class == InputOutput)
            shown.push_back(children[i]);
    }
    // Xlib allocates the list and leaves the pointer null when the root has no children.
    if (children != nullptr) XFree(children);
    return shown;
}

// Waits for an event on a test client's connection while this thread's messages run
// (the display under test is served by them).
bool PumpUntilEvent(::Display* display, const std::function<bool(const XEvent&)>& wanted, XEvent& event) {
    // Lives outside the condition because PumpUntil runs that repeatedly. Once the event is found
    // nothing more is read, so the caller's event is not overwritten by a later one.
    bool found = false;
    return PumpUntil([&] {
        // XPending does not block, while XNextEvent on an empty queue would stop this thread, and
        // with it the display that has to produce the event. Events that are not wanted are taken
        // off the queue and lost.
        while (!found && XPending(display) > 0) {
            XNextEvent(display, &event);
            found = wanted(event);
        }
        return found;
    });
}

// Gives each test a server of its own with two connections to it: the platform display under test,
// and `client`, which sees the results as another program would. The display is served by this
// thread's messages, so a wait for its effects has to pump them.
class X11Test : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip or a failed assertion here leaves out the test body, but TearDown still runs;
        // that is why `client` starts as null and is checked there.
        if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): the X11 display is not tested";
        m_server = std::make_unique<Xvfb>();
        ASSERT_FALSE(m_server->Name().empty()) << "Xvfb did not start";
        auto display = platform::MakeX11Display(m_server->Name().c_str());
        ASSERT_TRUE(display) << "no connection to " << m_server->Name();
        platform::SelectDisplay(std::move(display));
        // A separate connection has no ordering with the display's own, so tests use XSync to make
        // the server take a request before the other side acts on it.
        client = XOpenDisplay(m_server->Name().c_str());
        ASSERT_NE(client, nullptr);
    }
    void TearDown() override {
        if (client != nullptr) XCloseDisplay(client);
        platform::SelectDisplay(platform::MakeHeadlessDisplay(320, 240));  // before the server ends
    }

    // The one X window the display shows, once it shows.
    ::Window ShownWindow() {
        ::Window shown = 0;
        // Waits for exactly one window: none, or two at once, keeps it waiting. After a time-out
        // the result is 0, which the tests check before using it.
        PumpUntil([&] {
            auto windows = ShownWindows(client);
            if (windows.size() == 1) shown = windows[0];
            return shown != 0;
        });
        return shown;
    }

    // A 30 x 10 layered window at (40, 40) of three columns: opaque green,
    // half-transparent blue (premultiplied) and fully transparent.
    static void ShowPerPixelWindow(HWND layered) {
        BITMAPINFO info{};
        // The negative height makes the rows run from the top down, so row y starts at pixel y *
        // 30. At 32 bits a pixel the rows need no padding.
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), 30, -10, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        HDC memory = CreateCompatibleDC(nullptr);
        // The bitmap owns the memory behind `bits`; it can be written to until DeleteObject.
        HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(memory, bitmap);
        auto* pixels = static_cast<std::uint32_t*>(bits);
        // Pixels are 0xAARRGGBB with the colours already multiplied by alpha: full blue 0xFF at
        // alpha 0x80 becomes 0x80, hence 0x80000080. Columns 0 to 9 are green, 10 to 19 blue and
        // 20 to 29 clear.
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 30; ++x) pixels[y * 30 + x] = x < 10 ? 0xFF00FF00u : x < 20 ? 0x80000080u : 0u;
        POINT at{40, 40};
        SIZE size{30, 10};
        POINT from{0, 0};
        // The constant alpha of 255 changes nothing, so the alpha of each pixel alone decides.
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        // This also moves and resizes the window, which the tests create as 10 x 10 at the origin.
        // The check is not a fatal one, so the clean-up below runs even if the call fails.
        EXPECT_TRUE(UpdateLayeredWindow(layered, nullptr, &at, &size, memory, &from, 0, &blend, ULW_ALPHA));
        // A bitmap can't be deleted while it is selected into a device context, so the old one
        // goes back first.
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ShowWindow(layered, SW_SHOW);
    }

    ::Display* client = nullptr;

private:
    // Destroyed with the fixture object, which is after TearDown has closed both connections.
    std::unique_ptr<Xvfb> m_server;
};

TEST_F(X11Test, PerPixelAlphaWithoutCompositorIsShapedToVisiblePixels) {
    // A compositing manager for screen 0 announces itself by owning this selection. No owner means
    // no compositor, which is what this test depends on.
    ASSERT_EQ(XGetSelectionOwner(client, XInternAtom(client, "_NET_WM_CM_S0", False)), static_cast<::Window>(None));
    VisibleWindow layered(WS_EX_LAYERED, WS_POPUP, RECT{0, 0, 10, 10});
    ShowPerPixelWindow(layered);
    const ::Window shown = ShownWindow();
    ASSERT_NE(shown, 0u);
    XWindowAttributes attributes{};
    XGetWindowAttributes(client, shown, &attributes);
    // With nobody to blend it, the window is expected to have the screen's own depth and no alpha
    // channel.
    EXPECT_EQ(attributes.depth, DefaultDepth(client, DefaultScreen(client)));

    std::shared_ptr<platform::Surface> screen;
    // The window may be mapped before its pixels arrive, so the screenshot is repeated until they
    // do. The window is at (40, 40), so screen point (45, 45) is its pixel (5, 5) in the green
    // columns; 55 and 65 below fall into the blue and the clear ones.
    ASSERT_TRUE(PumpUntil([&] {
        screen = platform::Display().Screenshot();
        return screen && screen->Get(45, 45) == 0xFF00FF00u;
    })) << "the window never showed";
    // The mask drops the alpha byte and compares the colour alone.
    EXPECT_EQ(screen->Get(55, 45) & 0xFFFFFFu, 0x000080u);  // shown, without blending
    EXPECT_EQ(screen->Get(65, 45), 0xFF000000u);            // alpha 0: the root shows
}

TEST_F(X11Test, PerPixelAlphaUnderCompositorUsesArgbVisual) {
    XVisualInfo argb{};
    if (XMatchVisualInfo(client, DefaultScreen(client), 32, TrueColor, &argb) == 0)
        GTEST_SKIP() << "this X server has no 32-bit visual";
    // Stand in for a compositor: own its selection.
    const ::Window compositor = XCreateSimpleWindow(client, DefaultRootWindow(client), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(client, XInternAtom(client, "_NET_WM_CM_S0", False), compositor, CurrentTime);
    // The server must know the owner before the window below is created and shown, because the two
    // connections are not ordered against each other.
    XSync(client, False);

    VisibleWindow layered(WS_EX_LAYERED, WS_POPUP, RECT{0, 0, 10, 10});
    ShowPerPixelWindow(layered);
    const ::Window shown = ShownWindow();
    ASSERT_NE(shown, 0u);
    XWindowAttributes attributes{};
    XGetWindowAttributes(client, shown, &attributes);
    // A depth of 32 leaves eight bits for alpha beside the 24 of colour.
    EXPECT_EQ(attributes.depth, 32);

    // The premultiplied pixels arrive as they are, alpha included.
    std::uint32_t green = 0;
    std::uint32_t half = 0;
    // Starts at 1 so that the check for 0 below can't pass on a value that was never read.
    std::uint32_t clear = 1;
    ASSERT_TRUE(PumpUntil([&] {
        // Coordinates are relative to the window here. A null image counts as not ready and is
        // tried again.
        XImage* image = XGetImage(client, shown, 0, 0, 30, 10, AllPlanes, ZPixmap);
        if (image == nullptr) return false;
        green = static_cast<std::uint32_t>(XGetPixel(image, 5, 5));
        half = static_cast<std::uint32_t>(XGetPixel(image, 15, 5));
        clear = static_cast<std::uint32_t>(XGetPixel(image, 25, 5));
        XDestroyImage(image);
        // Waiting for green is enough for all three, as they come from the same image.
        return green == 0xFF00FF00u;
    })) << "pixels never arrived: " << std::hex << green;
    EXPECT_EQ(half, 0x80000080u);
    EXPECT_EQ(clear, 0u);

    // The bounding shape is whole (the compositor blends); input falls through alpha 0.
    int count = 0;
    int ordering = 0;
    XRectangle* rects = XShapeGetRectangles(client, shown, ShapeBounding, &count, &ordering);
    // Must stop the test on a mismatch, since the first rectangle is read next.
    ASSERT_EQ(count, 1);
    EXPECT_EQ(rects[0].width, 30);
    XFree(rects);
    rects = XShapeGetRectangles(client, shown, ShapeInput, &count, &ordering);
    int inputWidth = 0;
    // The right edge of the rectangles taken together, however the server splits the region: one
    // of 20 columns, or two of 10 side by side, both give 20. The ten clear columns at the right
    // must not be part of it.
    for (int i = 0; i < count; ++i) inputWidth = std::max(inputWidth, rects[i].x + rects[i].width);
    if (rects != nullptr) XFree(rects);
    EXPECT_EQ(inputWidth, 20);
}

TEST_F(X11Test, TypedTextArrivesAsCharactersWithVirtualKeys) {
    std::vector<WPARAM> downs;
    std::u16string typed;
    std::size_t ups = 0;
    std::vector<std::pair<UINT, WPARAM>> system;  // WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSCHAR
    VisibleWindow window(0, WS_POPUP, RECT{20, 20, 120, 120},
                         SolidPainter(RGB(0, 0, 255), [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
                             if (message == WM_KEYDOWN) downs.push_back(wParam);
                             if (message == WM_CHAR) typed.push_back(static_cast<char16_t>(wParam));
                             // The release is the last message of a key, so this count tells the
                             // typing loop below that a key has been fully read.
                             if (message == WM_KEYUP) ++ups;
                             if (message == WM_SYSKEYDOWN || message == WM_SYSKEYUP || message == WM_SYSCHAR)
                                 system.emplace_back(message, wParam);
                             // Messages are recorded and still passed on, so the window behaves as
                             // it would without the recording.
                             return DefWindowProcW(hwnd, message, wParam, lParam);
                         }));
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    const ::Window shown = ShownWindow();
    ASSERT_NE(shown, 0u);
    // The server sends faked keys to the window that has the focus, so typing before this point
    // would lose them.
    ASSERT_TRUE(PumpUntil([&] {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(client, &focus, &revert);
        return focus == shown;
    })) << "the active window never got the keyboard";

    // Each key is typed on a spare key code mapped to its symbol, as typing tools do; the
    // next mapping waits until the key has been read.
    int low = 0;
    int high = 0;
    XDisplayKeycodes(client, &low, &high);
    // A symbol outside the older sets is 0x01000000 plus its code point: 0x1F600 gives 0x0101F600.
    const KeySym symbols[] = {XK_a, XK_eacute, 0x0101F600 /* U+1F600 */, XK_Return};
    for (KeySym symbol : symbols) {
        // The same symbol without and with Shift, so the shift state can't change what is typed.
        KeySym both[2] = {symbol, symbol};
        XChangeKeyboardMapping(client, high - 1, 2, both, 1);
        // Makes sure the server has the new mapping before the key is pressed.
        XSync(client, False);
        const std::size_t before = ups;
        XTestFakeKeyEvent(client, static_cast<unsigned>(high - 1), True, CurrentTime);
        XTestFakeKeyEvent(client, static_cast<unsigned>(high - 1), False, CurrentTime);
        XSync(client, False);
        // Mapping the next symbol before this key was read could turn it into that next symbol,
        // since all of them share one key code.
        ASSERT_TRUE(PumpUntil([&] { return ups > before; })) << "key " << std::hex << symbol << " never came";
    }
    // One unit each for a and é, two for the emoji and one for the carriage return make five.
    const std::u16string expected = u"a\u00E9\U0001F600\r";
    ASSERT_TRUE(PumpUntil([&] { return typed.size() >= expected.size(); }));
    EXPECT_EQ(typed, expected);
    EXPECT_EQ(typed.size(), 5u);  // the emoji as a surrogate pair
    // The letter a comes with the virtual key 'A'. The two symbols without a virtual key of their
    // own come as VK_PACKET, and the emoji has one key-down although it gives two characters.
    EXPECT_EQ(downs, (std::vector<WPARAM>{'A', VK_PACKET, VK_PACKET, VK_RETURN}));

    // With Alt held, keys and characters are the system's.
    const KeyCode alt = XKeysymToKeycode(client, XK_Alt_L);
    // Zero means that no key carries the symbol, and then Alt could not be pressed.
    ASSERT_NE(alt, 0);
    KeySym x[2] = {XK_x, XK_x};
    XChangeKeyboardMapping(client, high - 1, 2, x, 1);
    XSync(client, False);
    XTestFakeKeyEvent(client, alt, True, CurrentTime);
    XTestFakeKeyEvent(client, static_cast<unsigned>(high - 1), True, CurrentTime);
    XTestFakeKeyEvent(client, static_cast<unsigned>(high - 1), False, CurrentTime);
    // Alt goes up last, so the release of x still happens with Alt held and is expected as
    // WM_SYSKEYUP.
    XTestFakeKeyEvent(client, alt, False, CurrentTime);
    XSync(client, False);
    const std::vector<std::pair<UINT, WPARAM>> expectedSystem = {
        {WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, 'X'}, {WM_SYSCHAR, 'x'}, {WM_SYSKEYUP, 'X'}, {WM_SYSKEYUP, VK_MENU}};
    ASSERT_TRUE(PumpUntil([&] { return system.size() >= expectedSystem.size(); }));
    // The comparison covers the order too: the character comes between the press and the release
    // of its key.
    EXPECT_EQ(system, expectedSystem);
    EXPECT_EQ(typed.size(), 5u);  // nothing more as WM_CHAR
}

TEST_F(X11Test, KeysTypeTheSameTextWithAndWithoutInputMethod) {
    // Both rounds type the same symbols and share one set of expectations, so any difference
    // between the two ways shows up as a failure in one round.
    for (const bool inputMethod : {true, false}) {
        SCOPED_TRACE(inputMethod ? "input method" : "no input method");
        ::Display* display = XOpenDisplay(DisplayString(client));
        ASSERT_NE(display, nullptr);
        {
            // The inner block ends the keyboard before XCloseDisplay, so its destructor still has
            // an open connection.
            platform::X11Keyboard keyboard(display, inputMethod);
            EXPECT_EQ(keyboard.HasInputMethod(), inputMethod);
            const ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 50, 0, 0, 0);
            // The structure events are asked for because the loop below waits for MapNotify.
            keyboard.Attach(window, KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask);
            XMapWindow(display, window);
            XEvent event;
            // The X server refuses the focus to a window that is not viewable, so the mapping has
            // to be complete first.
            do XNextEvent(display, &event);
            while (event.type != MapNotify);
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
            // The keyboard is told of the focus directly, as the loop below passes over focus
            // events.
            keyboard.Focused(window);

            int low = 0;
            int high = 0;
            XDisplayKeycodes(display, &low, &high);
            std::vector<platform::KeyInput> input;
            const KeySym symbols[] = {XK_b, XK_eacute, 0x0101F600, XK_BackSpace};
            for (KeySym symbol : symbols) {
                KeySym both[2] = {symbol, symbol};
                XChangeKeyboardMapping(display, high - 1, 2, both, 1);
                XSync(display, False);
                XTestFakeKeyEvent(display, static_cast<unsigned>(high - 1), True, CurrentTime);
                XTestFakeKeyEvent(display, static_cast<unsigned>(high - 1), False, CurrentTime);
                XSync(display, False);
                do {
                    XNextEvent(display, &event);
                    // Xlib keeps a copy of the key mapping. Without this refresh the key would be
                    // looked up with the symbol of the previous round of the loop.
                    if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
                    // An event the filter takes belongs to the input method and is not translated.
                    // The loop still ends at the release, filtered or not.
                    if ((event.type == KeyPress || event.type == KeyRelease) && !keyboard.Filter(event))
                        for (const auto& key : keyboard.Translate(event.xkey)) input.push_back(key);
                } while (event.type != KeyRelease);
            }
            std::u16string typed;
            std::vector<WPARAM> downs;
            std::vector<WPARAM> ups;
            for (const auto& key : input) {
                if (key.message == WM_CHAR) typed.push_back(static_cast<char16_t>(key.key));
                if (key.message == WM_KEYDOWN) downs.push_back(key.key);
                if (key.message == WM_KEYUP) ups.push_back(key.key);
                // Bits 16 to 23 of the message data hold the scan code. X key codes start at 8, so
                // with a highest code of 255 the key is 254 and its scan code 246.
                EXPECT_EQ((key.data >> 16) & 0xFF, static_cast<LPARAM>(high - 1 - 8));  // the scan code
            }
            EXPECT_EQ(typed, u"b\u00E9\U0001F600\b");
            EXPECT_EQ(downs, (std::vector<WPARAM>{'B', VK_PACKET, VK_PACKET, VK_BACK}));
            // Every key-down has its key-up in the same order, the VK_PACKET ones included.
            EXPECT_EQ(ups, downs);
        }
        XCloseDisplay(display);
    }
}

// A client of the test's own that holds the CLIPBOARD with its text, served on a thread:
// at once, in parts of `part` bytes (the incremental transfer), or never.
class SelectionOwner {
public:
    // Whole puts the text in one property, InParts announces a transfer and sends it piece by
    // piece, and Never counts the request but sends no reply, as a hung program would.
    enum class Answer { Whole, InParts, Never };

    // `part` matters for InParts alone. Left at 0 there, the first part would already be the empty
    // one that ends the transfer.
    SelectionOwner(const std::string& server, std::string text, Answer answer, std::size_t part = 0)
        : m_text(std::move(text)), m_part(part) {
        m_display = XOpenDisplay(server.c_str());
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(m_display, XInternAtom(m_display, "CLIPBOARD", False), m_window, CurrentTime);
        // The server has the new owner by the time the constructor returns, so a test can read the
        // clipboard at once.
        XSync(m_display, False);
        // Started last: from here until the join the thread alone uses the connection, so the Xlib
        // calls need no lock.
        m_thread = std::thread([this, answer] { Serve(answer); });
    }
    ~SelectionOwner() {
        m_stop = true;
        // The join has to come before the connection is closed, because the thread uses it until
        // it sees the flag.
        if (m_thread.joinable()) m_thread.join();
        XCloseDisplay(m_display);
    }

    // The conversion requests it has received.
    int Requests() const { return m_requests; }

private:
    void Serve(Answer answer) {
        const bool inParts = answer == Answer::InParts;
        const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        const Atom incr = XInternAtom(m_display, "INCR", False);
        ::Window sending = 0;  // the requestor of a transfer in parts
        Atom sendingProperty = 0;
        std::size_t sent = 0;
        while (!m_stop) {
            // Events that Xlib has already read into its queue no longer make the socket readable,
            // so the queue is checked before sleeping in poll.
            if (XPending(m_display) == 0) {
                pollfd ready{ConnectionNumber(m_display), POLLIN, 0};
                // The 20 ms limit lets the loop notice m_stop when no event comes.
                poll(&ready, 1, 20);
                continue;
            }
            XEvent event;
            XNextEvent(m_display, &event);
            // By deleting the property the requestor says that it has taken the part. Other
            // property changes, such as those made by the writes below, are ignored.
            if (event.type == PropertyNotify && event.xproperty.window == sending &&
                event.xproperty.atom == sendingProperty && event.xproperty.state == PropertyDelete) {
                // The requestor took the last part: the next one (an empty one ends it).
                const std::size_t length = std::min(m_part, m_text.size() - sent);
                // With parts of 65536, a text of 300000 bytes goes as four full parts, one of
                // 37856 and then an empty one.
                XChangeProperty(m_display, sending, sendingProperty, utf8, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(m_text.data() + sent),
                                static_cast<int>(length));
                XFlush(m_display);
                sent += length;
                // The empty part was the end, so later deletions by that window no longer match.
                if (length == 0) sending = 0;
                continue;
            }
            if (event.type != SelectionRequest) continue;
            ++m_requests;
            if (answer == Answer::Never) continue;
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            // None refuses the request. It stays so for every target but UTF8_STRING, TARGETS
            // included, so a reader gets no list of formats from this owner.
            reply.xselection.property = None;
            if (request.target == utf8 && inParts) {
                // Must come before the reply: the requestor may delete the property as soon as it
                // hears of it, and a deletion that goes unseen would stall the transfer.
                XSelectInput(m_display, request.requestor, PropertyChangeMask);
                // Xlib takes data of format 32 as an array of long, even where a long has 64 bits.
                const long size = static_cast<long>(m_text.size());
                XChangeProperty(m_display, request.requestor, request.property, incr, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&size), 1);
                sending = request.requestor;
                sendingProperty = request.property;
                sent = 0;
                reply.xselection.property = request.property;
            } else if (request.target == utf8) {
                XChangeProperty(m_display, request.requestor, request.property, utf8, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(m_text.data()), static_cast<int>(m_text.size()));
                reply.xselection.property = request.property;
            }
            // Without an event mask the event goes to the client that created the requestor
            // window.
            XSendEvent(m_display, request.requestor, False, NoEventMask, &reply);
            XFlush(m_display);
        }
    }

    std::string m_text;
    std::size_t m_part;
    ::Display* m_display = nullptr;
    ::Window m_window = 0;
    std::atomic<bool> m_stop{false};
    // Counted on the serving thread and read by the test's own, hence atomic. It counts requests
    // for any target, refused ones too.
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

std::wstring ClipboardText() {
    std::wstring text;
    // The two bracketed texts tell a clipboard that would not open from one that gave no text, so
    // a failed comparison shows which it was.
    if (!OpenClipboard(nullptr)) return L"(not opened)";
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (data != nullptr) {
        // Copied while the clipboard is open, because the block belongs to the clipboard and not
        // to the caller.
        text = static_cast<const wchar_t*>(GlobalLock(data));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return data != nullptr ? text : L"(none)";
}

TEST_F(X11Test, ClipboardTextRoundTripsBetweenTwoClients) {
    // Setting data needs an owner window, and a clipboard owned by this window lets the loss be
    // seen later, when GetClipboardOwner turns null.
    TestWindow owner;
    // This process's text, read by another client.
    const std::wstring ours = L"Grüße \U0001F600";
    ASSERT_TRUE(OpenClipboard(owner));
    ASSERT_TRUE(EmptyClipboard());
    // One more character than the text has, for the terminating null.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (ours.size() + 1) * sizeof(wchar_t));
    std::memcpy(GlobalLock(block), ours.c_str(), (ours.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(block);
    // From here the block belongs to the clipboard; the test keeps the handle just to see later
    // that it is gone.
    ASSERT_NE(SetClipboardData(CF_UNICODETEXT, block), nullptr);
    ASSERT_TRUE(CloseClipboard());

    const Atom clipboard = XInternAtom(client, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(client, "UTF8_STRING", False);
    const Atom targets = XInternAtom(client, "TARGETS", False);
    const Atom property = XInternAtom(client, "TEST_CLIPBOARD", False);
    const ::Window reader = XCreateSimpleWindow(client, DefaultRootWindow(client), 0, 0, 1, 1, 0, 0, 0);
    // Asks for one target and pumps messages while waiting, since this same thread has to serve
    // the request. Byte data goes to `bytes` and 32-bit items to `atoms`; the result is false on a
    // time-out or a refusal.
    const auto convert = [&](Atom target, Atom* type, std::string* bytes, std::vector<Atom>* atoms) {
        XConvertSelection(client, clipboard, target, property, reader, CurrentTime);
        XFlush(client);
        XEvent event;
        if (!PumpUntilEvent(client, [&](const XEvent& e) { return e.type == SelectionNotify; }, event)) return false;
        if (event.xselection.property == None) return false;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // The length is counted in units of four bytes, so up to 4 MiB are read. True deletes the
        // property once it is read to its end, so the next conversion starts without it.
        XGetWindowProperty(client, reader, property, 0, 1 << 20, True, AnyPropertyType, type, &format, &count, &after,
                           &data);
        if (format == 8) bytes->assign(reinterpret_cast<char*>(data), count);
        // Xlib returns items of format 32 as longs, which is the size of an Atom, so they are
        // indexed as such.
        if (format == 32)
            for (unsigned long i = 0; i < count; ++i) atoms->push_back(reinterpret_cast<Atom*>(data)[i]);
        if (data != nullptr) XFree(data);
        return true;
    };
    Atom type = 0;
    std::string bytes;
    std::vector<Atom> offered;
    ASSERT_TRUE(convert(targets, &type, &bytes, &offered));
    EXPECT_NE(std::find(offered.begin(), offered.end(), utf8), offered.end());
    ASSERT_TRUE(convert(utf8, &type, &bytes, &offered));
    EXPECT_EQ(type, utf8);
    // The literal is split before the e because a hex escape takes in every hex digit that follows
    // it, and \x9Fe would be one number.
    EXPECT_EQ(bytes, "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80");

    // Another client takes the clipboard: this process drops its text and reads theirs.
    {
        SelectionOwner other(DisplayString(client), "from the other client \xE2\x9C\x93",
                             SelectionOwner::Answer::Whole);
        ASSERT_TRUE(PumpUntil([&] { return GetClipboardOwner() == nullptr; })) << "the loss was never noticed";
        // A size of 0 means the handle is no longer valid: the block was freed when the clipboard
        // was lost.
        EXPECT_EQ(GlobalSize(block), 0u);
        EXPECT_EQ(ClipboardText(), L"from the other client \u2713");
        // The owner supplies UTF8_STRING alone, so CF_TEXT has to be offered as a conversion of
        // it.
        EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    }
    // An owner that never answers costs a time-out, not a hang.
    SelectionOwner silent(DisplayString(client), "never sent", SelectionOwner::Answer::Never);
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(ClipboardText(), L"(none)");
    EXPECT_LT(GetTickCount64() - start, 20000u);
}

// An owner that never answers is asked once per opening of the clipboard: every later
// call in the same opening fails at once.
TEST_F(X11Test, ASilentClipboardOwnerIsAskedOncePerOpening) {
    SelectionOwner silent(DisplayString(client), "never sent", SelectionOwner::Answer::Never);
    ASSERT_TRUE(OpenClipboard(nullptr));
    // The first call of the opening is the one that waits; the three after it have to fail without
    // a new request.
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    ASSERT_TRUE(CloseClipboard());
    // The next opening asks again; its request comes after every one of the first.
    EXPECT_EQ(ClipboardText(), L"(none)");
    ASSERT_TRUE(PumpUntil([&] { return silent.Requests() >= 2; }));
    // One request for the four calls of the first opening and one for the second. Asking again in
    // each call would give a higher count.
    EXPECT_EQ(silent.Requests(), 2);
}

// A real owner (xclip) that is stopped: the calls of one opening fail, and once it runs
// again its text is read.
TEST_F(X11Test, AStoppedXclipCostsOneWaitAndIsReadOnceItRuns) {
    if (!HaveProgram("xclip")) GTEST_SKIP() << "xclip is not installed (scripts/setup installs it)";
    TempDir dir;
    WriteFile(dir.Path() / "text", "from xclip \xC3\xA9");
    // xclip finds its server through this variable, so it has to be set before the program starts.
    setenv("DISPLAY", DisplayString(client), 1);
    // With -quiet xclip stays in the foreground, so the process started here is the one that holds
    // the selection and that the signals below must reach.
    BackgroundProgram xclip({"xclip", "-quiet", "-selection", "clipboard", "-i", (dir.Path() / "text").string()});
    ASSERT_TRUE(xclip.Started());
    const Atom clipboard = XInternAtom(client, "CLIPBOARD", False);
    // Stopped any earlier, xclip might not own the selection yet, and the calls below would fail
    // for want of an owner.
    ASSERT_TRUE(PumpUntil([&] { return XGetSelectionOwner(client, clipboard) != None; }, 30000));
    // A stopped process keeps its connection open, so it remains the owner but answers nothing.
    kill(xclip.Pid(), SIGSTOP);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    ASSERT_TRUE(CloseClipboard());
    // Requests sent while xclip was stopped are still waiting for it, so late answers may arrive
    // beside the one the new opening asks for.
    kill(xclip.Pid(), SIGCONT);
    EXPECT_EQ(ClipboardText(), L"from xclip \u00e9");
}

TEST_F(X11Test, LargeClipboardTextIsReadInParts) {
    std::string text;
    // The numbered lines make a part that is lost, repeated or out of place change the text, and
    // the two-byte é can be cut by the end of a part.
    for (int i = 0; text.size() < 300000; ++i) text += "line " + std::to_string(i) + " \xC3\xA9\n";
    SelectionOwner other(DisplayString(client), text, SelectionOwner::Answer::InParts, 65536);
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(CF_TEXT);
    ASSERT_NE(data, nullptr);
    const auto* read = static_cast<const char*>(GlobalLock(data));
    // Reads up to the first null, so the parts must have been joined and terminated.
    EXPECT_EQ(std::string(read), text);
    GlobalUnlock(data);
    CloseClipboard();
}

TEST_F(X11Test, AClickIsHandledInOrderWhileItsHandlingRunsTheMessageSources) {
    // Like an edit, the window holds the mouse from the press to the release. While the
    // press is handled, the window's answer to the hit test waits for messages, which runs
    // this thread's message sources again (as a thread waiting for a sent message does);
    // the release, read from the connection with the press, must still come after it.
    std::vector<UINT> clicks;
    bool nested = false;
    VisibleWindow window(0, WS_POPUP, RECT{20, 20, 120, 120},
                         SolidPainter(RGB(0, 0, 255), [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
                             if (message == WM_NCHITTEST && nested) {
                                 // Cleared before the wait, because the wait can bring another hit
                                 // test and that one must not wait again.
                                 nested = false;
                                 // No handles are given, so it ends when a message arrives or
                                 // after 100 ms.
                                 MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
                             }
                             if (message == WM_LBUTTONDOWN) {
                                 clicks.push_back(message);
                                 SetCapture(hwnd);
                             }
                             if (message == WM_LBUTTONUP) {
                                 clicks.push_back(message);
                                 if (GetCapture() == hwnd) ReleaseCapture();
                             }
                             return DefWindowProcW(hwnd, message, wParam, lParam);
                         }));
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    ASSERT_NE(ShownWindow(), 0u);
    XTestFakeMotionEvent(client, DefaultScreen(client), 60, 60, CurrentTime);
    XSync(client, False);
    // The arrow shows that the move has been handled, so its hit test can't use up the flag that
    // is meant for the press.
    ASSERT_TRUE(PumpUntil([&] { return GetCursor() == LoadCursorW(nullptr, IDC_ARROW); }));

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        clicks.clear();
        nested = true;
        XTestFakeButtonEvent(client, 1, True, CurrentTime);
        // Sent right after the press with no messages run between them, so both can be read from
        // the connection together.
        XTestFakeButtonEvent(client, 1, False, CurrentTime);
        XSync(client, False);
        ASSERT_TRUE(PumpUntil([&] { return clicks.size() >= 2; })) << "the click never came";
        EXPECT_EQ(clicks, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
        // Had the release been handled first, the press would have captured the mouse afterwards
        // with nothing left to let it go.
        EXPECT_EQ(GetCapture(), nullptr) << "the window kept the mouse after the click";
    }
}

TEST_F(X11Test, CursorShapesChangeOnTheWindow) {
    int eventBase = 0;
    int errorBase = 0;
    if (!XFixesQueryExtension(client, &eventBase, &errorBase)) GTEST_SKIP() << "no XFixes on this server";
    VisibleWindow window(0, WS_POPUP, RECT{20, 20, 120, 120}, SolidPainter(RGB(0, 0, 255)));
    ShowWindow(window, SW_SHOW);
    ASSERT_NE(ShownWindow(), 0u);
    // The server reports the cursor it is showing at the moment, so the pointer has to be over the
    // window for the window's cursor to be the one read.
    XTestFakeMotionEvent(client, DefaultScreen(client), 60, 60, CurrentTime);
    XSync(client, False);
    // The window's default answer to the move comes first.
    ASSERT_TRUE(PumpUntil([&] { return GetCursor() == LoadCursorW(nullptr, IDC_ARROW); }));

    // The cursor's picture, as the server shows it.
    const auto picture = [&] {
        XSync(client, False);
        std::vector<unsigned long> pixels;
        XFixesCursorImage* image = XFixesGetCursorImage(client);
        // The empty result stands for no picture, and the wait below tries again on it.
        if (image == nullptr) return pixels;
        pixels.assign(image->pixels, image->pixels + image->width * image->height);
        // The width tells apart pictures with the same run of pixels: 2 x 8 and 4 x 4 both have
        // 16.
        pixels.push_back(image->width);
        XFree(image);
        return pixels;
    };
    std::vector<std::vector<unsigned long>> seen;
    for (LPCWSTR id : {IDC_ARROW, IDC_HAND, IDC_IBEAM, IDC_SIZEWE, IDC_SIZENS, IDC_WAIT, IDC_CROSS, IDC_NO}) {
        HCURSOR cursor = LoadCursorW(nullptr, id);
        ASSERT_NE(cursor, nullptr);
        SetCursor(cursor);
        // The call takes effect at once for this process; the picture on the server follows later
        // and is waited for.
        EXPECT_EQ(GetCursor(), cursor);
        std::vector<unsigned long> now;
        // Another shape than every one before.
        ASSERT_TRUE(PumpUntil([&] {
            now = picture();
            // The picture of the previous cursor is already in `seen`, so reading too early just
            // repeats the wait. Two cursors that share a picture would make it time out.
            return !now.empty() && std::find(seen.begin(), seen.end(), now) == seen.end();
        })) << "cursor " << reinterpret_cast<ULONG_PTR>(id) << " did not change the picture";
        seen.push_back(now);
    }
    // Cleared first, so the error checked below must come from the LoadCursorW call.
    SetLastError(0);
    // An id without a cursor must give null and an error, not some default shape.
    EXPECT_EQ(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(32600))), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

}  // namespace
