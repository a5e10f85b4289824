/*
 * Runs the sign-up form as two child dialogs laid over the display area of a tab control.
 * OnInitDialog creates the pages and tabs, and ShowSelectedPage places and switches them, then and
 * on each tab change. OnOK copies the fields into the application's registration record, checks
 * them, and closes the dialog only when the server answers 0.
 */
#include "jovixserv/app/RegisterDlg.h"

#include <string>

#include "jovixserv/app/AppMessageBox.h"
#include "jovixserv/app/AppResources.h"
#include "jovixserv/app/AppText.h"
#include "jovixserv/app/DovivServApp.h"
#include "jovixserv/app/RegistrationCheck.h"
#include "jovixserv/common/TracePoint.h"

namespace {


}  // namespace

CRegisterDlg::CRegisterDlg(CWnd* parent)
    : CSkinBaseDialog(IDD_REGISTER, parent),
      m_page1(std::make_unique<CRegisterPage1>()),
      m_page2(std::make_unique<CRegisterPage2>()) {}

CRegisterDlg::~CRegisterDlg() = default;

BOOL CRegisterDlg::OnInitDialog() {
    AddBitmapPart(IDB_REGISTER, RECT{0, 0, -1, -1}, SKIN_LEFT, SKIN_TOP, SKIN_MOVE, 1, RGB(255, 0, 255));
    AddPngImage(IDR_PNG_REGISTER, RECT{0, 0, -1, -1}, SKIN_LEFT, SKIN_TOP, SKIN_MOVE, 1);
    CSkinBaseDialog::OnInitDialog();
    AddOwnZOrderLink(1);
    m_tabs.SubclassWindow(::GetDlgItem(m_hWnd, IDC_REGISTER_TABS));
    m_page1->Create(m_pageIds[0], this);
    m_page2->Create(m_pageIds[1], this);
    m_tabs.InsertItem(0, L"Mandatory");
    m_tabs.InsertItem(1, L"Optional");
    // Called after both tabs are inserted, because the area left for a page depends on the tab
    // row.
    ShowSelectedPage();
    return TRUE;
}

void CRegisterDlg::ShowSelectedPage() {
    int selected = m_tabs.GetCurSel();
    // With no tab selected GetCurSel gives -1, and the first page is shown.
    if (selected < 0 || selected >= kPageCount) selected = 0;
    RECT area{};
    m_tabs.GetClientRect(&area);
    m_tabs.AdjustRect(FALSE, &area);
    RECT tabs{};
    m_tabs.GetWindowRect(&tabs);
    // The area is relative to the tab control, but the pages are children of the dialog, so it is
    // shifted by the control's position in the dialog. An area of (4, 24, 396, 296) in a control
    // at (10, 50) puts the page at (14, 74), 392 wide and 272 high.
    POINT origin{tabs.left, tabs.top};
    ::ScreenToClient(m_hWnd, &origin);
    ::OffsetRect(&area, origin.x, origin.y);
    // Both pages get the same place, the hidden one too. HWND_TOP keeps them above the tab
    // control, which is their sibling.
    for (int i = 0; i < kPageCount; ++i) {
        ::SetWindowPos(*Page(i), HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
                       i == selected ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
    }
}

BOOL CRegisterDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header != nullptr && header->idFrom == IDC_REGISTER_TABS && header->code == TCN_SELCHANGE) {
        // This notification comes after the selection has changed, so GetCurSel already names the
        // new tab.
        ShowSelectedPage();
        *result = 0;
        return TRUE;
    }
    return CSkinBaseDialog::OnNotify(wParam, lParam, result);
}

BOOL CRegisterDlg::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_TAB) {
        // Tab moves between the controls of the page shown, round within it.
        CDialog* page = Page(m_tabs.GetCurSel() == 1 ? 1 : 0);
        HWND focus = ::GetFocus();
        const BOOL back = (::GetKeyState(static_cast<int>(VK_SHIFT)) & 0x8000) != 0;
        // Focus outside the page shown, for instance on the tab control, gives no starting
        // control, and Tab then enters the page.
        HWND inPage = focus != nullptr && ::IsChild(*page, focus) ? focus : nullptr;
        HWND next = ::GetNextDlgTabItem(*page, inPage, back);
        if (next != nullptr) ::SetFocus(next);
        // Tab is consumed even when no control was found, so the base class does not move the
        // focus a second time.
        return TRUE;
    }
    return CSkinBaseDialog::PreTranslateMessage(msg);
}

void CRegisterDlg::OnOK() {
    CDovivServApp* app = DovivApp();
    if (app == nullptr) return;
    // A reference to the application's own record: each field read below is stored there at once,
    // whatever the outcome. Only the repeated password stays local.
    RegistrationInfo& form = app->m_registration;
    const HWND page1 = *m_page1;
    const HWND page2 = *m_page2;
    form.texts[RegistrationInfo::UserName] = ItemText(page1, IDC_REG_USER);
    form.texts[RegistrationInfo::Password] = ItemText(page1, IDC_REG_PASSWORD);
    const std::string repeated = ItemText(page1, IDC_REG_REPEAT);
    form.texts[RegistrationInfo::FirstName] = ItemText(page1, IDC_REG_FIRST_NAME);
    form.texts[RegistrationInfo::LastName] = ItemText(page1, IDC_REG_LAST_NAME);
    form.texts[RegistrationInfo::Email] = ItemText(page1, IDC_REG_EMAIL);
    form.texts[RegistrationInfo::Messenger] = ItemText(page1, IDC_REG_MESSENGER);
    const std::string problems = CheckRegistration(form, repeated);
    // No return yet: the second page is still read into the record, and the test after it stops
    // the sending.
    if (!problems.empty()) AppMessageBox(m_hWnd, problems.c_str(), "WARNING!", MB_OK);
    form.texts[RegistrationInfo::Phone] = ItemText(page2, IDC_REG_PHONE);
    form.texts[RegistrationInfo::Postcode] = ItemText(page2, IDC_REG_POSTCODE);
    form.texts[RegistrationInfo::Title] = ItemText(page2, IDC_REG_TITLE);
    form.texts[RegistrationInfo::Address] = ItemText(page2, IDC_REG_ADDRESS);
    form.texts[RegistrationInfo::City] = ItemText(page2, IDC_REG_CITY);
    form.texts[RegistrationInfo::Company] = ItemText(page2, IDC_REG_COMPANY);
    form.texts[RegistrationInfo::Country] = ItemText(page2, IDC_REG_COUNTRY);
    if (!problems.empty() || app->ClientHost() == nullptr) return;

    // Starts as a refusal, so a call that succeeds without setting the answer does not close the
    // dialog.
    std::int32_t answer = -1;
    const HRESULT result = app->ClientHost()->Register(form, &answer);
    if (FAILED(result)) {
        TRACE_POINT().Check(result);
        AppMessageBox(m_hWnd, "Error while trying to register in the server", "ERROR", MB_OK);
        return;
    }
    // The HRESULT told whether the call worked; this is the server's verdict. Any value but 0
    // shows the same message and leaves the dialog open for another try.
    if (answer != 0) {
        AppMessageBox(m_hWnd, "Such username already exists", "WARNING!", MB_OK);
        return;
    }
    CSkinBaseDialog::OnOK();
}
