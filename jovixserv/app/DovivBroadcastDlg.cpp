/*
 * Fills the account dialog from the stored settings and writes them back once the input is
 * complete. OnInitDialog copies the settings into the controls, and OnOK copies the controls into
 * the members, from which the getters serve the caller after the dialog has ended. A failed check
 * returns before the first setting is written.
 */
#include "jovixserv/app/DovivBroadcastDlg.h"

#include "jovixserv/app/AppMessageBox.h"
#include "jovixserv/app/AppResources.h"
#include "jovixserv/app/AppSettings.h"
#include "jovixserv/app/AppText.h"
#include "jovixserv/app/WebPages.h"
#include "jovixserv/common/ProtectedSetting.h"
#include "jovixserv/common/Settings.h"

CDovivBroadcastDlg::CDovivBroadcastDlg(CWnd* parent) : CSkinBaseDialog(IDD_BROADCAST, parent) {
    MapCommand(IDC_BROADCAST_SIGNUP, [this] { OnSignUp(); });
}

BOOL CDovivBroadcastDlg::OnInitDialog() {
    AddBitmapPart(IDB_BROADCAST, RECT{0, 0, -1, -1}, SKIN_LEFT, SKIN_TOP, SKIN_MOVE, 1, RGB(255, 0, 255));
    AddPngImage(IDR_PNG_BROADCAST, RECT{0, 0, -1, -1}, SKIN_LEFT, SKIN_TOP, SKIN_MOVE, 1);
    SetWindowText(L"Dezodu broadcast");
    CSkinBaseDialog::OnInitDialog();
    AddOwnZOrderLink(1);
    SetItemText(m_hWnd, IDC_BROADCAST_USER, RegGetString(kBroadcastUsernameValue));
    // A password stored in clear by an earlier version reads as it is.
    SetItemText(m_hWnd, IDC_BROADCAST_PASSWORD, RegGetProtectedString(kBroadcastPasswordValue));
    SetItemText(m_hWnd, IDC_BROADCAST_CHANNEL, RegGetString(kBroadcastChannelValue));
    CheckDlgButton(IDC_BROADCAST_REMEMBER,
                   RegGetString(kBroadcastPasswordRememberValue) == "yes" ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

void CDovivBroadcastDlg::OnSignUp() { OpenWebPage(BroadcastSignupPageUrl()); }

void CDovivBroadcastDlg::OnOK() {
    m_userName = ItemText(m_hWnd, IDC_BROADCAST_USER);
    m_password = ItemText(m_hWnd, IDC_BROADCAST_PASSWORD);
    m_channel = ItemText(m_hWnd, IDC_BROADCAST_CHANNEL);
    // The chain stops at the first empty field, so with both password and channel missing only the
    // password is named. nullptr means that all three are filled.
    const char* problem = m_userName.empty()   ? "Please specify the username"
                          : m_password.empty() ? "Please specify the password"
                          : m_channel.empty()  ? "Please specify the channel"
                                               : nullptr;
    if (problem != nullptr) {
        AppMessageBox(m_hWnd, problem, "Dezodu", MB_OK);
        return;
    }
    const bool remember = IsDlgButtonChecked(IDC_BROADCAST_REMEMBER) == BST_CHECKED;
    RegSetString(kBroadcastUsernameValue, m_userName.c_str());
    // Never in clear: a password that cannot be sealed is not remembered.
    if (!remember || !RegSetProtectedString(kBroadcastPasswordValue, m_password))
        RegSetString(kBroadcastPasswordValue, "");
    RegSetString(kBroadcastChannelValue, m_channel.c_str());
    RegSetString(kBroadcastPasswordRememberValue, remember ? "yes" : "no");
    EndDialog(IDOK);
}
