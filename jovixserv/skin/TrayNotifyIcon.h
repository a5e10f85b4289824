// One icon of the program in the notification area: tooltip, balloon, a popup menu on a
// right click or from the keyboard, the menu's first command on a double click, and the
// icon brought back when the notification area restarts. UI thread only.
#pragma once

#include <string>

#include "jovixserv/skin/TrayIconHooker.h"
#include "platform/shell/ShellApi.h"

class CTrayNotifyIcon {
public:
    CTrayNotifyIcon();
    virtual ~CTrayNotifyIcon();
    CTrayNotifyIcon(const CTrayNotifyIcon&) = delete;
    CTrayNotifyIcon& operator=(const CTrayNotifyIcon&) = delete;

    // Balloon types: 0 warning, 1 error, 2 information, 3 none, 4 the given icon.
    bool Create(CWnd* owner, UINT id, const char* tip, const char* balloonText, const char* balloonTitle,
                UINT timeout, UINT balloonType, HICON icon, UINT callbackMessage, UINT menuId, bool noSound);
    bool SetBalloonText(const char* text, const char* title, UINT balloonType, UINT timeout, HICON icon,
                        bool noSound);
    std::string GetBalloonText() const;
    bool SetIcon(HICON icon);
    void Hide(bool useState);
    void Show(bool useState);
    void RemoveIcon();
    // The owner passes its callback message here.
    virtual LRESULT OnTrayNotification(WPARAM id, LPARAM mouseMessage);

    bool IsCreated() const { return m_created; }
    bool IsHidden() const { return m_hidden; }
    const NOTIFYICONDATAA& Data() const { return m_data; }

private:
    void SetBalloonFlags(UINT balloonType, bool noSound);
    // NIM_ADD with the first version's fields, then the icon's version again.
    BOOL AddAgain();

    NOTIFYICONDATAA m_data{};
    bool m_created = false;
    bool m_hidden = false;
    CWnd* m_owner = nullptr;
    CTrayIconHooker m_hooker;
    HMENU m_menu = nullptr;
    UINT m_version = 0;  // the version set after the icon was added
};
