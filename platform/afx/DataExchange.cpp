/*
 * Each exchange function finds its control through PrepareCtrl, which marks the exchange failed
 * when there is none. For text and check state, m_bSaveAndValidate then picks the direction.
 */
#include "platform/afx/DataExchange.h"

HWND CDataExchange::PrepareCtrl(int id) {
    HWND control = m_pDlgWnd != nullptr ? ::GetDlgItem(m_pDlgWnd->m_hWnd, id) : nullptr;
    if (control == nullptr) Fail();
    return control;
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    // Exchanges run repeatedly and in both directions, so an object that already has a window is
    // left as it is.
    if (control.m_hWnd != nullptr) return;
    HWND hwnd = dx->PrepareCtrl(id);
    if (hwnd == nullptr || !control.SubclassWindow(hwnd)) dx->Fail();
}

void DDX_Text(CDataExchange* dx, int id, std::wstring& value) {
    HWND hwnd = dx->PrepareCtrl(id);
    if (hwnd == nullptr) return;
    if (!dx->m_bSaveAndValidate) {
        ::SetWindowTextW(hwnd, value.c_str());
        return;
    }
    value = CWnd::WindowText(hwnd);
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
    HWND hwnd = dx->PrepareCtrl(id);
    if (hwnd == nullptr) return;
    if (dx->m_bSaveAndValidate) value = static_cast<int>(::SendMessageW(hwnd, BM_GETCHECK, 0, 0));
    else ::SendMessageW(hwnd, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}
