/*
 * Puts an accessory on by simulated clicks and saves pictures of the result, as a state machine
 * driven by a timer on a hidden window. Each tick of OnTick tries the current step once; a step
 * that is not done is tried again on the next tick, and ToolOn can send the machine back to
 * ClickTool. One tick limit covers all steps together. Fail ends the steps and leaves a later tick
 * to ask the main window to quit, while success leaves the program running.
 */
#include "jovixserv/app/HeadlessDemo.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "jovixserv/app/AppResources.h"
#include "jovixserv/app/DovivDlg.h"
#include "jovixserv/engine/tools/JovItem.h"
#include "platform/gdi/Png.h"
#include "platform/user/DisplayDriver.h"
#include "platform/user/User.h"
#include "platform/user/controls/ListViewDefs.h"

namespace {

constexpr UINT_PTR kTimer = 1;
constexpr UINT kTickMs = 100;
constexpr int kAccessoryList = 2;    // the list of accessories, animations and games
constexpr int kClickEveryTicks = 10;  // a click that did not take is given again after this
constexpr int kSettleTicks = 10;      // frames with the accessory reach the preview meanwhile
constexpr wchar_t kClassName[] = L"DezoduHeadlessDemo";

// Takes a rectangle in client coordinates and clicks its middle: left 10, top 20, right 50, bottom
// 60 gives (30, 40). The events carry a screen point and no window handle, so the list must be
// visible there.
void ClickAt(HWND hwnd, const RECT& rect) {
    POINT point{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    ::ClientToScreen(hwnd, &point);
    platform::DeliverMouse(point, WM_MOUSEMOVE, 0);
    platform::DeliverMouse(point, WM_LBUTTONDOWN, MK_LBUTTON);
    platform::DeliverMouse(point, WM_LBUTTONUP, 0);
}

// Looks the item up afresh on each call, so no step holds an item across ticks. The result is
// empty when there is no manager or no such item.
CComPtr<CJovItem> FindTool(CDovivDlg& window) {
    CComPtr<CJovItem> item;
    CJovManager* manager = window.ToolList().GetManager();
    if (manager == nullptr || FAILED(manager->GetItemByName(CHeadlessDemo::kAccessory, &item))) return {};
    return item;
}

// Writes `bytes` to a new file `path`; an existing file or link there is left alone.
bool WriteNewFile(const std::filesystem::path& path, const std::vector<BYTE>& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t written = 0;
    while (written < bytes.size()) {
        // One write may take only part of the data, so the loop goes on from what has been
        // written.
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    // A write error may be reported only at close, so its result counts too.
    const bool closed = close(fd) == 0;
    if (written == bytes.size() && closed) return true;
    // O_EXCL ensures that this call created the file, so removing it cannot delete an older one.
    std::filesystem::remove(path);
    return false;
}

}  // namespace

std::unique_ptr<CHeadlessDemo> CHeadlessDemo::FromEnvironment(CDovivDlg& window) {
    const char* folder = std::getenv(kVariable);
    // An unset or empty variable means no demo was asked for, so nothing is printed; the refusals
    // below give their reason.
    if (folder == nullptr || folder[0] == '\0') return nullptr;
    if (std::strcmp(platform::Display().Name(), "headless") != 0) {
        std::fprintf(stderr, "dezodu: %s is taken only on the headless display\n", kVariable);
        return nullptr;
    }
    std::error_code error;
    // With the error_code argument a failed lookup gives false and does not throw.
    if (!std::filesystem::is_directory(folder, error)) {
        std::fprintf(stderr, "dezodu: %s: %s is not a folder\n", kVariable, folder);
        return nullptr;
    }
    return std::make_unique<CHeadlessDemo>(window, folder);
}

CHeadlessDemo::CHeadlessDemo(CDovivDlg& window, std::filesystem::path folder)
    : m_window(window), m_folder(std::move(folder)) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.lpszClassName = kClassName;
    RegisterClassW(&windowClass);
    // A message-only window is never shown; it exists here to receive the timer.
    m_hwnd = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (m_hwnd != nullptr) {
        SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetTimer(m_hwnd, kTimer, kTickMs, nullptr);
    }
}

CHeadlessDemo::~CHeadlessDemo() {
    if (m_hwnd != nullptr) {
        KillTimer(m_hwnd, kTimer);
        // Cleared before DestroyWindow, so a message handled during the destruction finds no
        // object to call.
        SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
        DestroyWindow(m_hwnd);
    }
}

LRESULT CALLBACK CHeadlessDemo::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER && wParam == kTimer) {
        if (auto* demo = reinterpret_cast<CHeadlessDemo*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) demo->OnTick();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void CHeadlessDemo::OnTick() {
    // Tested before Step::Done because Fail sets both; the other way round, the quit request would
    // never be sent.
    if (m_quitting) {
        // Before the main window exists the request waits for it.
        if (m_window.GetSafeHwnd() != nullptr) {
            Quit();
            m_quitting = false;
        }
        return;
    }
    if (m_step == Step::Done) return;
    // Ticks before the main window is visible are not counted, so a slow start does not use up the
    // limit.
    if (m_window.GetSafeHwnd() == nullptr || !::IsWindowVisible(m_window.GetSafeHwnd())) return;
    // 600 ticks of 100 ms give all the steps together about 60 seconds; the count is not reset
    // between steps.
    if (++m_ticks > kMaxTicks) {
        // Indexed by m_step, so the order must follow the Step enumerators: ClickTool is 2 and
        // gives "clicked". Done needs no text, as it has returned above.
        static const char* const kSteps[] = {"listed", "shown by its category", "clicked", "on"};
        CJovManager* manager = m_window.ToolList().GetManager();
        Fail(std::string("the accessory ") + kAccessory + " was not " + kSteps[static_cast<int>(m_step)] +
             " in time (the tool list holds " + std::to_string(manager != nullptr ? manager->GetCount() : 0) +
             " items)");
        return;
    }
    switch (m_step) {
        case Step::WaitForTool:
            if (ToolListed()) m_step = Step::OpenCategory;
            break;
        case Step::OpenCategory:
            if (OpenCategory()) m_step = Step::ClickTool;
            break;
        case Step::ClickTool:
            if (ClickTool()) m_step = Step::WaitUntilOn;
            break;
        case Step::WaitUntilOn:
            if (ToolOn()) {
                // Set before the pictures are written, so they are tried only once.
                m_step = Step::Done;
                if (!WritePictures()) Fail("cannot write the pictures into " + m_folder.string());
            }
            break;
        case Step::Done: break;
    }
}

bool CHeadlessDemo::ToolListed() {
    CComPtr<CJovItem> item = FindTool(m_window);
    CDovivIconListCtrl* list = m_window.ToolList().GetList(kAccessoryList);
    // The item in the manager is not enough: the later click needs its row in the list as well.
    return item && item->GetType() == JOV_ACCESSORY && list != nullptr && list->RowOf(kAccessory) >= 0;
}

bool CHeadlessDemo::OpenCategory() {
    CSkinListCtrl& container = m_window.ToolList();
    // The step is done when the view has really changed, not when the click was given; a later
    // tick sees the change.
    if (container.GetCurrentView() == kAccessoryList) return true;
    // Clicks only on ticks 10, 20, 30 and so on, which gives the view time to change between two
    // clicks.
    if (m_ticks % kClickEveryTicks == 0 && container.IsWindowVisible()) {
        RECT rect{};
        if (container.GetItemRect(kAccessoryList, &rect, LVIR_BOUNDS)) ClickAt(container.GetSafeHwnd(), rect);
    }
    return false;
}

bool CHeadlessDemo::ClickTool() {
    CDovivIconListCtrl* list = m_window.ToolList().GetList(kAccessoryList);
    const int row = list->RowOf(kAccessory);
    RECT rect{};
    if (!list->IsWindowVisible() || row < 0 || !list->GetItemRect(row, &rect, LVIR_BOUNDS)) return false;
    ClickAt(list->GetSafeHwnd(), rect);
    // Starts ToolOn's count anew for this click.
    m_settle = 0;
    return true;
}

bool CHeadlessDemo::ToolOn() {
    CComPtr<CJovItem> item = FindTool(m_window);
    if (!item || !item->IsActive()) {
        // A click lost (the list was rebuilt under it) is given again.
        if (++m_settle >= kClickEveryTicks) m_step = Step::ClickTool;
        return false;
    }
    // One counter serves two waits. While the accessory is off it climbs from 0, and at 10 the
    // click is repeated. Once the accessory is on it is raised to 10 and climbs to 20, so the
    // tenth tick with it on ends the step. Should it go off in between, the count is already at 10
    // or more and the next tick that finds it off asks for a new click at once.
    if (m_settle < kClickEveryTicks) m_settle = kClickEveryTicks;
    return ++m_settle >= kClickEveryTicks + kSettleTicks;
}

bool CHeadlessDemo::WritePictures() {
    const std::shared_ptr<platform::Surface> screen = platform::Display().Screenshot();
    if (!screen) return false;
    RECT rect{};
    ::GetWindowRect(m_window.GetSafeHwnd(), &rect);
    // Only the part of the window on the screen can be copied: one reaching from -20 to 300 gives
    // a picture 300 pixels wide.
    rect.left = std::max<LONG>(rect.left, 0);
    rect.top = std::max<LONG>(rect.top, 0);
    rect.right = std::min<LONG>(rect.right, screen->Width());
    rect.bottom = std::min<LONG>(rect.bottom, screen->Height());
    auto window = platform::Surface::Create(rect.right - rect.left, rect.bottom - rect.top);
    if (!window) return false;
    for (int y = 0; y < window->Height(); ++y)
        for (int x = 0; x < window->Width(); ++x) window->Set(x, y, screen->Get(rect.left + x, rect.top + y) | 0xFF000000u);
    std::vector<BYTE> windowPng, screenPng;
    // Both pictures are encoded before the first file is created, so an encoding failure leaves no
    // file behind.
    if (!platform::EncodePng(*window, false, windowPng) || !platform::EncodePng(*screen, false, screenPng)) return false;
    if (!WriteNewFile(m_folder / kWindowPicture, windowPng) || !WriteNewFile(m_folder / kScreenPicture, screenPng))
        return false;
    std::printf("%s%s\n", kReadyLine, m_folder.c_str());
    // Output to a pipe is buffered, so without the flush a waiting script might not see the line
    // while the program runs on.
    std::fflush(stdout);
    return true;
}

void CHeadlessDemo::Fail(const std::string& why) {
    std::fprintf(stderr, "dezodu: the headless demo failed: %s\n", why.c_str());
    m_step = Step::Done;
    m_quitting = true;
}

void CHeadlessDemo::Quit() {
    // Posted, not sent, so the shut-down does not run inside this object's timer call.
    if (m_window.GetSafeHwnd() != nullptr)
        ::PostMessageW(m_window.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(ID_TRAY_QUIT, 0), 0);
}
