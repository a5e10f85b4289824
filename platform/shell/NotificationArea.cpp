// The notification area's table of icons, its record of calls and its restart.
#include "platform/shell/NotificationArea.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/kernel/LastError.h"
#include "platform/user/DisplayDriver.h"
#include "platform/user/UserInternal.h"

namespace platform {
namespace {

// The first-version tooltip field counts its ending NUL, so FieldText, which reads at most size -
// 1 characters, takes 63 characters of text from it.
constexpr std::size_t kTipV1 = 64;

struct Area {
    std::mutex lock;
    // Guarded by `lock`.
    std::vector<NotifyIconCall> calls;
    std::vector<NotifyIconState> icons;  // in the order added
    // Null means no view, and that is a valid choice, so viewChosen and not this pointer tells
    // whether a view was picked.
    std::unique_ptr<NotificationView> view;
    bool viewChosen = false;
};

void OnWindowRemoved(HWND hwnd);

// The statics are initialised once, on first use, and the area is built before the hook that uses
// it is registered. All access to the table goes through here, so no icon can exist before the
// hook does.
Area& TheArea() {
    static Area area;
    // An icon goes with its window, as the shell drops the icon of a window that is gone.
    static const bool hooked = (AddWindowRemovedHook(&OnWindowRemoved), true);
    (void)hooked;
    return area;
}

// Text of a fixed field: up to its first NUL, at most size - 1 characters.
std::string FieldText(const CHAR* field, std::size_t size) { return std::string(field, strnlen(field, size - 1)); }

// The result points into the vector: it holds only while the lock is held and until an icon is
// added or erased. Callers that go on after unlocking take a copy.
NotifyIconState* Find(Area& area, HWND hwnd, UINT id) {
    auto it = std::find_if(area.icons.begin(), area.icons.end(),
                           [&](const NotifyIconState& icon) { return icon.hwnd == hwnd && icon.id == id; });
    return it == area.icons.end() ? nullptr : &*it;
}

NotificationView* ViewLocked(Area& area) {
    if (!area.viewChosen) {
        // Set before the attempt, so that a connection that does not open leaves the area without
        // a view and is not tried again on each call.
        area.viewChosen = true;
        if (std::strcmp(Display().Name(), "x11") == 0) area.view = MakeX11NotificationView(nullptr);
    }
    return area.view.get();
}

// Takes the area's lock itself, and the mutex is not recursive: call it only after the guard of
// the state change has ended.
NotificationView* View() {
    Area& area = TheArea();
    std::lock_guard guard(area.lock);
    return ViewLocked(area);
}

void OnWindowRemoved(HWND hwnd) {
    std::vector<UINT> removed;
    {
        Area& area = TheArea();
        std::lock_guard guard(area.lock);
        for (const auto& icon : area.icons)
            if (icon.hwnd == hwnd) removed.push_back(icon.id);
        // Leaves before View(), which could otherwise open an X11 connection just because a window
        // without icons went away.
        if (removed.empty()) return;
        std::erase_if(area.icons, [hwnd](const NotifyIconState& icon) { return icon.hwnd == hwnd; });
    }
    if (NotificationView* view = View())
        for (UINT id : removed) view->IconRemoved(hwnd, id);
}

// Sends the icon's callback message in the form of its version.
void PostToOwner(const NotifyIconState& icon, UINT message) {
    // An owner that never gave NIF_MESSAGE has no message to receive.
    if (icon.callback == 0) return;
    PostMessageW(icon.hwnd, icon.callback, icon.id, static_cast<LPARAM>(message));
}

}  // namespace

std::vector<NotifyIconCall> NotifyIconCalls() {
    std::lock_guard guard(TheArea().lock);
    // The copy is made before the guard is released, so the caller can read it while other threads
    // add calls.
    return TheArea().calls;
}

void ClearNotifyIconCalls() {
    std::lock_guard guard(TheArea().lock);
    TheArea().calls.clear();
}

std::vector<NotifyIconState> NotifyIcons() {
    std::lock_guard guard(TheArea().lock);
    return TheArea().icons;
}

void SelectNotificationView(std::unique_ptr<NotificationView> view) {
    // Declared outside the guarded block so that the old view is destroyed after the unlock; its
    // destructor then does not run under the area's lock.
    std::unique_ptr<NotificationView> old;
    {
        std::lock_guard guard(TheArea().lock);
        old = std::move(TheArea().view);
        TheArea().view = std::move(view);
        TheArea().viewChosen = true;
    }
}

const char* NotificationViewName() {
    NotificationView* view = View();
    return view != nullptr ? view->Name() : "none";
}

void RestartNotificationArea() {
    std::vector<std::pair<HWND, UINT>> removed;
    {
        std::lock_guard guard(TheArea().lock);
        for (const auto& icon : TheArea().icons) removed.emplace_back(icon.hwnd, icon.id);
        // The table is emptied before "TaskbarCreated" is posted. An owner that answers with
        // NIM_ADD would otherwise be refused, as its icon would still exist.
        TheArea().icons.clear();
    }
    if (NotificationView* view = View())
        for (const auto& [hwnd, id] : removed) view->IconRemoved(hwnd, id);
    const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    std::vector<HWND> windows;
    // The callback is a plain function pointer and cannot capture, so the vector travels through
    // the LPARAM. Returning TRUE keeps the enumeration going past windows of other processes.
    EnumWindows(
        [](HWND hwnd, LPARAM list) -> BOOL {
            DWORD process = 0;
            GetWindowThreadProcessId(hwnd, &process);
            if (process == static_cast<DWORD>(getpid())) reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    for (HWND hwnd : windows) PostMessageW(hwnd, taskbarCreated, 0, 0);
}

bool NotifyIconInput(HWND hwnd, UINT id, UINT mouseMessage, const POINT* at) {
    // A copy, because the table may change once the lock is released, and the posting below is
    // done without the lock.
    std::optional<NotifyIconState> icon;
    {
        std::lock_guard guard(TheArea().lock);
        if (NotifyIconState* found = Find(TheArea(), hwnd, id); found != nullptr && !found->hidden) icon = *found;
    }
    if (!icon) return false;
    // Recorded before anything is posted, so that the owner already finds this position when it
    // handles the message.
    if (at != nullptr) PointerSeenAt(*at);
    // With version 3, WM_LBUTTONUP gives two posts, WM_LBUTTONUP and then NIN_SELECT, while
    // WM_RBUTTONUP gives WM_CONTEXTMENU alone. With version 0 either one gives a single post,
    // unchanged.
    if (icon->version >= NOTIFYICON_VERSION) {
        if (mouseMessage == WM_RBUTTONUP) {
            PostToOwner(*icon, WM_CONTEXTMENU);
            return true;
        }
        PostToOwner(*icon, mouseMessage);
        if (mouseMessage == WM_LBUTTONUP) PostToOwner(*icon, NIN_SELECT);
        return true;
    }
    PostToOwner(*icon, mouseMessage);
    return true;
}

bool CloseNotifyIconBalloon(HWND hwnd, UINT id, bool clicked) {
    std::optional<NotifyIconState> icon;
    {
        std::lock_guard guard(TheArea().lock);
        NotifyIconState* found = Find(TheArea(), hwnd, id);
        // A balloon can be closed once only: a second close finds the text empty and returns
        // false, so the owner gets no second report.
        if (found == nullptr || found->balloon.empty()) return false;
        found->balloon.clear();
        found->balloonTitle.clear();
        icon = *found;
    }
    if (NotificationView* view = View()) view->IconChanged(*icon);
    if (icon->version >= NOTIFYICON_VERSION) PostToOwner(*icon, clicked ? NIN_BALLOONUSERCLICK : NIN_BALLOONTIMEOUT);
    return true;
}

}  // namespace platform

BOOL Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA data) {
    using namespace platform;
    // A call refused here is not recorded, unlike the calls that fail further down.
    if (data == nullptr || data->cbSize < NOTIFYICONDATAA_V1_SIZE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A size from 88 to 503 is treated as the first version, so none of the later fields is read
    // for it.
    const bool full = data->cbSize >= NOTIFYICONDATAA_FULL_SIZE;
    NotifyIconCall call;
    call.message = message;
    call.size = data->cbSize;
    call.hwnd = data->hWnd;
    call.id = data->uID;
    // The record keeps the flags as the caller gave them; the table is changed by the masked copy
    // below.
    call.flags = data->uFlags;
    call.callback = data->uCallbackMessage;
    call.icon = data->hIcon;
    call.tip = FieldText(data->szTip, full ? sizeof data->szTip : kTipV1);
    if (full) {
        call.state = data->dwState;
        call.stateMask = data->dwStateMask;
        call.info = FieldText(data->szInfo, sizeof data->szInfo);
        call.infoTitle = FieldText(data->szInfoTitle, sizeof data->szInfoTitle);
        call.timeoutOrVersion = data->uTimeout;
        call.infoFlags = data->dwInfoFlags;
    }
    // A first-version caller has only the message, icon and tip.
    const UINT flags = full ? data->uFlags : (data->uFlags & (NIF_MESSAGE | NIF_ICON | NIF_TIP));

    Area& area = TheArea();
    // These carry the outcome out of the locked block, so that the view and the owner are told
    // after the unlock.
    std::optional<NotifyIconState> changed;
    bool removed = false;
    bool balloonShown = false;
    BOOL result = FALSE;
    {
        std::lock_guard guard(area.lock);
        NotifyIconState* icon = Find(area, data->hWnd, data->uID);
        switch (message) {
            case NIM_ADD:
                if (icon != nullptr || !IsWindow(data->hWnd)) break;
                // The new entry starts with defaults and then takes the NIM_MODIFY path, so adding
                // and modifying apply the flags alike.
                area.icons.push_back(NotifyIconState{});
                icon = &area.icons.back();
                icon->hwnd = data->hWnd;
                icon->id = data->uID;
                [[fallthrough]];
            case NIM_MODIFY:
                if (icon == nullptr) break;
                if (flags & NIF_MESSAGE) icon->callback = data->uCallbackMessage;
                if (flags & NIF_ICON) icon->icon = data->hIcon;
                if (flags & NIF_TIP) icon->tip = call.tip;
                if (flags & NIF_STATE) {
                    // Only bits in the mask count: mask 1 with state 0 shows the icon, mask 0
                    // leaves it as it was.
                    if (call.stateMask & NIS_HIDDEN) icon->hidden = (call.state & NIS_HIDDEN) != 0;
                }
                if (flags & NIF_INFO) {
                    // Runs after NIF_STATE, so one call can show a hidden icon and give it a
                    // balloon. Empty text removes the balloon, and its title with it.
                    icon->balloon = icon->hidden ? std::string() : call.info;
                    icon->balloonTitle = icon->balloon.empty() ? std::string() : call.infoTitle;
                    icon->balloonFlags = call.infoFlags;
                    icon->balloonTimeout = call.timeoutOrVersion;
                    balloonShown = !icon->balloon.empty();
                }
                // Also covers a call that hides the icon without NIF_INFO: a balloon from earlier
                // must not outlast it.
                if (icon->hidden) {
                    icon->balloon.clear();
                    icon->balloonTitle.clear();
                }
                changed = *icon;
                result = TRUE;
                break;
            case NIM_DELETE:
                if (icon == nullptr) break;
                area.icons.erase(area.icons.begin() + (icon - area.icons.data()));
                removed = true;
                result = TRUE;
                break;
            case NIM_SETVERSION:
                // uVersion shares its storage with uTimeout, which lies beyond the first-version
                // layout, hence the need for the full size.
                if (icon == nullptr || !full || data->uVersion > 4) break;
                icon->version = data->uVersion;
                result = TRUE;
                break;
            // Other messages, NIM_SETFOCUS among them, are recorded with the result FALSE and
            // fail.
            default: break;
        }
        call.result = result;
        area.calls.push_back(call);
    }
    if (!result) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // NIM_SETVERSION sets neither value, so the view is not told of it.
    if (NotificationView* view = View()) {
        if (changed) view->IconChanged(*changed);
        if (removed) view->IconRemoved(data->hWnd, data->uID);
    }
    // balloonShown is set only on the path that also fills `changed`, so the dereference holds.
    if (balloonShown && changed->version >= NOTIFYICON_VERSION) PostToOwner(*changed, NIN_BALLOONSHOW);
    return TRUE;
}
