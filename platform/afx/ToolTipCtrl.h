// The tooltip control as a window object: a top-most pop-up owned by `parent`. Relay
// the owner's mouse messages (RelayEvent, usually from PreTranslateMessage).
#pragma once

#include "platform/afx/Wnd.h"
#include "platform/user/CommCtrl.h"

class CToolTipCtrl : public CWnd {
public:
    BOOL Create(CWnd* parent, DWORD style = 0);
    // A tool over a whole window (id 0: the window itself) or over `rect` of the window.
    BOOL AddTool(CWnd* wnd, LPCWSTR text, LPCRECT rect = nullptr, UINT_PTR id = 0);
    void DelTool(CWnd* wnd, UINT_PTR id = 0);
    void UpdateTipText(LPCWSTR text, CWnd* wnd, UINT_PTR id = 0);
    void SetToolRect(CWnd* wnd, UINT_PTR id, LPCRECT rect);
    void Activate(BOOL activate) { SendMessage(TTM_ACTIVATE, activate); }
    void RelayEvent(MSG* msg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg)); }
    void SetDelayTime(DWORD which, int ms) { SendMessage(TTM_SETDELAYTIME, which, MAKELPARAM(static_cast<WORD>(ms), 0)); }
    int GetDelayTime(DWORD which) { return static_cast<int>(SendMessage(TTM_GETDELAYTIME, which)); }
    void SetTipBkColor(COLORREF color) { SendMessage(TTM_SETTIPBKCOLOR, color); }
    COLORREF GetTipBkColor() { return static_cast<COLORREF>(SendMessage(TTM_GETTIPBKCOLOR)); }
    void SetTipTextColor(COLORREF color) { SendMessage(TTM_SETTIPTEXTCOLOR, color); }
    int SetMaxTipWidth(int width) { return static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, width)); }
    BOOL SetTitle(UINT icon, LPCWSTR title) {
        return static_cast<BOOL>(SendMessage(TTM_SETTITLEW, icon, reinterpret_cast<LPARAM>(title)));
    }
    int GetToolCount() { return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT)); }
    void Pop() { SendMessage(TTM_POP); }
    void Update() { SendMessage(TTM_UPDATE); }

private:
    static TTTOOLINFOW ToolInfo(CWnd* wnd, UINT_PTR id);
};
