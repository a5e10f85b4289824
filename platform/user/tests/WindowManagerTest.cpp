// Our windows under a real window manager (openbox on Xvfb) beside real X clients
// (xmessage, wmctrl, xprop): managed, named, undecorated, stacked and focused the way
// another program's windows are. Skipped where Xvfb or openbox is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/user/CaptionBar.h"
#include "platform/user/Controls.h"
#include "platform/user/Icon.h"
#include "platform/user/tests/VisibleWindow.h"
#include "platform/user/tests/WindowManagerSession.h"
#include "testing/Tool.h"

#include <X11/extensions/XTest.h>

using namespace testing_support;

namespace {

std::string Hex(unsigned long window) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
}

class WindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"Xvfb", "openbox", "wmctrl", "xprop", "xmessage"})
            if (!HaveProgram(program)) GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
        session = std::make_unique<WindowManagerSession>();
        ASSERT_TRUE(session->Ready()) << "Xvfb with openbox did not start";
    }
    void TearDown() override { session.reset(); }

    std::unique_ptr<WindowManagerSession> session;
};

// Records the activation and focus messages a window receives.
struct ActivationLog {
    std::vector<UINT> messages;
    std::vector<WPARAM> params;
    bool Has(UINT message, WPARAM wParam) const {
        for (std::size_t i = 0; i < messages.size(); ++i)
            if (messages[i] == message && params[i] == wParam) return true;
        return false;
    }
    Handler Recorder(Handler next = {}) {
        return [this, next](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (message == WM_ACTIVATE || message == WM_ACTIVATEAPP || message == WM_KILLFOCUS ||
                message == WM_SETFOCUS || message == WM_CLOSE) {
                messages.push_back(message);
                params.push_back(message == WM_ACTIVATE ? LOWORD(wParam) : message == WM_ACTIVATEAPP ? wParam : 0);
            }
            if (next) return next(hwnd, message, wParam, lParam);
            return DefWindowProcW(hwnd, message, wParam, lParam);
        };
    }
};

TEST_F(WindowManagerTest, TopLevelWindowIsManagedWithNameClassPidAndNoDecorations) {
    ActivationLog log;
    VisibleWindow window(0, WS_POPUP, RECT{40, 30, 240, 130}, SolidPainter(RGB(0, 128, 255), log.Recorder()));
    SetWindowTextW(window, L"Déjà vu");
    ShowWindow(window, SW_SHOW);
    const ::Window managed = session->ManagedWindow(getpid(), "Déjà vu");
    ASSERT_NE(managed, 0u) << "our window never reached _NET_CLIENT_LIST";

    // What another program reads.
    const ToolRun xprop = RunTool({"xprop", "-id", Hex(managed)});
    ASSERT_EQ(xprop.status, 0) << xprop.err;
    EXPECT_NE(xprop.out.find("_NET_WM_NAME(UTF8_STRING) = \"Déjà vu\""), std::string::npos) << xprop.out;
    EXPECT_NE(xprop.out.find("WM_CLASS(STRING) = \"user_wm_tests\", \"Dezodu\""), std::string::npos)
        << xprop.out;
    EXPECT_NE(xprop.out.find("_NET_WM_PID(CARDINAL) = " + std::to_string(getpid())), std::string::npos) << xprop.out;
    EXPECT_NE(xprop.out.find("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_NORMAL"), std::string::npos)
        << xprop.out;
    EXPECT_NE(xprop.out.find("WM_DELETE_WINDOW"), std::string::npos) << xprop.out;

    // No decorations, at the asked place.
    ASSERT_TRUE(WindowManagerSession::WaitFor(
        [&] { return !session->Windows(managed, "_NET_FRAME_EXTENTS").empty(); }));
    EXPECT_EQ(session->Windows(managed, "_NET_FRAME_EXTENTS"), (std::vector<unsigned long>{0, 0, 0, 0}));
    int x = -1, y = -1;
    ::Window child = 0;
    ASSERT_TRUE(WindowManagerSession::WaitFor([&] {
        XTranslateCoordinates(session->client, managed, DefaultRootWindow(session->client), 0, 0, &x, &y, &child);
        return x == 40 && y == 30;
    })) << "at " << x << "," << y;

    // A new title reaches the window manager.
    SetWindowTextW(window, L"Renamed");
    EXPECT_TRUE(WindowManagerSession::WaitFor([&] { return session->Text(managed, "_NET_WM_NAME") == "Renamed"; }));

    // Closing from the window manager (as its close button or a taskbar would) is WM_CLOSE.
    const ToolRun close = RunTool({"wmctrl", "-i", "-c", Hex(managed)});
    ASSERT_EQ(close.status, 0) << close.err;
    EXPECT_TRUE(WindowManagerSession::WaitFor([&] { return !IsWindow(window); })) << "WM_CLOSE never arrived";
    EXPECT_TRUE(log.Has(WM_CLOSE, 0));
}

TEST_F(WindowManagerTest, OwnedWindowsAreTransientDialogsAndToolWindowsStayOffTheTaskbar) {
    VisibleWindow owner(0, WS_POPUP | WS_VISIBLE, RECT{10, 10, 210, 110}, SolidPainter(RGB(255, 0, 0)));
    SetWindowTextW(owner, L"owner");
    const ::Window ownerWindow = session->ManagedWindow(getpid(), "owner");
    ASSERT_NE(ownerWindow, 0u);
    VisibleWindow owned(0, WS_POPUP, RECT{50, 50, 150, 100}, SolidPainter(RGB(0, 255, 0)), owner);
    SetWindowTextW(owned, L"owned");
    ShowWindow(owned, SW_SHOW);
    VisibleWindow tool(WS_EX_TOOLWINDOW, WS_POPUP, RECT{300, 50, 400, 100}, SolidPainter(RGB(0, 0, 255)));
    SetWindowTextW(tool, L"tool");
    ShowWindow(tool, SW_SHOWNA);
    const ::Window ownedWindow = session->ManagedWindow(getpid(), "owned");
    const ::Window toolWindow = session->ManagedWindow(getpid(), "tool");
    ASSERT_NE(ownedWindow, 0u);
    ASSERT_NE(toolWindow, 0u);

    const auto atom = [&](const char* name) { return XInternAtom(session->client, name, False); };
    EXPECT_EQ(session->Windows(ownedWindow, "WM_TRANSIENT_FOR"), (std::vector<unsigned long>{ownerWindow}));
    EXPECT_EQ(session->Windows(ownedWindow, "_NET_WM_WINDOW_TYPE"),
              (std::vector<unsigned long>{atom("_NET_WM_WINDOW_TYPE_DIALOG")}));
    const auto toolState = session->Windows(toolWindow, "_NET_WM_STATE");
    EXPECT_NE(std::find(toolState.begin(), toolState.end(), atom("_NET_WM_STATE_SKIP_TASKBAR")), toolState.end());
    EXPECT_TRUE(session->Windows(ownerWindow, "WM_TRANSIENT_FOR").empty());
}

TEST_F(WindowManagerTest, AnotherProgramRaisedAndActivatedStaysAboveUsAndTakesTheFocus) {
    ActivationLog log;
    VisibleWindow window(0, WS_POPUP, RECT{0, 0, 300, 200}, SolidPainter(RGB(0, 128, 0), log.Recorder()));
    SetWindowTextW(window, L"ours");
    platform::RegisterControlClasses();
    HWND edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 10, 10, 200, 24, window, nullptr, nullptr,
                                nullptr);
    ASSERT_NE(edit, nullptr);
    // The edit box's own procedure, watched for WM_KILLFOCUS.
    static bool editLostFocus;
    static WNDPROC editProc;
    editLostFocus = false;
    editProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(edit, GWLP_WNDPROC));
    SetWindowLongPtrW(edit, GWLP_WNDPROC,
                      reinterpret_cast<LONG_PTR>(+[](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                          if (message == WM_KILLFOCUS) editLostFocus = true;
                          return CallWindowProcW(editProc, hwnd, message, wParam, lParam);
                      }));
    ShowWindow(window, SW_SHOW);
    SetFocus(edit);
    const ::Window ours = session->ManagedWindow(getpid(), "ours");
    ASSERT_NE(ours, 0u);
    ASSERT_TRUE(WindowManagerSession::WaitFor([&] { return session->ActiveWindow() == ours; }))
        << "our active window never got the window manager's focus";

    // Another program shows a window (the window manager may give it the focus at once)
    // and is activated.
    log.messages.clear();
    log.params.clear();
    BackgroundProgram other({"xmessage", "-geometry", "+20+20", "another program"});
    ASSERT_TRUE(other.Started());
    const ::Window theirs = session->ProgramWindow("xmessage");
    ASSERT_NE(theirs, 0u) << "xmessage never showed";
    const ToolRun activate = RunTool({"wmctrl", "-i", "-a", Hex(theirs)});
    ASSERT_EQ(activate.status, 0) << activate.err;

    // Above us, and the activation left us: the focus message reaches the edit box.
    EXPECT_TRUE(WindowManagerSession::WaitFor([&] {
        const auto stacking = session->Stacking();
        return !stacking.empty() && stacking.back() == theirs;
    })) << "the other program's window never went above ours";
    EXPECT_TRUE(WindowManagerSession::WaitFor([&] { return GetActiveWindow() == nullptr; }))
        << "we still believe we are active";
    EXPECT_TRUE(log.Has(WM_ACTIVATEAPP, FALSE));
    EXPECT_TRUE(log.Has(WM_ACTIVATE, WA_INACTIVE));
    EXPECT_TRUE(editLostFocus);
    EXPECT_EQ(GetFocus(), nullptr);

    // A change of ours that is no restacking leaves the other window above.
    SetWindowPos(window, nullptr, 5, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    int x = -1, y = -1;
    ::Window child = 0;
    ASSERT_TRUE(WindowManagerSession::WaitFor([&] {
        XTranslateCoordinates(session->client, ours, DefaultRootWindow(session->client), 0, 0, &x, &y, &child);
        return x == 5 && y == 5;
    }));
    EXPECT_EQ(session->Stacking().back(), theirs);

    // Activated again from outside: the activation and the focus come back.
    log.messages.clear();
    log.params.clear();
    const ToolRun back = RunTool({"wmctrl", "-i", "-a", Hex(ours)});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_TRUE(WindowManagerSession::WaitFor([&] { return GetActiveWindow() == window; }));
    EXPECT_TRUE(log.Has(WM_ACTIVATEAPP, TRUE));
    EXPECT_TRUE(log.Has(WM_ACTIVATE, WA_ACTIVE));
    EXPECT_TRUE(WindowManagerSession::WaitFor([&] { return session->Stacking().back() == ours; }));

    // Taken away once more, and taken back by the program itself.
    ASSERT_EQ(RunTool({"wmctrl", "-i", "-a", Hex(theirs)}).status, 0);
    ASSERT_TRUE(WindowManagerSession::WaitFor([&] { return GetActiveWindow() == nullptr; }));
    EXPECT_TRUE(SetForegroundWindow(window));
    EXPECT_TRUE(WindowManagerSession::WaitFor([&] { return session->ActiveWindow() == ours; }))
        << "the X focus never came back";
    EXPECT_EQ(GetActiveWindow(), window);
}

// The caption bars the display drew itself: override-redirect windows of this process that
// show, as the test's client sees the screen.
unsigned OwnCaptionBars(::Display* client) {
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    unsigned bars = 0;
    const Atom pid = XInternAtom(client, "_NET_WM_PID", False);
    if (XQueryTree(client, DefaultRootWindow(client), &root, &parent, &children, &count) == 0) return 0;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(client, children[i], &attributes) == 0 || !attributes.override_redirect ||
            attributes.map_state != IsViewable || attributes.height != platform::CaptionBar::kHeight)
            continue;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(client, children[i], pid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data != nullptr && items == 1 && *reinterpret_cast<const unsigned long*>(data) == static_cast<unsigned long>(getpid()))
            ++bars;
        if (data != nullptr) XFree(data);
    }
    if (children != nullptr) XFree(children);
    return bars;
}

// Two activations in a row before the X server's reports of them come back: the report
// of the first arrives after the second was asked for. It is late news, and the first
// window is not activated again by it (a dialog activated so takes the keyboard back from
// the window the user works in, and the two can pass the focus to and fro).
TEST_F(WindowManagerTest, ALateFocusReportDoesNotActivateAWindowAgain) {
    ActivationLog first;
    VisibleWindow one(0, WS_POPUP, RECT{0, 0, 200, 150}, SolidPainter(RGB(0, 128, 0), first.Recorder()));
    VisibleWindow two(0, WS_POPUP, RECT{300, 0, 500, 150}, SolidPainter(RGB(0, 0, 128)));
    // A window that counts the window manager's close requests: one sent after the two
    // activations comes after the server's reports of them, and shows that they were handled.
    int closes = 0;
    VisibleWindow marker(WS_EX_NOACTIVATE, WS_POPUP, RECT{0, 300, 100, 400},
                         SolidPainter(RGB(128, 0, 0), [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
                             if (message == WM_CLOSE) {
                                 ++closes;
                                 return LRESULT{0};
                             }
                             return DefWindowProcW(hwnd, message, wParam, lParam);
                         }));
    SetWindowTextW(one, L"one");
    SetWindowTextW(two, L"two");
    SetWindowTextW(marker, L"marker");
    ShowWindow(marker, SW_SHOWNOACTIVATE);
    const ::Window markerX = session->ManagedWindow(getpid(), "marker");
    ASSERT_NE(markerX, 0u);
    // Each shown and given the focus in turn.
    ShowWindow(one, SW_SHOW);
    const ::Window oneX = session->ManagedWindow(getpid(), "one");
    ASSERT_NE(oneX, 0u);
    ASSERT_TRUE(WindowManagerSession::WaitFor([&] { return session->ActiveWindow() == oneX; }));
    ShowWindow(two, SW_SHOW);
    const ::Window twoX = session->ManagedWindow(getpid(), "two");
    ASSERT_NE(twoX, 0u);
    ASSERT_TRUE(WindowManagerSession::WaitFor([&] { return session->ActiveWindow() == twoX; }));
    ASSERT_TRUE(WindowManagerSession::WaitFor([&] { return GetActiveWindow() == two; }));

    for (int round = 0; round < 5; ++round) {
        first.messages.clear();
        first.params.clear();
        SetActiveWindow(one);
        SetActiveWindow(two);
        platform::Display().Screenshot();  // a round trip: the server has both requests
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = markerX;
        close.xclient.message_type = XInternAtom(session->client, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = static_cast<long>(XInternAtom(session->client, "WM_DELETE_WINDOW", False));
        XSendEvent(session->client, markerX, False, NoEventMask, &close);
        XSync(session->client, False);
        ASSERT_TRUE(WindowManagerSession::WaitFor([&] { return closes == round + 1; })) << "round " << round;
        int activations = 0;
        for (std::size_t i = 0; i < first.messages.size(); ++i)
            activations += first.messages[i] == WM_ACTIVATE && first.params[i] == WA_ACTIVE ? 1 : 0;
        EXPECT_EQ(activations, 1) << "round " << round;
        EXPECT_EQ(GetActiveWindow(), two) << "round " << round;
    }
    EXPECT_TRUE(WindowManagerSession::WaitFor([&] { return session->ActiveWindow() == twoX; }))
        << "the X focus did not stay with the window activated last";
}

// Moves the pointer through XTest from `from` to `to` (screen) with the left button held,
// in steps the window manager follows.
void DragWithPointer(::Display* client, POINT from, POINT to) {
    const int screen = DefaultScreen(client);
    XTestFakeMotionEvent(client, screen, from.x, from.y, CurrentTime);
    XTestFakeButtonEvent(client, 1, True, CurrentTime);
    XSync(client, False);
    for (int step = 1; step <= 10; ++step) {
        PumpPending();
        usleep(20000);  // the window manager sees each step as a separate motion
        XTestFakeMotionEvent(client, screen, from.x + (to.x - from.x) * step / 10, from.y + (to.y - from.y) * step / 10,
                             CurrentTime);
        XSync(client, False);
    }
    XTestFakeButtonEvent(client, 1, False, CurrentTime);
    XSync(client, False);
}

// A captioned window that draws no frame of its own gets the window manager's title bar
// with its text and a close box, and moves by it with the real pointer; a skinned one
// (shaped) stays undecorated.
TEST_F(WindowManagerTest, CaptionedWindowIsDecoratedAndMovesByItsTitleBar) {
    VisibleWindow dialog(0, WS_POPUP | WS_CAPTION | WS_SYSMENU, RECT{100, 120, 300, 220},
                         SolidPainter(RGB(0, 128, 255)));
    SetWindowTextW(dialog, L"Captioned");
    ShowWindow(dialog, SW_SHOW);
    VisibleWindow skinned(0, WS_POPUP | WS_CAPTION | WS_SYSMENU, RECT{400, 300, 500, 400},
                          SolidPainter(RGB(255, 0, 0)));
    SetWindowTextW(skinned, L"Skinned");
    SetWindowRgn(skinned, CreateRectRgn(0, 0, 80, 80), FALSE);
    ShowWindow(skinned, SW_SHOW);
    const ::Window managed = session->ManagedWindow(getpid(), "Captioned");
    const ::Window managedSkin = session->ManagedWindow(getpid(), "Skinned");
    ASSERT_NE(managed, 0u);
    ASSERT_NE(managedSkin, 0u);

    std::vector<unsigned long> extents;
    ASSERT_TRUE(WindowManagerSession::WaitFor([&] {
        extents = session->Windows(managed, "_NET_FRAME_EXTENTS");
        return extents.size() == 4 && extents[2] > 0;
    })) << "no title bar";
    const LONG titleHeight = static_cast<LONG>(extents[2]);
    ASSERT_TRUE(WindowManagerSession::WaitFor(
        [&] { return !session->Windows(managedSkin, "_NET_FRAME_EXTENTS").empty(); }));
    EXPECT_EQ(session->Windows(managedSkin, "_NET_FRAME_EXTENTS"), (std::vector<unsigned long>{0, 0, 0, 0}));

    // The window stays where it was put; the frame lies around it.
    int x = -1, y = -1;
    ::Window child = 0;
    ASSERT_TRUE(WindowManagerSession::WaitFor([&] {
        XTranslateCoordinates(session->client, managed, DefaultRootWindow(session->client), 0, 0, &x, &y, &child);
        return x == 100 && y == 120;
    })) << "at " << x << "," << y;

    // Dragged by the middle of its title bar, left of the buttons.
    DragWithPointer(session->client, POINT{150, 120 - titleHeight / 2}, POINT{210, 160 - titleHeight / 2});
    RECT rect{};
    EXPECT_TRUE(WindowManagerSession::WaitFor([&] {
        GetWindowRect(dialog, &rect);
        return rect.left == 160 && rect.top == 160;
    })) << "at " << rect.left << "," << rect.top;
    EXPECT_EQ(rect.right - rect.left, 200);
    EXPECT_EQ(rect.bottom - rect.top, 100);
    // Our picture of the window follows it: a click inside it now reaches it.
    EXPECT_EQ(WindowFromPoint(POINT{170, 170}), static_cast<HWND>(dialog));
    // The window manager's title bar is the only one: the display draws none of its own.
    EXPECT_EQ(OwnCaptionBars(session->client), 0u);
}

// What the message box test's timer saw of the box.
struct SeenBox {
    WindowManagerSession* session = nullptr;
    int ticks = 0;
    bool seen = false;
    std::uint32_t topLeft = 0;         // a pixel of the box's top-left corner, inside its frame
    unsigned long titleBarHeight = 0;  // the window manager's, from _NET_FRAME_EXTENTS
};
SeenBox g_seenBox;

// While the box runs its modal loop: once the window manager framed it and it painted, its
// picture and frame are noted and it is answered.
void CALLBACK WatchBox(HWND, UINT, UINT_PTR, DWORD) {
    ++g_seenBox.ticks;
    HWND box = FindWindowW(nullptr, L"Box title");
    if (box == nullptr || g_seenBox.seen) return;
    ::Window managed = 0;
    for (unsigned long window : g_seenBox.session->ClientList())
        if (g_seenBox.session->Text(window, "_NET_WM_NAME") == "Box title") managed = window;
    if (managed == 0) return;
    const auto extents = g_seenBox.session->Windows(managed, "_NET_FRAME_EXTENTS");
    const auto picture = platform::WindowPixels(box);
    if (extents.size() != 4 || extents[2] == 0 || !picture || picture->Get(picture->Width() / 2, picture->Height() / 2) == 0xFF000000u)
        return;
    g_seenBox.seen = true;
    g_seenBox.topLeft = picture->Get(3, 3);
    g_seenBox.titleBarHeight = extents[2];
    PostMessageW(box, WM_COMMAND, IDOK, 0);
}

// A message box under a window manager has the window manager's title bar as its only
// caption: the box draws no caption bar of its own inside it.
TEST_F(WindowManagerTest, MessageBoxHasTheWindowManagersCaptionOnly) {
    g_seenBox = SeenBox{};
    g_seenBox.session = session.get();
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, &WatchBox);
    const int answer = MessageBoxW(nullptr, L"Something happened.", L"Box title", MB_OK);
    KillTimer(nullptr, timer);
    EXPECT_EQ(answer, IDOK);
    ASSERT_TRUE(g_seenBox.seen) << "the box never showed framed (" << g_seenBox.ticks << " ticks)";
    EXPECT_GT(g_seenBox.titleBarHeight, 0u);
    EXPECT_NE(g_seenBox.topLeft, Opaque(GetSysColor(COLOR_ACTIVECAPTION)));
    EXPECT_EQ(g_seenBox.topLeft, Opaque(GetSysColor(COLOR_BTNFACE)));
}

// Clicks the left button through XTest at `at` (screen).
void ClickWithPointer(::Display* client, POINT at) {
    XTestFakeMotionEvent(client, DefaultScreen(client), at.x, at.y, CurrentTime);
    XTestFakeButtonEvent(client, 1, True, CurrentTime);
    XTestFakeButtonEvent(client, 1, False, CurrentTime);
    XSync(client, False);
}

// Whether the screen shows `picture` with its top-left corner at `at`.
bool ScreenShows(const platform::Surface& picture, POINT at) {
    const auto screen = platform::Display().Screenshot();
    if (!screen) return false;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            if (screen->Get(at.x + x, at.y + y) != picture.Get(x, y)) return false;
    return true;
}

// Without a window manager a captioned window still has a caption: the display draws its
// bar above the window (title, close box), the real pointer moves the window by it, and a
// click on its close box closes the window.
TEST(CaptionWithoutWindowManager, CaptionBarShowsMovesTheWindowAndClosesIt) {
    if (!HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
    WindowManagerSession session(false);
    ASSERT_TRUE(session.Ready()) << "Xvfb did not start";
    ActivationLog log;
    VisibleWindow dialog(0, WS_POPUP | WS_CAPTION | WS_SYSMENU, RECT{100, 120, 300, 220},
                         SolidPainter(RGB(0, 128, 255), log.Recorder()));
    SetWindowTextW(dialog, L"Captioned");
    ShowWindow(dialog, SW_SHOW);
    const auto bar = platform::CaptionBar::Draw(200, L"Captioned", true, platform::CloseBoxState::Normal);
    ASSERT_TRUE(bar);
    const LONG height = platform::CaptionBar::kHeight;
    EXPECT_TRUE(WindowManagerSession::WaitFor([&] { return ScreenShows(*bar, POINT{100, 120 - height}); }))
        << "no caption bar above the window";
    EXPECT_EQ(OwnCaptionBars(session.client), 1u);
    // The window itself right below it.
    EXPECT_TRUE(WindowManagerSession::WaitFor([&] {
        const auto screen = platform::Display().Screenshot();
        return screen && screen->Get(100, 120) == Opaque(RGB(0, 128, 255)) &&
               screen->Get(299, 219) == Opaque(RGB(0, 128, 255));
    }));
    // The title is written in it (Snow letters left of the close box).
    int letters = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 100; ++x)
            if (bar->Get(x, y) == 0xFFFFFFFFu) ++letters;
    EXPECT_GT(letters, 20);

    DragWithPointer(session.client, POINT{150, 120 - height / 2}, POINT{210, 160 - height / 2});
    RECT rect{};
    EXPECT_TRUE(WindowManagerSession::WaitFor([&] {
        GetWindowRect(dialog, &rect);
        return rect.left == 160 && rect.top == 160;
    })) << "at " << rect.left << "," << rect.top;
    EXPECT_EQ(rect.right - rect.left, 200);
    EXPECT_EQ(rect.bottom - rect.top, 100);
    EXPECT_TRUE(WindowManagerSession::WaitFor([&] { return ScreenShows(*bar, POINT{160, 160 - height}); }))
        << "the caption bar did not follow the window";
    EXPECT_EQ(GetActiveWindow(), static_cast<HWND>(dialog));

    // A new title shows in the bar.
    SetWindowTextW(dialog, L"Renamed");
    const auto renamed = platform::CaptionBar::Draw(200, L"Renamed", true, platform::CloseBoxState::Normal);
    ASSERT_TRUE(renamed);
    EXPECT_TRUE(WindowManagerSession::WaitFor([&] { return ScreenShows(*renamed, POINT{160, 160 - height}); }));
    SetWindowTextW(dialog, L"Captioned");

    // Hidden and shown again, the bar goes and comes with the window.
    ShowWindow(dialog, SW_HIDE);
    EXPECT_TRUE(WindowManagerSession::WaitFor([&] { return OwnCaptionBars(session.client) == 0; }));
    ShowWindow(dialog, SW_SHOW);
    EXPECT_TRUE(WindowManagerSession::WaitFor([&] { return ScreenShows(*bar, POINT{160, 160 - height}); }));

    const RECT box = platform::CaptionBar::CloseBox(200);
    ClickWithPointer(session.client, POINT{160 + (box.left + box.right) / 2, 160 - height + (box.top + box.bottom) / 2});
    EXPECT_TRUE(WindowManagerSession::WaitFor([&] { return !IsWindow(dialog); })) << "WM_CLOSE never arrived";
    EXPECT_TRUE(log.Has(WM_CLOSE, 0));
    EXPECT_TRUE(WindowManagerSession::WaitFor([&] { return OwnCaptionBars(session.client) == 0; }));
}

// A window manager that starts while the captioned window shows takes over its caption: the
// display's own bar goes, the window manager's title bar comes.
TEST(CaptionWithoutWindowManager, WindowManagerStartedLaterTakesOverTheCaption) {
    for (const char* program : {"Xvfb", "openbox"})
        if (!HaveProgram(program)) GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
    WindowManagerSession session(false);
    ASSERT_TRUE(session.Ready()) << "Xvfb did not start";
    VisibleWindow dialog(0, WS_POPUP | WS_CAPTION | WS_SYSMENU, RECT{100, 120, 300, 220}, SolidPainter(RGB(0, 128, 255)));
    SetWindowTextW(dialog, L"Captioned");
    ShowWindow(dialog, SW_SHOW);
    ASSERT_TRUE(WindowManagerSession::WaitFor([&] { return OwnCaptionBars(session.client) == 1; }));

    BackgroundProgram openbox({"openbox", "--sm-disable"});
    ASSERT_TRUE(openbox.Started());
    const ::Window managed = session.ManagedWindow(getpid(), "Captioned");
    ASSERT_NE(managed, 0u) << "openbox never managed the window";
    EXPECT_TRUE(WindowManagerSession::WaitFor([&] {
        const auto extents = session.Windows(managed, "_NET_FRAME_EXTENTS");
        return extents.size() == 4 && extents[2] > 0;
    })) << "no title bar of the window manager";
    EXPECT_TRUE(WindowManagerSession::WaitFor([&] { return OwnCaptionBars(session.client) == 0; }))
        << "the display's own caption bar stayed";
}

// WM_SETICON gives the window manager the icon at its size (_NET_WM_ICON: width, height,
// straight ARGB rows), a change too; an owned window without an icon of its own shows its
// owner's.
TEST_F(WindowManagerTest, WindowIconsReachTheWindowManager) {
    auto picture = platform::Surface::Create(16, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) picture->Set(x, y, x < 8 ? 0xFF2060A0u : 0x80400000u);  // premultiplied
    HICON icon = platform::CreateIconFromPicture(*picture);
    ASSERT_NE(icon, nullptr);
    VisibleWindow owner(0, WS_POPUP, RECT{10, 10, 110, 60}, SolidPainter(RGB(0, 0, 255)));
    SetWindowTextW(owner, L"with icon");
    EXPECT_EQ(SendMessageW(owner, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon)), 0);
    EXPECT_EQ(SendMessageW(owner, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(icon));
    ShowWindow(owner, SW_SHOW);
    VisibleWindow owned(0, WS_POPUP, RECT{150, 10, 250, 60}, SolidPainter(RGB(0, 255, 0)), owner);
    SetWindowTextW(owned, L"owned");
    ShowWindow(owned, SW_SHOW);
    const ::Window managed = session->ManagedWindow(getpid(), "with icon");
    const ::Window managedOwned = session->ManagedWindow(getpid(), "owned");
    ASSERT_NE(managed, 0u);
    ASSERT_NE(managedOwned, 0u);

    // Xlib hands 32-bit items over in longs, sign-extended.
    const auto icon32 = [&](::Window window) {
        auto items = session->Windows(window, "_NET_WM_ICON");
        for (auto& item : items) item &= 0xFFFFFFFFul;
        return items;
    };
    const auto value = icon32(managed);
    ASSERT_EQ(value.size(), 2u + 16u * 8u);
    EXPECT_EQ(value[0], 16u);
    EXPECT_EQ(value[1], 8u);
    EXPECT_EQ(value[2], 0xFF2060A0u);
    EXPECT_EQ(value[2 + 15], 0x80800000u);  // straight colour
    EXPECT_EQ(icon32(managedOwned), value);

    // A new icon replaces it.
    auto small = platform::Surface::Create(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) small->Set(x, y, 0xFF00FF00u);
    HICON other = platform::CreateIconFromPicture(*small);
    EXPECT_EQ(SendMessageW(owner, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(other)),
              reinterpret_cast<LRESULT>(icon));
    EXPECT_TRUE(WindowManagerSession::WaitFor([&] {
        const auto now = icon32(managed);
        return now.size() == 2u + 16u && now[0] == 4u && now[2] == 0xFF00FF00u;
    }));
    DestroyIcon(icon);
    DestroyIcon(other);
}

}  // namespace

namespace {

const DLGITEMTEMPLATE kNoItems[] = {{WS_VISIBLE, 0, 4, 4, 20, 8, 0xFFFF, WC_STATICW, L"centred"}};

// Where the window manager shows a window of ours: its top-left corner and size on the screen.
RECT ShownRect(WindowManagerSession& session, ::Window managed) {
    int x = 0, y = 0;
    ::Window child = 0, root = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    XTranslateCoordinates(session.client, managed, DefaultRootWindow(session.client), 0, 0, &x, &y, &child);
    int gx = 0, gy = 0;
    XGetGeometry(session.client, managed, &root, &gx, &gy, &width, &height, &border, &depth);
    return RECT{x, y, x + static_cast<LONG>(width), y + static_cast<LONG>(height)};
}

}  // namespace

// A dialog (DS_CENTER, its template at 0, 0) opens centred on its owner, or on the screen
// without one; like every window of ours its WM_CLASS names the program and "Dezodu".
TEST_F(WindowManagerTest, DialogsOpenCentredOnTheirOwnerOrTheScreenWithTheProgramsClass) {
    ActivationLog log;
    VisibleWindow owner(0, WS_POPUP, RECT{20, 10, 220, 170}, SolidPainter(RGB(0, 128, 255), log.Recorder()));
    SetWindowTextW(owner, L"owner");
    ShowWindow(owner, SW_SHOW);
    ASSERT_NE(session->ManagedWindow(getpid(), "owner"), 0u);

    const DLGTEMPLATE owned = {WS_POPUP | DS_CENTER | DS_SETFONT, 0, 0, 0, 60, 40, L"owned dialog", 8,
                               L"MS Shell Dlg", kNoItems, 1};
    const DLGTEMPLATE alone = {WS_POPUP | DS_CENTER | DS_SETFONT, 0, 0, 0, 60, 40, L"lone dialog", 8,
                               L"MS Shell Dlg", kNoItems, 1};
    const auto proc = [](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR { return message == WM_INITDIALOG; };
    HWND ownedDialog = CreateDialogIndirectParamW(nullptr, &owned, owner, proc, 0);
    HWND loneDialog = CreateDialogIndirectParamW(nullptr, &alone, nullptr, proc, 0);
    ASSERT_NE(ownedDialog, nullptr);
    ASSERT_NE(loneDialog, nullptr);
    ShowWindow(ownedDialog, SW_SHOW);
    ShowWindow(loneDialog, SW_SHOW);

    const RECT ownerRect{20, 10, 220, 170};
    const SIZE screen{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const struct {
        const char* title;
        RECT around;
    } cases[] = {{"owned dialog", ownerRect}, {"lone dialog", RECT{0, 0, screen.cx, screen.cy}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const ::Window managed = session->ManagedWindow(getpid(), c.title);
        ASSERT_NE(managed, 0u);
        const ToolRun xprop = RunTool({"xprop", "-id", Hex(managed), "WM_CLASS"});
        EXPECT_NE(xprop.out.find("\"user_wm_tests\", \"Dezodu\""), std::string::npos) << xprop.out;
        RECT shown{};
        EXPECT_TRUE(WindowManagerSession::WaitFor([&] {
            shown = ShownRect(*session, managed);
            const LONG centreX = (shown.left + shown.right) / 2, centreY = (shown.top + shown.bottom) / 2;
            return std::abs(centreX - (c.around.left + c.around.right) / 2) <= 1 &&
                   std::abs(centreY - (c.around.top + c.around.bottom) / 2) <= 1;
        })) << "shown at " << shown.left << "," << shown.top << " " << shown.right - shown.left << "x"
            << shown.bottom - shown.top;
    }
    DestroyWindow(ownedDialog);
    DestroyWindow(loneDialog);
}
