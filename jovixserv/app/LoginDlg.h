// CLoginDlg: the login dialog. Takes user name and password (prefilled from the
// application's login credentials), remembers them on request, logs in by itself after a
// six-second countdown when "Autologin on startup" is ticked, and logs in through the
// web-service client (synchronously: the wait keeps the message loop running). Ends with
// IDOK after a successful login, IDCANCEL after Exit or Escape.
#pragma once

#include "jovixserv/app/LoginCountdown.h"
#include "jovixserv/skin/SkinBaseDialog.h"
#include "jovixserv/skin/TrayNotifyIcon.h"

class CLoginDlg : public CSkinBaseDialog {
public:
    static constexpr UINT_PTR kCountdownTimer = 1;
    static constexpr UINT kCountdownPeriodMs = 1000;
    // Posted to itself by OnInitDialog: the dialog is up.
    static constexpr UINT kReadyMessage = WM_APP + 20;

    explicit CLoginDlg(CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    const CLoginCountdown& Countdown() const { return m_countdown; }
    bool IsLoggingIn() const { return m_loggingIn; }
    CTrayNotifyIcon& TrayIcon() { return m_trayIcon; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void OnCountdownTick();
    // Typing in or focusing an edit, or clicking "Remember my password".
    void StopCountdown();
    void OnAutologinClicked();
    void ShowCountdown(bool counting);
    void EnableInput(bool enable);

    CTrayNotifyIcon m_trayIcon;
    CLoginCountdown m_countdown;
    bool m_loggingIn = false;
    bool m_initialising = false;
};
