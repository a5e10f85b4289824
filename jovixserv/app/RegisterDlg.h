// CRegisterDlg: the sign-up dialog. Two pages on a tab control ("Mandatory" and
// "Optional"); OK checks the form, and registers the account with the web service
// (synchronously). What was typed lands in the application's registration record, also
// when the dialog is cancelled or the registration fails.
#pragma once

#include <memory>

#include "jovixserv/app/RegisterPage1.h"
#include "jovixserv/app/RegisterPage2.h"
#include "jovixserv/skin/SkinBaseDialog.h"
#include "platform/afx/TabCtrl.h"

class CRegisterDlg : public CSkinBaseDialog {
public:
    static constexpr int kPageCount = 2;

    explicit CRegisterDlg(CWnd* parent = nullptr);
    ~CRegisterDlg() override;

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL PreTranslateMessage(MSG* msg) override;

    CDialog* Page(int index) { return index == 0 ? static_cast<CDialog*>(m_page1.get()) : m_page2.get(); }
    CTabCtrl& Tabs() { return m_tabs; }
    // Shows the page of the selected tab and hides the other.
    void ShowSelectedPage();

protected:
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    CTabCtrl m_tabs;
    const UINT m_pageIds[kPageCount] = {180, 181};
    std::unique_ptr<CRegisterPage1> m_page1;
    std::unique_ptr<CRegisterPage2> m_page2;
};
