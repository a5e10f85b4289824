// CDovivBroadcastDlg: dialog 105, the account for a live broadcast (user name, password,
// channel, "Remember the password (unsecure!)"). Start checks that all three are given
// (the first one missing is named and the dialog stays), stores them (the password sealed,
// and only when remembered) and ends with IDOK; Cancel stores nothing. "Sign Up to Mogulus"
// opens the service's sign-up page.
#pragma once

#include <string>

#include "jovixserv/skin/SkinBaseDialog.h"

class CDovivBroadcastDlg : public CSkinBaseDialog {
public:
    explicit CDovivBroadcastDlg(CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;

    const std::string& GetUserName() const { return m_userName; }
    const std::string& GetPassword() const { return m_password; }
    const std::string& GetChannel() const { return m_channel; }

private:
    void OnSignUp();

    std::string m_userName;
    std::string m_password;
    std::string m_channel;
};
