// The status bar ("msctls_statusbar32") as a window object.
#pragma once

#include <string>

#include "platform/afx/Wnd.h"
#include "platform/user/CommCtrl.h"

// Drives the status bar by messages; the parts and texts are kept in the control, not here. Panes
// are numbered from 0 in the order of the edges given to SetParts, and the text and rectangle
// calls use those numbers.
class CStatusBarCtrl : public CWnd {
public:
    // InitCommonControls comes first so that the window class is registered when CreateEx asks for
    // it.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        InitCommonControls();
        return CreateEx(0, STATUSCLASSNAMEW, L"", style, rect, parent, id);
    }
    // Right edges of the parts in client pixels; -1 reaches the bar's right edge.
    BOOL SetParts(int count, const int* rightEdges) {
        return static_cast<BOOL>(SendMessage(SB_SETPARTS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(rightEdges)));
    }
    int GetParts(int count, int* rightEdges) {
        return static_cast<int>(SendMessage(SB_GETPARTS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(rightEdges)));
    }
    // `pane` 255 (SB_SIMPLEID) is the text of simple mode; `type` SBT_NOBORDERS or SBT_POPOUT.
    BOOL SetText(LPCWSTR text, int pane, int type) {
        return static_cast<BOOL>(SendMessage(SB_SETTEXTW, static_cast<WPARAM>((pane & 0xFF) | (type & 0xFF00)),
                                             reinterpret_cast<LPARAM>(text)));
    }
    std::wstring GetText(int pane) {
        const LRESULT info = SendMessage(SB_GETTEXTLENGTHW, static_cast<WPARAM>(pane));
        // The low word is the length without the terminator. A text of 5 characters gets a buffer
        // of 6, cut back to 5 afterwards.
        std::wstring text(static_cast<size_t>(LOWORD(info)) + 1, L'\0');
        SendMessage(SB_GETTEXTW, static_cast<WPARAM>(pane), reinterpret_cast<LPARAM>(text.data()));
        text.resize(LOWORD(info));
        return text;
    }
    void SetTipText(int pane, LPCWSTR text) { SendMessage(SB_SETTIPTEXTW, static_cast<WPARAM>(pane), reinterpret_cast<LPARAM>(text)); }
    std::wstring GetTipText(int pane) {
        wchar_t buffer[256] = {};
        // The high word gives the buffer size in characters, so at most 255 and the terminator
        // fit.
        SendMessage(SB_GETTIPTEXTW, MAKEWPARAM(static_cast<WORD>(pane), 256), reinterpret_cast<LPARAM>(buffer));
        return buffer;
    }
    void SetSimple(BOOL simple = TRUE) { SendMessage(SB_SIMPLE, simple); }
    BOOL IsSimple() { return static_cast<BOOL>(SendMessage(SB_ISSIMPLE)); }
    BOOL GetRect(int pane, LPRECT rect) {
        return static_cast<BOOL>(SendMessage(SB_GETRECT, static_cast<WPARAM>(pane), reinterpret_cast<LPARAM>(rect)));
    }
};
