// The edit control ("Edit") as a window object.
#pragma once

#include <string>

#include "platform/afx/Wnd.h"

// Turns method calls into messages for the edit control in m_hWnd, which itself holds the text,
// selection and limit. Copy, Cut, Clear and ReplaceSel work on the current selection, so a SetSel
// before them decides what they touch.
class CEdit : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        platform::RegisterControlClasses();
        return CreateEx(0, WC_EDITW, L"", style, rect, parent, id);
    }
    // SetSel(0, -1) selects the whole text; a start of -1 removes the selection.
    void SetSel(int start, int end, BOOL noScroll = FALSE) {
        ::SendMessageW(m_hWnd, EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end));
        // EM_SETSEL does not bring the caret into view by itself.
        if (!noScroll) ::SendMessageW(m_hWnd, EM_SCROLLCARET, 0, 0);
    }
    void GetSel(int& start, int& end) const {
        // The positions come back through these 32-bit variables because the message's packed
        // return value has only 16 bits for each.
        DWORD s = 0;
        DWORD e = 0;
        ::SendMessageW(m_hWnd, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
        start = static_cast<int>(s);
        end = static_cast<int>(e);
    }
    void ReplaceSel(LPCWSTR text, BOOL canUndo = FALSE) {
        ::SendMessageW(m_hWnd, EM_REPLACESEL, canUndo, reinterpret_cast<LPARAM>(text));
    }
    // Limits what the user can enter, not text set by the program.
    void SetLimitText(UINT max) { ::SendMessageW(m_hWnd, EM_LIMITTEXT, max, 0); }
    BOOL SetReadOnly(BOOL readOnly = TRUE) {
        return static_cast<BOOL>(::SendMessageW(m_hWnd, EM_SETREADONLY, readOnly, 0));
    }
    void SetPasswordChar(wchar_t ch) { ::SendMessageW(m_hWnd, EM_SETPASSWORDCHAR, ch, 0); }
    int GetLineCount() const { return static_cast<int>(::SendMessageW(m_hWnd, EM_GETLINECOUNT, 0, 0)); }
    int GetFirstVisibleLine() const {
        return static_cast<int>(::SendMessageW(m_hWnd, EM_GETFIRSTVISIBLELINE, 0, 0));
    }
    void LineScroll(int lines) { ::SendMessageW(m_hWnd, EM_LINESCROLL, 0, lines); }
    void Copy() { ::SendMessageW(m_hWnd, WM_COPY, 0, 0); }
    void Cut() { ::SendMessageW(m_hWnd, WM_CUT, 0, 0); }
    void Paste() { ::SendMessageW(m_hWnd, WM_PASTE, 0, 0); }
    void Clear() { ::SendMessageW(m_hWnd, WM_CLEAR, 0, 0); }
    std::wstring GetText() const { return WindowText(m_hWnd); }
};
