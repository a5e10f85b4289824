// A dialog as a window object: made from a dialog template of the program's resources
// (or given directly), run modally (DoModal) or modeless (Create).
//
// Messages reach the object's WindowProc as for every CWnd. On top of that a dialog has
// a small message map, filled by the derived class (usually in its constructor):
// commands by id (menu items, button clicks), control notifications by code and id
// (EN_CHANGE, CBN_SELCHANGE ...) and window messages by number. Notifications of a
// control whose object handles them itself (reflection, CWnd::OnChildNotify) come first.
// IDOK and IDCANCEL without an entry run OnOK and OnCancel.
//
// The modal loop offers every message of the thread to PreTranslateMessage of the
// window objects from the message's window up to its top-level window, then to this
// dialog; the dialog's own PreTranslateMessage runs the keyboard navigation.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/afx/DataExchange.h"
#include "platform/afx/Wnd.h"

class CDialog : public CWnd {
public:
    CDialog() = default;
    explicit CDialog(UINT templateId, CWnd* parent = nullptr) : m_templateId(templateId), m_pParentWnd(parent) {}
    ~CDialog() override;

    // Modal: the template given to the constructor (or InitModalIndirect); the dialog's
    // result, or -1 when it could not be made. Without a parent the dialog is owned by the
    // application's main window (the active window when the main window owns it; without
    // an application main window, the active window), which it holds disabled while it
    // runs. While a dialog of the same template runs modally on the thread (an outer
    // loop), that one comes forward instead and the result is -1.
    virtual INT_PTR DoModal();
    // Modal, owned by `owner` (the active window when null), which need not be a window object
    // of this program's; a parent given to the constructor wins.
    INT_PTR DoModalOwnedBy(HWND owner);
    BOOL InitModalIndirect(const DLGTEMPLATE* dialog, CWnd* parent = nullptr);
    // Modeless.
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    BOOL CreateIndirect(const DLGTEMPLATE* dialog, CWnd* parent = nullptr);
    void EndDialog(int result);

    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    BOOL PreTranslateMessage(MSG* msg) override;
    virtual void DoDataExchange(CDataExchange* dx);
    // Runs DoDataExchange: `save` TRUE takes the controls' values into the members.
    BOOL UpdateData(BOOL save = TRUE);

    // The object of a control: its own when attached, else a stand-in owned by the dialog.
    CWnd* GetDlgItem(int id);
    void SetDlgItemText(int id, LPCWSTR text) { ::SetDlgItemTextW(m_hWnd, id, text); }
    std::wstring GetDlgItemText(int id) const;
    void CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
    UINT IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
    void SetDefID(UINT id) { ::SendMessageW(m_hWnd, DM_SETDEFID, id, 0); }
    DWORD GetDefID() { return static_cast<DWORD>(::SendMessageW(m_hWnd, DM_GETDEFID, 0, 0)); }
    void GotoDlgCtrl(CWnd* control) {
        if (control != nullptr) ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control->m_hWnd), TRUE);
    }
    void NextDlgCtrl() { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 0, FALSE); }
    void PrevDlgCtrl() { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 1, FALSE); }

protected:
    using Handler = std::function<void()>;
    using MessageHandler = std::function<LRESULT(WPARAM, LPARAM)>;

    // The message map.
    void MapCommand(UINT id, Handler handler) { MapControl(BN_CLICKED, id, std::move(handler)); }
    void MapControl(WORD code, UINT id, Handler handler) { m_commands[{code, id}] = std::move(handler); }
    void MapMessage(UINT message, MessageHandler handler) { m_messages[message] = std::move(handler); }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // A WM_COMMAND that no control kept for itself: the map, then IDOK and IDCANCEL.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // A WM_NOTIFY that no control kept for itself; FALSE for the default handling.
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);

    UINT m_templateId = 0;
    const DLGTEMPLATE* m_template = nullptr;
    CWnd* m_pParentWnd = nullptr;

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    const DLGTEMPLATE* Template() const;
    // `owner`: the window that owns the dialog when it has no parent window object.
    HWND Make(const DLGTEMPLATE* dialog, CWnd* parent, bool show, HWND owner = nullptr);
    BOOL ModalFilter(MSG* msg);
    void ReleaseStandIns();

    std::map<std::pair<WORD, UINT>, Handler> m_commands;
    std::map<UINT, MessageHandler> m_messages;
    std::map<HWND, std::unique_ptr<CWnd>> m_standIns;
    bool m_modal = false;
};
