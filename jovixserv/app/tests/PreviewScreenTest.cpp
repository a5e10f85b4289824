// The preview window as a user drives it on an X display with a real window manager
// (Xvfb, openbox): a real click on Maximize and a real Escape through the X server (XTest),
// and what the X server then shows of the preview and around it.
#include <dlfcn.h>

#include <optional>
#include <vector>

#include "jovixserv/app/AppResources.h"
#include "jovixserv/app/VideoDlg.h"
#include "jovixserv/app/tests/DialogScript.h"
#include "platform/com/Apartment.h"
#include "platform/gdi/Png.h"
#include "platform/user/tests/WindowManagerSession.h"

// Xlib last: its macros clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace app_testing;
using namespace testing_support;

namespace {

// Runs this thread's messages as the program's loop does, each offered first to the window
// objects from its window up to its top-level window, until `done` (with a guard against
// hanging).
bool Serve(const std::function<bool()>& done) {
    const ULONGLONG end = GetTickCount64() + 30000;
    MSG msg;
    while (!done()) {
        if (GetTickCount64() >= end) return false;
        MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        while (!done() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            HWND top = msg.hwnd != nullptr ? ::GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
            if (top != nullptr && CWnd::WalkPreTranslateTree(top, &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

class PreviewScreenTest : public AppFixture {
protected:
    void SetUp() override {
        if (!HaveXvfb() || !HaveProgram("openbox"))
            GTEST_SKIP() << "Xvfb or openbox is not installed (Debian packages xvfb, openbox)";
        AppFixture::SetUp();
        ASSERT_TRUE(app->CheckComponents());
        session = std::make_unique<WindowManagerSession>();
        ASSERT_TRUE(session->Ready());
        client = session->client;
        int event = 0, error = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(client, &event, &error, &major, &minor)) << "Xvfb without XTEST";
        CoInitialize(nullptr);
        m_plugin = dlopen(DOVIVCAM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_plugin, nullptr);
        ASSERT_EQ(Call("DllRegisterServer"), S_OK);
        ASSERT_TRUE(dialog.Create(IDD_PREVIEW, nullptr));
        ::SetWindowPos(dialog.m_hWnd, nullptr, 100, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        dialog.ShowWindow(SW_SHOW);
        ASSERT_NE(dialog.VideoWindow(), nullptr);
        ASSERT_TRUE(Serve([&] { return Grab() != nullptr; })) << "the preview never showed";
    }
    void TearDown() override {
        if (dialog.m_hWnd != nullptr) dialog.DestroyWindow();
        if (m_plugin != nullptr) Call("DllUnregisterServer");
        session.reset();
        AppFixture::TearDown();
        CoUninitialize();
    }
    HRESULT Call(const char* name) { return reinterpret_cast<HRESULT (*)()>(dlsym(m_plugin, name))(); }

    std::shared_ptr<platform::Surface> Grab() { return platform::Display().GrabWindow(dialog.m_hWnd).picture; }

    void Click(POINT at) {
        XTestFakeMotionEvent(client, DefaultScreen(client), at.x, at.y, CurrentTime);
        XTestFakeButtonEvent(client, 1, True, CurrentTime);
        XTestFakeButtonEvent(client, 1, False, CurrentTime);
        XSync(client, False);
    }
    void MovePointer(POINT at) {
        XTestFakeMotionEvent(client, DefaultScreen(client), at.x, at.y, CurrentTime);
        XSync(client, False);
    }
    void PressKey(KeySym key) {
        const KeyCode code = XKeysymToKeycode(client, key);
        XTestFakeKeyEvent(client, code, True, CurrentTime);
        XTestFakeKeyEvent(client, code, False, CurrentTime);
        XSync(client, False);
    }

    // The whole screen as the X server shows it (0xRRGGBB).
    std::vector<std::uint32_t> Screen(int& width, int& height) {
        width = DisplayWidth(client, DefaultScreen(client));
        height = DisplayHeight(client, DefaultScreen(client));
        std::vector<std::uint32_t> pixels(static_cast<size_t>(width) * height, 0);
        XImage* image = XGetImage(client, DefaultRootWindow(client), 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (image == nullptr) return {};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels[static_cast<size_t>(y) * width + x] = static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
        XDestroyImage(image);
        return pixels;
    }

    // Pixels of the preview's artwork (opaque ones, outside the video and the buttons) that
    // the X server shows otherwise on the screen; the first of them (in window coordinates)
    // in `first`.
    int FrameDifferences(POINT& first) {
        int width = 0, height = 0;
        const std::vector<std::uint32_t> screen = Screen(width, height);
        if (screen.empty()) return -1;
        HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(IDR_PNG_PREVIEW), L"PNG");
        if (resource == nullptr) return -1;
        const auto art =
            platform::DecodePng(LockResource(LoadResource(nullptr, resource)), SizeofResource(nullptr, resource));
        if (art == nullptr) return -1;
        RECT window{};
        ::GetWindowRect(dialog.m_hWnd, &window);
        POINT origin{0, 0};
        ::ClientToScreen(dialog.m_hWnd, &origin);
        RECT video = dialog.PictureRect();
        ::OffsetRect(&video, origin.x - window.left, origin.y - window.top);
        std::vector<RECT> buttons;
        for (int id : {IDC_PREVIEW_CLOSE, IDC_PREVIEW_MAXIMIZE, IDC_PREVIEW_MINIMIZE}) {
            RECT r{};
            ::GetWindowRect(::GetDlgItem(dialog.m_hWnd, id), &r);
            ::OffsetRect(&r, -window.left, -window.top);
            buttons.push_back(r);
        }
        const auto inside = [](const RECT& r, int x, int y) {
            return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
        };
        int differ = 0;
        for (int y = 0; y < art->Height(); ++y) {
            for (int x = 0; x < art->Width(); ++x) {
                const std::uint32_t want = art->Get(x, y);
                if ((want >> 24) != 0xFF || inside(video, x, y)) continue;
                bool onButton = false;
                for (const RECT& b : buttons) onButton = onButton || inside(b, x, y);
                if (onButton) continue;
                const int sx = window.left + x;
                const int sy = window.top + y;
                if (sx < 0 || sy < 0 || sx >= width || sy >= height) continue;
                const std::uint32_t shown = screen[static_cast<size_t>(sy) * width + sx];
                if (shown != (want & 0xFFFFFF) && differ++ == 0) first = POINT{x, y};
            }
        }
        return differ;
    }

    std::unique_ptr<WindowManagerSession> session;
    ::Display* client = nullptr;
    CVideoDlg dialog;

private:
    void* m_plugin = nullptr;
};

TEST_F(PreviewScreenTest, EscapeAfterARealClickOnMaximizeLeavesFullScreenAndLeavesTheScreenClean) {
    // The screen as it is with the preview in its place, the pointer away from it.
    const POINT away{5, 470};
    MovePointer(away);
    RECT before{};
    ::GetWindowRect(dialog.m_hWnd, &before);
    int width = 0, height = 0;
    POINT first{-1, -1};
    ASSERT_TRUE(Serve([&] { return FrameDifferences(first) == 0; })) << "the frame is not shown before full screen; first difference at " << first.x << "," << first.y;
    const std::vector<std::uint32_t> screenBefore = Screen(width, height);
    ASSERT_FALSE(screenBefore.empty());

    RECT maximize{};
    ::GetWindowRect(::GetDlgItem(dialog.m_hWnd, IDC_PREVIEW_MAXIMIZE), &maximize);
    Click(POINT{(maximize.left + maximize.right) / 2, (maximize.top + maximize.bottom) / 2});
    ASSERT_TRUE(Serve([&] { return dialog.IsFullScreen(); })) << "Maximize did not go full screen";
    // The video covers the screen (the renderer's own window, shown by the X server).
    HWND full = ::FindWindowW(nullptr, L"ActiveMovie Window");
    ASSERT_NE(full, nullptr);
    ASSERT_TRUE(Serve([&] {
        RECT r{};
        ::GetWindowRect(full, &r);
        return r.left == 0 && r.top == 0 && r.right == width && r.bottom == height &&
               platform::Display().GrabWindow(full).picture != nullptr;
    })) << "the full-screen video is not on the screen";

    MovePointer(away);
    PressKey(XK_Escape);
    ASSERT_TRUE(Serve([&] { return !dialog.IsFullScreen() || !dialog.IsWindowVisible(); }));
    EXPECT_FALSE(dialog.IsFullScreen()) << "Escape did not leave full screen";
    EXPECT_TRUE(dialog.IsWindowVisible()) << "Escape hid the preview";
    EXPECT_FALSE(dialog.IsHiddenByUser());
    RECT after{};
    ::GetWindowRect(dialog.m_hWnd, &after);
    EXPECT_TRUE(::EqualRect(&before, &after)) << "the preview moved";

    // The preview's frame as the X server shows it is the artwork again, with no video over it.
    first = POINT{-1, -1};
    int differ = -1;
    EXPECT_TRUE(Serve([&] { return (differ = FrameDifferences(first)) == 0; })) << differ << " pixels of the frame differ from the artwork, the first at " << first.x << "," << first.y;
    // Nothing of the full-screen picture stays around the preview.
    int remnants = -1;
    POINT remnant{-1, -1};
    EXPECT_TRUE(Serve([&] {
        const std::vector<std::uint32_t> screen = Screen(width, height);
        if (screen.size() != screenBefore.size()) return false;
        remnants = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // The preview itself, and what the window manager draws around it.
                if (x >= before.left - 16 && x < before.right + 16 && y >= before.top - 32 && y < before.bottom + 16)
                    continue;
                const size_t i = static_cast<size_t>(y) * width + x;
                if (screen[i] != screenBefore[i] && remnants++ == 0) remnant = POINT{x, y};
            }
        }
        return remnants == 0;
    })) << remnants << " pixels outside the preview changed, the first at " << remnant.x << "," << remnant.y;
}

}  // namespace
