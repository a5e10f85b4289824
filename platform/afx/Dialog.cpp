#include "platform/afx/Dialog.h"

#include "platform/afx/WinApp.h"

namespace {

thread_local CDialog* t_creatingDialog = nullptr;

bool OwnedBy(HWND window, HWND top) {
    for (HWND owner = ::GetWindow(window, GW_OWNER); owner != nullptr; owner = ::GetWindow(owner, GW_OWNER))
        if (owner == top) return true;
    return false;
}

// The owner of a modal dialog run without a parent: the application's main window (in a
// program without one, the active window), or rather the window of it the user works in,
// the active window when the main window owns it (a dialog opened from a dialog). Null
// while the main window is not made yet (the main window's own run).
HWND DefaultOwner() {
    HWND top = nullptr;
    CWinApp* app = AfxGetApp();
    if (app != nullptr && app->m_pMainWnd != nullptr)
        top = app->m_pMainWnd->m_hWnd;
    else
        top = platform::DefaultModalOwner();
    if (top == nullptr || !::IsWindow(top)) return nullptr;
    top = ::GetAncestor(top, GA_ROOT);
    HWND active = ::GetActiveWindow();
    if (active != nullptr && active != top && ::IsWindowEnabled(active) && OwnedBy(active, top)) return active;
    return top;
}

// The first window of the owner chain, which a modal run holds too.
HWND FirstOwner(HWND owner) {
    HWND top = owner;
    for (HWND next = owner; next != nullptr; next = ::GetWindow(next, GW_OWNER)) top = next;
    return top;
}

}  // namespace

CDialog::~CDialog() { ReleaseStandIns(); }

void CDialog::ReleaseStandIns() {
    // Stand-ins only borrow their windows.
    for (auto& entry : m_standIns) entry.second->m_hWnd = nullptr;
    m_standIns.clear();
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT, WPARAM, LPARAM) {
    // The object is attached at the dialog's first message; from then on its WindowProc
    // sees every message before the default dialog handling that calls this procedure.
    if (t_creatingDialog != nullptr && FromHandlePermanent(hwnd) == nullptr) {
        CDialog* dialog = t_creatingDialog;
        t_creatingDialog = nullptr;
        dialog->SubclassWindow(hwnd);
    }
    return FALSE;
}

const DLGTEMPLATE* CDialog::Template() const {
    if (m_template != nullptr) return m_template;
    HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(m_templateId), RT_DIALOG);
    if (found == nullptr || ::SizeofResource(nullptr, found) != sizeof(DLGTEMPLATE)) return nullptr;
    return static_cast<const DLGTEMPLATE*>(::LockResource(::LoadResource(nullptr, found)));
}

HWND CDialog::Make(const DLGTEMPLATE* dialog, CWnd* parent, bool show, HWND owner) {
    if (m_hWnd != nullptr || dialog == nullptr) return nullptr;
    if (parent != nullptr) m_pParentWnd = parent;
    HWND parentHwnd = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : owner;
    t_creatingDialog = this;
    HWND hwnd = show ? ::CreateDialogIndirectParamW(nullptr, dialog, parentHwnd, &DialogProc, 0)
                     : platform::CreateDialogHidden(nullptr, dialog, parentHwnd, &DialogProc, 0);
    t_creatingDialog = nullptr;
    return hwnd;
}

INT_PTR CDialog::DoModalOwnedBy(HWND owner) {
    if (owner == nullptr) owner = ::GetActiveWindow();
    if (m_pParentWnd != nullptr || owner == nullptr) return CDialog::DoModal();
    // Lend the owner a window object for the run.
    CWnd lent;
    lent.m_hWnd = owner;
    m_pParentWnd = &lent;
    const INT_PTR result = CDialog::DoModal();
    m_pParentWnd = nullptr;
    lent.m_hWnd = nullptr;
    return result;
}

INT_PTR CDialog::DoModal() {
    const DLGTEMPLATE* dialog = Template();
    // A nested loop (a command that comes while the dialog runs) does not open it again.
    if (HWND running = platform::RunningModalDialog(dialog)) {
        ::SetActiveWindow(running);
        return -1;
    }
    HWND hwnd = Make(dialog, nullptr, false, m_pParentWnd == nullptr ? DefaultOwner() : nullptr);
    if (hwnd == nullptr) return -1;
    // The run holds the dialog's owner and the window that owns that one.
    const HWND owner = ::GetWindow(hwnd, GW_OWNER);
    const HWND first = FirstOwner(owner);
    const bool holdFirst = first != nullptr && first != owner && ::IsWindowEnabled(first);
    if (holdFirst) ::EnableWindow(first, FALSE);
    m_modal = true;
    const INT_PTR result = platform::RunModalDialog(hwnd, [this](MSG* msg) { return ModalFilter(msg); });
    m_modal = false;
    if (holdFirst && ::IsWindow(first)) ::EnableWindow(first, TRUE);
    ReleaseStandIns();
    return result;
}

BOOL CDialog::InitModalIndirect(const DLGTEMPLATE* dialog, CWnd* parent) {
    m_template = dialog;
    if (parent != nullptr) m_pParentWnd = parent;
    return dialog != nullptr ? TRUE : FALSE;
}

BOOL CDialog::ModalFilter(MSG* msg) {
    HWND top = msg->hwnd != nullptr ? ::GetAncestor(msg->hwnd, GA_ROOT) : nullptr;
    if (top != nullptr && WalkPreTranslateTree(top, msg)) return TRUE;
    // The modal dialog sees the thread's other messages too, as a main window does.
    if (top != m_hWnd && m_hWnd != nullptr) return PreTranslateMessage(msg);
    return FALSE;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    m_templateId = templateId;
    m_template = nullptr;
    return Make(Template(), parent, true) != nullptr ? TRUE : FALSE;
}

BOOL CDialog::CreateIndirect(const DLGTEMPLATE* dialog, CWnd* parent) {
    m_template = dialog;
    return Make(dialog, parent, true) != nullptr ? TRUE : FALSE;
}

void CDialog::EndDialog(int result) {
    if (m_hWnd != nullptr) ::EndDialog(m_hWnd, result);
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    if (m_hWnd == nullptr || msg == nullptr) return FALSE;
    return ::IsDialogMessageW(m_hWnd, msg);
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::UpdateData(BOOL save) {
    CDataExchange dx(this, save);
    DoDataExchange(&dx);
    return dx.m_bFailed ? FALSE : TRUE;
}

CWnd* CDialog::GetDlgItem(int id) {
    HWND control = ::GetDlgItem(m_hWnd, id);
    if (control == nullptr) return nullptr;
    if (CWnd* own = FromHandlePermanent(control)) return own;
    auto& standIn = m_standIns[control];
    if (!standIn) {
        standIn = std::make_unique<CWnd>();
        standIn->m_hWnd = control;
    }
    return standIn.get();
}

std::wstring CDialog::GetDlgItemText(int id) const {
    return WindowText(::GetDlgItem(m_hWnd, id));
}

BOOL CDialog::OnCommand(WPARAM wParam, LPARAM) {
    const auto id = static_cast<UINT>(LOWORD(wParam));
    const WORD code = HIWORD(wParam);
    auto found = m_commands.find({code, id});
    if (found != m_commands.end()) {
        Handler handler = found->second;  // the handler may change the map
        handler();
        return TRUE;
    }
    if (code != BN_CLICKED) return FALSE;
    if (id == static_cast<UINT>(IDOK)) {
        OnOK();
        return TRUE;
    }
    if (id == static_cast<UINT>(IDCANCEL)) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}

BOOL CDialog::OnNotify(WPARAM, LPARAM, LRESULT*) { return FALSE; }

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    switch (message) {
        case WM_INITDIALOG: return OnInitDialog();
        case WM_COMMAND:
            if (lParam != 0 && ReflectChildNotify(m_hWnd, message, wParam, lParam, &result)) return result;
            if (OnCommand(wParam, lParam)) return 0;
            break;
        case WM_NOTIFY:  // the control's own object had it first
            if (OnNotify(wParam, lParam, &result)) return result;
            break;
        case WM_NCDESTROY: {
            ReleaseStandIns();
            break;
        }
        default: {
            auto found = m_messages.find(message);
            if (found != m_messages.end()) {
                MessageHandler handler = found->second;
                return handler(wParam, lParam);
            }
            return CWnd::WindowProc(message, wParam, lParam);
        }
    }
    return DefWindowProc(message, wParam, lParam);
}
