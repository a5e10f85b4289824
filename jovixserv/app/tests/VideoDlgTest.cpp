// The preview window on the registered virtual camera: its own graph, the mouse over the
// picture forwarded to the peer link in frame coordinates, full screen and Escape, and its
// Minimize and Close buttons.
#include <dlfcn.h>

#include <vector>

#include "jovixserv/app/AppResources.h"
#include "jovixserv/app/VideoDlg.h"
#include "jovixserv/app/tests/DialogScript.h"
#include "platform/com/Apartment.h"
#include "platform/com/ComObject.h"
#include "platform/dshow/DShow.h"
#include "platform/gdi/Png.h"

using namespace app_testing;

namespace {

// One recorded OnMouseEvent call. The defaulted comparison covers all three members, so comparing
// two vectors of these checks positions, flags, count and order in one go.
struct MouseEvent {
    int x;
    int y;
    int flags;
    bool operator==(const MouseEvent&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MouseEvent. A mismatch then prints as "(160, 120, 0)" instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const MouseEvent& e) {
    return out << "(" << e.x << ", " << e.y << ", " << e.flags << ")";
}

// The sink handed to the dialog. It appends each call in the order of arrival, so a test can
// compare the whole history with an expected list.
class RecordingMouse final : public ComObject<ComInterface<IMouseEvents, IID_IMouseEvents>> {
public:
    HRESULT STDMETHODCALLTYPE OnMouseEvent(int x, int y, int flags) override {
        events.push_back({x, y, flags});
        return S_OK;
    }
    std::vector<MouseEvent> events;
};

// A window standing for the main window: it counts WM_CLOSE.
class MainStandIn : public CWnd {
public:
    int closes = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // WM_CLOSE ends here instead of reaching CWnd, whose default handling would destroy the
        // window. The window therefore outlives the count, and the test destroys it itself.
        if (message == WM_CLOSE) {
            ++closes;
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class VideoDlgTest : public AppFixture {
protected:
    // COM is initialised and the camera library registered before the dialog is created, because
    // the dialog is expected to have its graph on the camera once it is open. When an ASSERT fails
    // here GoogleTest skips the test body but still runs TearDown, which is why TearDown checks
    // the window and the library handle first.
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_TRUE(app->CheckComponents());
        CoInitialize(nullptr);
        m_plugin = dlopen(DOVIVCAM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_plugin, nullptr);
        ASSERT_EQ(Call("DllRegisterServer"), S_OK);
        ASSERT_TRUE(dialog.Create(IDD_PREVIEW, nullptr));
        dialog.ShowWindow(SW_SHOW);
        mouse = MakeComObject<RecordingMouse>();
        dialog.SetMouseEvents(mouse);
    }
    // Undoes SetUp roughly backwards: the window goes first because it uses the camera and the
    // sink, then the test's own reference to the sink, then the registration. CoUninitialize comes
    // last, after the COM objects held here are released.
    void TearDown() override {
        if (dialog.m_hWnd != nullptr) dialog.DestroyWindow();
        mouse.Release();
        if (m_plugin != nullptr) Call("DllUnregisterServer");
        AppFixture::TearDown();
        CoUninitialize();
    }
    // Runs an exported function that takes no arguments and returns an HRESULT. The library must
    // be loaded and must export the name, since the looked-up pointer is called directly.
    HRESULT Call(const char* name) { return reinterpret_cast<HRESULT (*)()>(dlsym(m_plugin, name))(); }

    // A mouse message on the dialog at a client point, through its PreTranslateMessage.
    BOOL Mouse(UINT message, POINT at, WPARAM keys) {
        // The point travels in lParam, packed as two 16-bit halves, while the message's time and
        // screen point stay zero. Calling PreTranslateMessage directly bypasses the message queue,
        // so the test can look at the outcome as soon as this returns.
        MSG msg{dialog.m_hWnd, message, keys, MAKELPARAM(at.x, at.y), 0, {}};
        return dialog.PreTranslateMessage(&msg);
    }
    BOOL Key(WPARAM key) {
        MSG msg{dialog.m_hWnd, WM_KEYDOWN, key, 0, 0, {}};
        return dialog.PreTranslateMessage(&msg);
    }
    // SendMessage returns after the handler has run, so the tests check the new state on the next
    // line without pumping messages.
    void Command(int id) { ::SendMessageW(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

    CVideoDlg dialog;
    // The test's own reference keeps the recorder alive after SetMouseEvents(nullptr), so its
    // events can still be read then.
    CComPtr<RecordingMouse> mouse;

private:
    // Stays null until dlopen succeeds; TearDown takes that as the sign that there is nothing to
    // unregister.
    void* m_plugin = nullptr;
};

TEST_F(VideoDlgTest, OpensTheVirtualCameraInItsOwnGraphAndDrawsItWhereTheScreenIs) {
    ASSERT_NE(dialog.Graph(), nullptr);
    ASSERT_NE(dialog.VideoWindow(), nullptr);
    EXPECT_EQ(dialog.FrameSize().cx, 320);
    EXPECT_EQ(dialog.FrameSize().cy, 240);
    EXPECT_EQ(dialog.Graph()->GrabberCallback().Width(), 320);
    // The picture's size, 15 pixels larger each way; the video 51 narrower and 62 lower.
    RECT client{};
    ::GetClientRect(dialog.m_hWnd, &client);
    // For the 320 x 240 frame, 320 + 51 = 371 and 240 + 62 = 302; with the extra 15 each way the
    // client area is 386 x 317.
    EXPECT_EQ(client.right, 371 + 15);
    EXPECT_EQ(client.bottom, 302 + 15);
    long left = 0, top = 0, width = 0, height = 0;
    ASSERT_EQ(dialog.VideoWindow()->GetWindowPosition(&left, &top, &width, &height), S_OK);
    EXPECT_EQ(left, 26);
    EXPECT_EQ(top, 26);
    // 386 - 51 = 335 wide and 317 - 62 = 255 high. Starting at (26, 26), the video ends at (361,
    // 281), which leaves 25 pixels on the right and 36 below for the artwork.
    EXPECT_EQ(width, client.right - 51);
    EXPECT_EQ(height, client.bottom - 62);
    OAHWND owner = 0;
    dialog.VideoWindow()->get_Owner(&owner);
    EXPECT_EQ(reinterpret_cast<HWND>(owner), dialog.m_hWnd);
    for (int id : {IDC_PREVIEW_CLOSE, IDC_PREVIEW_MAXIMIZE, IDC_PREVIEW_MINIMIZE})
        EXPECT_NE(::GetDlgItem(dialog.m_hWnd, id), nullptr) << id;
    EXPECT_TRUE(dialog.Graph()->IsRunning());
}

// Six messages give six events. While the button is held the expected flags are 256, otherwise 0.
// The move outside the picture is reported at the nearest frame pixel: 340 * 320 / 335 would be
// 324, yet 319 is expected, and its flags of 0 tell the peer that the button is up.
TEST_F(VideoDlgTest, MouseGoesToTheLinkInFrameCoordinatesAndAReleaseOutsideEndsTheHold) {
    const RECT picture = dialog.PictureRect();
    const POINT middle{(picture.left + picture.right) / 2, (picture.top + picture.bottom) / 2};
    Mouse(WM_MOUSEMOVE, POINT{picture.left, picture.top}, 0);
    Mouse(WM_LBUTTONDOWN, middle, MK_LBUTTON);
    EXPECT_TRUE(dialog.IsButtonHeld());
    // The right and bottom edges are exclusive, so this is the last pixel of the picture. It maps
    // to 334 * 320 / 335 = 319 and 254 * 240 / 255 = 239, the last pixel of the frame.
    Mouse(WM_MOUSEMOVE, POINT{picture.right - 1, picture.bottom - 1}, MK_LBUTTON);
    // Released outside the window: the next move without the button ends the hold.
    Mouse(WM_MOUSEMOVE, POINT{picture.right + 5, picture.bottom + 5}, 0);
    EXPECT_FALSE(dialog.IsButtonHeld());
    Mouse(WM_LBUTTONDOWN, middle, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, middle, 0);
    EXPECT_FALSE(dialog.IsButtonHeld());
    // The middle of the picture drawn (335 x 255 here) is the middle of the 320 x 240 frame.
    const int mx = static_cast<int>((middle.x - picture.left) * 320 / (picture.right - picture.left));
    // Integer division rounds down twice, once for the middle and once here. With the picture from
    // (26, 26) to (361, 281) the middle is (193, 153), which gives 167 * 320 / 335 = 159 and 127 *
    // 240 / 255 = 119, hence the tolerance of 1 below.
    const int my = static_cast<int>((middle.y - picture.top) * 240 / (picture.bottom - picture.top));
    EXPECT_NEAR(mx, 160, 1);
    EXPECT_NEAR(my, 120, 1);
    const std::vector<MouseEvent> expected = {
        {0, 0, 0}, {mx, my, 256}, {319, 239, 256}, {319, 239, 0}, {mx, my, 256}, {mx, my, 0}};
    EXPECT_EQ(mouse->events, expected);

    // Without a sink nothing is reported; the hold is still followed.
    dialog.SetMouseEvents(nullptr);
    Mouse(WM_LBUTTONDOWN, middle, MK_LBUTTON);
    EXPECT_TRUE(dialog.IsButtonHeld());
    EXPECT_EQ(mouse->events.size(), expected.size());
}

TEST_F(VideoDlgTest, FullScreenThenEscapeReturnsTheVideoToItsPlaceAndStyles) {
    IVideoWindow* video = dialog.VideoWindow();
    ASSERT_NE(video, nullptr);
    long style = 0;
    long styleEx = 0;
    // Both styles are read before full screen changes them, to be compared after the return.
    video->get_WindowStyle(&style);
    video->get_WindowStyleEx(&styleEx);

    Command(IDC_PREVIEW_MAXIMIZE);
    ASSERT_TRUE(dialog.IsFullScreen());
    // Starts at a value other than the expected 0, so a get_Owner that writes nothing fails the
    // check. The -1 for left and top below serves the same end.
    OAHWND owner = 1;
    video->get_Owner(&owner);
    EXPECT_EQ(owner, OAHWND{0});
    long left = -1, top = -1, width = 0, height = 0;
    video->GetWindowPosition(&left, &top, &width, &height);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(width, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(height, GetSystemMetrics(SM_CYSCREEN));
    long fullStyleEx = 0;
    video->get_WindowStyleEx(&fullStyleEx);
    EXPECT_NE(fullStyleEx & static_cast<long>(WS_EX_TOPMOST), 0);
    // In full screen the mouse maps from the whole screen to the frame.
    Mouse(WM_MOUSEMOVE, POINT{GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2}, 0);
    ASSERT_FALSE(mouse->events.empty());
    EXPECT_EQ(mouse->events.back(), (MouseEvent{160, 120, 0}));

    // A TRUE result keeps the message from being dispatched further. In a dialog an Escape that
    // goes on would count as Cancel.
    EXPECT_TRUE(Key(VK_ESCAPE)) << "Escape leaves full screen and is consumed";
    EXPECT_FALSE(dialog.IsFullScreen());
    video->get_Owner(&owner);
    EXPECT_EQ(reinterpret_cast<HWND>(owner), dialog.m_hWnd);
    video->GetWindowPosition(&left, &top, &width, &height);
    const RECT picture = dialog.PictureRect();
    EXPECT_EQ(left, picture.left);
    EXPECT_EQ(top, picture.top);
    EXPECT_EQ(width, picture.right - picture.left);
    long after = 0;
    video->get_WindowStyle(&after);
    EXPECT_EQ(after, style);
    video->get_WindowStyleEx(&after);
    EXPECT_EQ(after, styleEx);
    // Space and Tab leave it too.
    for (WPARAM key : {WPARAM{VK_SPACE}, WPARAM{VK_TAB}}) {
        // The key before has already left full screen, so each key needs a fresh start.
        Command(IDC_PREVIEW_MAXIMIZE);
        ASSERT_TRUE(dialog.IsFullScreen());
        EXPECT_TRUE(Key(key));
        EXPECT_FALSE(dialog.IsFullScreen());
    }
}

// The preview as the screen shows it: outside the video and the three buttons every opaque
// pixel of its artwork is there, unchanged (no control shows the dialog face over the header,
// the frame or the screen's edges); without video the picture static fills the video's place
// on the screen colour.
TEST_F(VideoDlgTest, AroundTheVideoTheScreenShowsTheArtworkAndWithoutItThePictureFillsItsPlace) {
    HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(IDR_PNG_PREVIEW), L"PNG");
    ASSERT_NE(resource, nullptr);
    const auto art = platform::DecodePng(LockResource(LoadResource(nullptr, resource)), SizeofResource(nullptr, resource));
    ASSERT_NE(art, nullptr);
    POINT origin{0, 0};
    ::ClientToScreen(dialog.m_hWnd, &origin);
    // PictureRect is in client coordinates, but the screenshot is indexed by screen position, so
    // the rectangle is shifted by the client origin. The button rectangles need no shift, as
    // GetWindowRect already gives screen coordinates.
    RECT video = dialog.PictureRect();
    ::OffsetRect(&video, origin.x, origin.y);
    std::vector<RECT> buttons;
    for (int id : {IDC_PREVIEW_CLOSE, IDC_PREVIEW_MAXIMIZE, IDC_PREVIEW_MINIMIZE}) {
        RECT r{};
        ::GetWindowRect(::GetDlgItem(dialog.m_hWnd, id), &r);
        buttons.push_back(r);
    }
    const std::uint32_t face = GetSysColor(COLOR_BTNFACE);
    // A COLORREF holds red in its lowest byte, while the pixels compared here hold blue there. A
    // face colour of 0xC8D0D4 thus becomes 0xD4D0C8.
    const std::uint32_t faceRgb = (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
    const auto inside = [](const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; };

    for (bool withVideo : {true, false}) {
        SCOPED_TRACE(withVideo ? "with video" : "without video");
        // The video stays hidden from here on, so the pass with video has to come first.
        if (!withVideo) dialog.VideoWindow()->put_Visible(OAFALSE);
        DrawnPicture(dialog.m_hWnd);
        const auto screen = platform::Display().Screenshot();
        ASSERT_NE(screen, nullptr);
        int differ = 0;
        int faceColoured = 0;
        POINT firstDiffer{-1, -1};
        for (int y = 0; y < art->Height(); ++y) {
            for (int x = 0; x < art->Width(); ++x) {
                const std::uint32_t want = art->Get(x, y);
                const int sx = origin.x + x;
                const int sy = origin.y + y;
                // A pixel that is not fully opaque lets the background through, so the artwork
                // alone does not say what the screen should show there.
                if ((want >> 24) != 0xFF) continue;
                const std::uint32_t shown = screen->Get(sx, sy) & 0xFFFFFF;
                // Counted ahead of the skips below, so the dialog face is also caught inside the
                // video and on the buttons. This relies on neither of them using exactly that
                // colour.
                if (shown == faceRgb) ++faceColoured;
                if (inside(video, sx, sy)) continue;
                bool onButton = false;
                for (const RECT& b : buttons) onButton = onButton || inside(b, sx, sy);
                if (onButton) continue;
                if (shown != (want & 0xFFFFFF)) {
                    if (differ++ == 0) firstDiffer = POINT{x, y};
                }
            }
        }
        EXPECT_EQ(differ, 0) << "first at " << firstDiffer.x << "," << firstDiffer.y;
        EXPECT_EQ(faceColoured, 0);
        if (!withVideo) {
            // The picture's own corner colour (the screen's Lens) at the video's corners.
            for (POINT p : {POINT{video.left, video.top}, POINT{video.right - 1, video.top},
                            POINT{video.left, video.bottom - 1}, POINT{video.right - 1, video.bottom - 1}})
                EXPECT_EQ(screen->Get(p.x, p.y) & 0xFFFFFF, 0x16314Fu) << p.x - origin.x << "," << p.y - origin.y;
        }
    }
}

TEST_F(VideoDlgTest, MinimizeHidesItByTheUserAndCloseEndsTheMainWindow) {
    Command(IDC_PREVIEW_MINIMIZE);
    EXPECT_FALSE(::IsWindowVisible(dialog.m_hWnd));
    EXPECT_TRUE(dialog.IsHiddenByUser());
    MainStandIn main;
    ASSERT_TRUE(main.CreateEx(0, nullptr, L"Dezodu", WS_POPUP, RECT{0, 0, 10, 10}, nullptr, 0));
    app->m_pMainWnd = &main;
    Command(IDC_PREVIEW_CLOSE);
    // No messages are pumped in between, so WM_CLOSE has to be delivered before Command returns; a
    // posted one would still be waiting.
    EXPECT_EQ(main.closes, 1);
    // Cleared before the local window goes out of scope, so that the fixture's TearDown does not
    // meet a dangling pointer.
    app->m_pMainWnd = nullptr;
    main.DestroyWindow();
}

}  // namespace
