/*
 * Creates a tooltip window and registers tools with it, each either a whole window or an id within
 * one. ToolInfo builds the identity that the add, delete and update messages carry, so a caller
 * passes the same window and id each time. Create has to succeed before tools are added.
 */
#include "platform/afx/ToolTipCtrl.h"

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
    InitCommonControls();
    // A pop-up is owned by a top-level window: the parent's, when the parent is a child.
    CWnd* owner = parent;
    if (parent != nullptr && parent->GetSafeHwnd() != nullptr) {
        HWND root = ::GetAncestor(parent->GetSafeHwnd(), GA_ROOT);
        // FromHandlePermanent finds only windows that already have an object, so a null owner here
        // means the root has none.
        if (root != parent->GetSafeHwnd()) owner = CWnd::FromHandlePermanent(root);
        if (owner == nullptr) {
            // The top-level window has no object: create with the handle directly.
            m_hWnd = nullptr;
            HWND hwnd = ::CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, TOOLTIPS_CLASSW, L"",
                                          WS_POPUP | TTS_NOPREFIX | style, 0, 0, 0, 0, root, nullptr, nullptr, nullptr);
            // The window was made without this object, so subclassing ties the two together.
            return hwnd != nullptr && SubclassWindow(hwnd);
        }
    }
    return CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, TOOLTIPS_CLASSW, L"",
                    WS_POPUP | TTS_NOPREFIX | style, RECT{0, 0, 0, 0}, owner, 0);
}

TTTOOLINFOW CToolTipCtrl::ToolInfo(CWnd* wnd, UINT_PTR id) {
    TTTOOLINFOW info{};
    info.cbSize = sizeof(info);
    HWND hwnd = wnd != nullptr ? wnd->GetSafeHwnd() : nullptr;
    // Id 0 stands for the window as a whole: its handle serves as the id, and its parent as the
    // window that gets the notifications. A window without a parent takes that role itself.
    if (id == 0) {
        info.uFlags = TTF_IDISHWND;
        info.hwnd = hwnd != nullptr ? ::GetParent(hwnd) : nullptr;
        if (info.hwnd == nullptr) info.hwnd = hwnd;
        info.uId = reinterpret_cast<UINT_PTR>(hwnd);
    } else {
        info.hwnd = hwnd;
        info.uId = id;
    }
    return info;
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, LPCWSTR text, LPCRECT rect, UINT_PTR id) {
    if (wnd == nullptr) return FALSE;
    TTTOOLINFOW info = ToolInfo(wnd, id);
    if (rect != nullptr) {
        // A rectangle of the window: known by the window and the id, even id 0.
        info.uFlags = 0;
        info.hwnd = wnd->GetSafeHwnd();
        info.uId = id;
        info.rect = *rect;
    }
    // The structure's field is not const, hence the cast.
    info.lpszText = const_cast<LPWSTR>(text);
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
}

void CToolTipCtrl::DelTool(CWnd* wnd, UINT_PTR id) {
    TTTOOLINFOW info = ToolInfo(wnd, id);
    SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::UpdateTipText(LPCWSTR text, CWnd* wnd, UINT_PTR id) {
    TTTOOLINFOW info = ToolInfo(wnd, id);
    info.lpszText = const_cast<LPWSTR>(text);
    SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::SetToolRect(CWnd* wnd, UINT_PTR id, LPCRECT rect) {
    // Without a rectangle the tool stays as it is.
    if (rect == nullptr) return;
    TTTOOLINFOW info = ToolInfo(wnd, id);
    info.rect = *rect;
    SendMessage(TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&info));
}
