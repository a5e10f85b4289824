/*
 * Runs a login dialog that can log in by itself after a cancellable countdown. Initialisation
 * fills the fields from the application's credentials and, if automatic login is on and both are
 * present, starts a timer whose ticks drive m_countdown. A click on the remember box, or focus or
 * typing in an edit, ends that countdown; the last tick and the OK button both lead to OnOK, which
 * saves the settings and calls the client host. Two flags keep the paths apart: m_initialising
 * hides the dialog's own field changes from the takeover logic, and m_loggingIn blocks a second
 * login, a cancel or a takeover while one is running.
 */
#include "jovixserv/app/LoginDlg.h"

#include <string>

#include "jovixserv/app/AppMessageBox.h"
#include "jovixserv/app/AppResources.h"
#include "jovixserv/app/AppSettings.h"
#include "jovixserv/app/AppText.h"
#include "jovixserv/app/DovivServApp.h"
#include "jovixserv/common/ProtectedSetting.h"
#include "jovixserv/common/Scrambler.h"
#include "jovixserv/common/Settings.h"
#include "jovixserv/common/TracePoint.h"
#include "platform/kernel/Text.h"
#include "platform/resource/Resource.h"

namespace {

// Text longer than 127 characters is cut to fit the buffer, and an id with no string gives an
// empty result because the buffer starts zeroed.
std::wstring LoadText(UINT id) {
    wchar_t buffer[128] = {};
    LoadStringW(nullptr, id, buffer, 128);
    return buffer;
}

// The resource text is itself the format string, so it may hold one integer placeholder and no
// other kind; only `value` is passed.
std::wstring Format(UINT id, int value) {
    const std::wstring format = LoadText(id);
    wchar_t buffer[160] = {};
    swprintf(buffer, 160, format.c_str(), value);
    return buffer;
}


}  // namespace

CLoginDlg::CLoginDlg(CWnd* parent) : CSkinBaseDialog(IDD_LOGIN, parent) {
    MapCommand(IDC_AUTOLOGIN, [this] { OnAutologinClicked(); });
    MapCommand(IDC_REMEMBER, [this] { StopCountdown(); });
    for (int id : {IDC_LOGIN_USER, IDC_LOGIN_PASSWORD}) {
        MapControl(EN_CHANGE, static_cast<UINT>(id), [this] { StopCountdown(); });
        MapControl(EN_SETFOCUS, static_cast<UINT>(id), [this] { StopCountdown(); });
    }
}

BOOL CLoginDlg::OnInitDialog() {
    // Set before the fields are filled, because setting an edit's text raises EN_CHANGE, which
    // would reach StopCountdown and clear the automatic login box.
    m_initialising = true;
    // The program's icon for the window manager and task lists.
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(LoadIconW(nullptr, MAKEINTRESOURCEW(IDI_TRAY))));
    CSkinBaseDialog::OnInitDialog();
    AddPngImage(IDR_PNG_LOGIN, RECT{0, 0, 0, 0}, SKIN_LEFT, SKIN_TOP, SKIN_MOVE, 1);
    AddOwnZOrderLink(1);
    m_countdown.Stop();

    CDovivServApp* app = DovivApp();
    const LoginCredentials credentials = app != nullptr ? app->m_credentials : LoginCredentials{};
    if (!credentials.user.empty()) SetItemText(m_hWnd, IDC_LOGIN_USER, credentials.user);
    if (!credentials.password.empty()) {
        SetItemText(m_hWnd, IDC_LOGIN_PASSWORD, credentials.password);
        CheckDlgButton(IDC_REMEMBER, BST_CHECKED);
    }
    bool counting = false;
    if (RegGetFlag(kAutologValue) && !credentials.user.empty() && !credentials.password.empty()) {
        CheckDlgButton(IDC_AUTOLOGIN, BST_CHECKED);
        m_countdown.Start();
        ::SetTimer(m_hWnd, kCountdownTimer, kCountdownPeriodMs, nullptr);
        counting = true;
    }
    SetWindowText(LoadText(IDS_LOGIN_TITLE).c_str());

    HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(IDI_TRAY));
    m_trayIcon.Create(this, 0, "Dezodu", "Loading Dezodu..", "Dezodu", 0, 2, icon, WM_USER + 255, IDR_LOGIN_TRAY_MENU,
                      false);
    // Focus moves made while the dialog comes up (its first control taking the focus) are
    // not the user taking over; those come after this message.
    ::PostMessageW(m_hWnd, kReadyMessage, 0, 0);
    // While counting down the focus waits on OK: focusing an edit is the user taking over.
    if (counting) {
        GotoDlgCtrl(GetDlgItem(IDOK));
        // FALSE tells the dialog manager that the focus is already placed; TRUE would let it move
        // the focus to the first control.
        return FALSE;
    }
    return TRUE;
}

LRESULT CLoginDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kReadyMessage) {
        m_initialising = false;
        return 0;
    }
    if (message == WM_TIMER && wParam == kCountdownTimer) {
        OnCountdownTick();
        return 0;
    }
    return CSkinBaseDialog::WindowProc(message, wParam, lParam);
}

// After the first tick Remaining() is 6 - 1 = 5, after the fifth it is 1; the sixth logs in
// instead of showing a number.
void CLoginDlg::ShowCountdown(bool counting) {
    if (counting) {
        SetWindowText(Format(IDS_LOGIN_TITLE_COUNTDOWN, m_countdown.Remaining()).c_str());
        SetDlgItemText(IDOK, Format(IDS_LOGIN_OK_COUNTDOWN, m_countdown.Remaining()).c_str());
    } else {
        SetWindowText(LoadText(IDS_LOGIN_TITLE).c_str());
        SetDlgItemText(IDOK, LoadText(IDS_LOGIN_OK).c_str());
    }
}

void CLoginDlg::OnCountdownTick() {
    switch (m_countdown.Tick()) {
        case CLoginCountdown::Step::Nothing: break;
        case CLoginCountdown::Step::Show: ShowCountdown(true); break;
        case CLoginCountdown::Step::Login:
            // Tick() has already stopped the countdown, so OnOK will not see it counting; the
            // plain captions are put back here.
            ShowCountdown(false);
            OnOK();
            break;
    }
}

// A checked automatic login box is the condition, not a running countdown, so editing a field
// after the countdown has ended clears the box too. The stored flag is not written here, unlike in
// OnAutologinClicked.
void CLoginDlg::StopCountdown() {
    if (m_initialising || m_loggingIn) return;
    if (IsDlgButtonChecked(IDC_AUTOLOGIN) != BST_CHECKED) return;
    CheckDlgButton(IDC_AUTOLOGIN, BST_UNCHECKED);
    ::KillTimer(m_hWnd, kCountdownTimer);
    m_countdown.Stop();
    ShowCountdown(false);
}

void CLoginDlg::OnAutologinClicked() {
    if (IsDlgButtonChecked(IDC_AUTOLOGIN) == BST_CHECKED) {
        RegSetFlag(kAutologValue, true);
    } else {
        RegSetFlag(kAutologValue, false);
        ::KillTimer(m_hWnd, kCountdownTimer);
        m_countdown.Stop();
    }
}

void CLoginDlg::EnableInput(bool enable) {
    for (int id : {IDC_LOGIN_USER, IDC_LOGIN_PASSWORD, IDCANCEL, IDOK}) ::EnableWindow(::GetDlgItem(m_hWnd, id), enable);
}

void CLoginDlg::OnOK() {
    // A login runs one at a time: a tick or a key queued before it started finds it running.
    if (m_loggingIn) return;
    const std::string user = ItemText(m_hWnd, IDC_LOGIN_USER);
    if (user.empty()) {
        AppMessageBox(m_hWnd, "Enter your login name", "Login info error", MB_OK);
        return;
    }
    // The name is stored before the password is checked, so it is kept even when the password is
    // missing or the login fails.
    RegSetString(kUserValue, ScrambleString(user).c_str());
    const std::string password = ItemText(m_hWnd, IDC_LOGIN_PASSWORD);
    if (password.empty()) {
        AppMessageBox(m_hWnd, "Enter your password", "Login info error", MB_OK);
        return;
    }
    if (IsDlgButtonChecked(IDC_REMEMBER) == BST_CHECKED) {
        // If the protected write fails, an empty value is stored, so an earlier password does not
        // stay behind.
        if (!RegSetProtectedString(kPasswordValue, ScrambleString(password))) RegSetString(kPasswordValue, "");
    } else {
        RegSetString(kPasswordValue, "");
    }
    CDovivServApp* app = DovivApp();
    if (app == nullptr || app->ClientHost() == nullptr) return;
    app->m_registration.texts[RegistrationInfo::UserName] = user;
    app->m_registration.texts[RegistrationInfo::Password] = password;

    m_loggingIn = true;
    // The login ends the countdown: no tick may start another one while this one waits.
    ::KillTimer(m_hWnd, kCountdownTimer);
    // Read before Stop() clears it: true when OK is pressed during the countdown, false when the
    // sixth tick led here.
    const bool wasCounting = m_countdown.IsCounting();
    m_countdown.Stop();
    if (wasCounting) ShowCountdown(false);
    EnableInput(false);
    app->m_credentials = {user, password};
    ShowWindow(SW_HIDE);
    m_trayIcon.Show(false);

    const HRESULT result = app->ClientHost()->Login(app->m_credentials);
    // Cleared before the error box so that a retry from the reopened dialog gets past the check at
    // the top.
    m_loggingIn = false;
    if (FAILED(result)) {
        TRACE_POINT().Check(result);
        AppMessageBox(m_hWnd, "Unable to login to the server\nCheck your Name and Password", "ERROR", MB_OK);
        EnableInput(true);
        ShowWindow(SW_SHOW);
        m_trayIcon.Hide(false);
        // A failed login turns automatic login off in the settings as well, so the next start does
        // not repeat it with the same credentials.
        if (IsDlgButtonChecked(IDC_AUTOLOGIN) == BST_CHECKED) {
            RegSetFlag(kAutologValue, false);
            CheckDlgButton(IDC_AUTOLOGIN, BST_UNCHECKED);
        }
        return;
    }
    m_trayIcon.RemoveIcon();
    CSkinBaseDialog::OnOK();
}

void CLoginDlg::OnCancel() {
    // Closing is refused while Login() is still on the stack, as OnOK goes on using the dialog and
    // its tray icon afterwards.
    if (m_loggingIn) return;
    ::KillTimer(m_hWnd, kCountdownTimer);
    m_trayIcon.RemoveIcon();
    CSkinBaseDialog::OnCancel();
}
