/*
 * Runs one notification-area icon through Shell_NotifyIconA, with m_data as the record sent in
 * every call. Create loads the menu, hooks the root window and adds the icon; later methods set
 * uFlags to just the parts they change and send the same record again. Because m_data keeps the
 * latest icon and tip, AddAgain can rebuild the icon after it was deleted or forgotten. m_created
 * and m_hidden decide which calls do anything, and the owner has to forward its callback message
 * to OnTrayNotification.
 */
#include "jovixserv/skin/TrayNotifyIcon.h"

#include <cstring>

namespace {

// Copies `text` into a fixed field, cut to the field's size less the terminator.
template <std::size_t N>
void CopyField(CHAR (&field)[N], const char* text) {
    // strncpy adds no terminator when the text fills all N - 1 bytes; the zeroed last byte
    // supplies it. A null text leaves the field empty.
    std::memset(field, 0, N);
    if (text != nullptr) std::strncpy(field, text, N - 1);
}

}  // namespace

// Only hands over the pointer; no window is hooked until Create.
CTrayNotifyIcon::CTrayNotifyIcon() { m_hooker.SetIcon(this); }

CTrayNotifyIcon::~CTrayNotifyIcon() {
    // RemoveIcon returns early when adding the icon had failed, although Create had already hooked
    // the window, hence the separate unhooking. The menu outlives RemoveIcon and is freed here.
    RemoveIcon();
    m_hooker.UnhookWindow();
    if (m_menu != nullptr) DestroyMenu(m_menu);
}

void CTrayNotifyIcon::SetBalloonFlags(UINT balloonType, bool noSound) {
    switch (balloonType) {
        case 0: m_data.dwInfoFlags = NIIF_WARNING; break;
        case 1: m_data.dwInfoFlags = NIIF_ERROR; break;
        case 2: m_data.dwInfoFlags = NIIF_INFO; break;
        case 3: m_data.dwInfoFlags = NIIF_NONE; break;
        case 4: m_data.dwInfoFlags = NIIF_USER; break;
        // An unknown type leaves the flags as they were.
        default: break;
    }
    if (noSound) m_data.dwInfoFlags |= NIIF_NOSOUND;
}

bool CTrayNotifyIcon::Create(CWnd* owner, UINT id, const char* tip, const char* balloonText,
                             const char* balloonTitle, UINT timeout, UINT balloonType, HICON icon,
                             UINT callbackMessage, UINT menuId, bool noSound) {
    // A second Create is refused until RemoveIcon has cleared m_created.
    if (m_created || owner == nullptr || owner->GetSafeHwnd() == nullptr) return false;
    // A menuId of 0 means that the menu has the same resource id as the icon.
    HMENU menu = LoadMenuW(nullptr, MAKEINTRESOURCEW(menuId != 0 ? menuId : id));
    if (menu == nullptr) return false;
    HMENU popup = GetSubMenu(menu, 0);
    if (popup == nullptr) {
        DestroyMenu(menu);
        return false;
    }
    // Marks the entry at position 0, the same one a double click runs in OnTrayNotification.
    SetMenuDefaultItem(popup, 0, TRUE);
    // The old menu goes only once the new one is known to have a popup, so a failed load leaves it
    // in place.
    if (m_menu != nullptr) DestroyMenu(m_menu);
    m_menu = menu;

    // The shell broadcasts "TaskbarCreated" to top-level windows, so the root window is hooked,
    // while the icon's own messages still go to the owner.
    HWND frame = GetAncestor(owner->GetSafeHwnd(), GA_ROOT);
    if (frame == nullptr) frame = owner->GetSafeHwnd();
    if (m_hooker.GetHwnd() != frame) {
        m_hooker.UnhookWindow();
        m_hooker.HookWindow(frame);
    }
    m_owner = owner;

    m_data = NOTIFYICONDATAA{};
    m_data.cbSize = NOTIFYICONDATAA_FULL_SIZE;
    m_data.hWnd = owner->GetSafeHwnd();
    m_data.uID = id;
    m_data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO;
    m_data.uCallbackMessage = callbackMessage;
    m_data.hIcon = icon;
    CopyField(m_data.szTip, tip);
    CopyField(m_data.szInfo, balloonText);
    CopyField(m_data.szInfoTitle, balloonTitle);
    m_data.uTimeout = timeout;
    SetBalloonFlags(balloonType, noSound);

    m_created = Shell_NotifyIconA(NIM_ADD, &m_data) != FALSE;
    m_hidden = false;
    m_data.cbSize = NOTIFYICONDATAA_FULL_SIZE;
    // In the Windows structure uVersion shares its storage with uTimeout, so it is written only
    // after NIM_ADD has carried the timeout.
    m_data.uVersion = NOTIFYICON_VERSION;
    // Recorded only if the shell accepts it; AddAgain skips the version step while this is 0.
    if (Shell_NotifyIconA(NIM_SETVERSION, &m_data)) m_version = NOTIFYICON_VERSION;
    return m_created;
}

bool CTrayNotifyIcon::SetBalloonText(const char* text, const char* title, UINT balloonType, UINT timeout, HICON icon,
                                     bool noSound) {
    if (!m_created) return false;
    m_data.cbSize = NOTIFYICONDATAA_FULL_SIZE;
    // Limits the change to the balloon. A null or empty text empties szInfo, which takes down a
    // balloon still on display.
    m_data.uFlags = NIF_INFO;
    CopyField(m_data.szInfo, text);
    CopyField(m_data.szInfoTitle, title);
    m_data.uTimeout = timeout;
    if (balloonType == 4) m_data.hIcon = icon;
    SetBalloonFlags(balloonType, noSound);
    return Shell_NotifyIconA(NIM_MODIFY, &m_data) != FALSE;
}

std::string CTrayNotifyIcon::GetBalloonText() const {
    if (!m_created) return {};
    // Gives the text last set, whether or not the balloon is still on screen.
    return std::string(m_data.szInfo, strnlen(m_data.szInfo, sizeof m_data.szInfo));
}

bool CTrayNotifyIcon::SetIcon(HICON icon) {
    if (!m_created) return false;
    m_data.cbSize = NOTIFYICONDATAA_FULL_SIZE;
    m_data.uFlags = NIF_ICON;
    // The handle stays in m_data for AddAgain, so it must remain valid as long as the icon is in
    // use; this class does not destroy it.
    m_data.hIcon = icon;
    return Shell_NotifyIconA(NIM_MODIFY, &m_data) != FALSE;
}

void CTrayNotifyIcon::Hide(bool useState) {
    if (m_hidden) return;
    // With useState the icon stays registered and is only marked hidden. Otherwise it is deleted
    // from the area, but m_created stays true so that Show can add it back.
    if (useState) {
        m_data.cbSize = NOTIFYICONDATAA_FULL_SIZE;
        m_data.uFlags = NIF_STATE;
        m_data.dwState = NIS_HIDDEN;
        m_data.dwStateMask = NIS_HIDDEN;
        Shell_NotifyIconA(NIM_MODIFY, &m_data);
    } else {
        m_data.cbSize = NOTIFYICONDATAA_V1_SIZE;
        m_data.uFlags = 0;
        Shell_NotifyIconA(NIM_DELETE, &m_data);
    }
    m_hidden = true;
}

BOOL CTrayNotifyIcon::AddAgain() {
    m_data.cbSize = NOTIFYICONDATAA_V1_SIZE;
    // NIF_INFO is left out, so adding the icon again does not bring its last balloon up once more.
    m_data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    const BOOL added = Shell_NotifyIconA(NIM_ADD, &m_data);
    if (added && m_version != 0) {
        // An icon added again keeps the form of its messages.
        m_data.cbSize = NOTIFYICONDATAA_FULL_SIZE;
        m_data.uVersion = m_version;
        Shell_NotifyIconA(NIM_SETVERSION, &m_data);
    }
    return added;
}

void CTrayNotifyIcon::Show(bool useState) {
    if (!m_hidden) return;
    if (useState) {
        m_data.cbSize = NOTIFYICONDATAA_FULL_SIZE;
        m_data.uFlags = NIF_STATE;
        m_data.dwState = 0;
        m_data.dwStateMask = NIS_HIDDEN;
        // The area forgets hidden icons when it restarts: such an icon is added again.
        if (!Shell_NotifyIconA(NIM_MODIFY, &m_data) && m_created) AddAgain();
    } else {
        AddAgain();
    }
    m_hidden = false;
}

void CTrayNotifyIcon::RemoveIcon() {
    // Makes repeated calls harmless, as when the owner's WM_DESTROY comes before the destructor.
    if (!m_created) return;
    m_data.uFlags = 0;
    Shell_NotifyIconA(NIM_DELETE, &m_data);
    m_hooker.UnhookWindow();
    m_created = false;
}

LRESULT CTrayNotifyIcon::OnTrayNotification(WPARAM id, LPARAM mouseMessage) {
    // Expects the icon id in wParam and the event in lParam, the layout used up to
    // NOTIFYICON_VERSION. Returns 0 for another icon's message and 1 for this one's, even if the
    // event leads to no action.
    if (id != m_data.uID || m_owner == nullptr || m_menu == nullptr) return 0;
    HMENU popup = GetSubMenu(m_menu, 0);
    if (popup == nullptr) return 0;
    HWND owner = m_owner->GetSafeHwnd();
    switch (static_cast<UINT>(mouseMessage)) {
        case WM_RBUTTONUP:
        case WM_CONTEXTMENU:
        case NIN_KEYSELECT: {
            POINT at{};
            GetCursorPos(&at);
            // Without the owner in the foreground the menu would not close on a click elsewhere.
            // The WM_NULL posted afterwards forces a task switch, so that the next menu does not
            // vanish as soon as it opens.
            SetForegroundWindow(owner);
            TrackPopupMenu(popup, TPM_LEFTBUTTON, at.x, at.y, 0, owner, nullptr);
            PostMessageW(owner, WM_NULL, 0, 0);
            break;
        }
        case WM_LBUTTONDBLCLK:
            SetForegroundWindow(owner);
            // Sent as a plain menu command, so the owner handles it just like a choice from the
            // popup.
            SendMessageW(owner, WM_COMMAND, GetMenuItemID(popup, 0), 0);
            break;
        default: break;
    }
    return 1;
}
