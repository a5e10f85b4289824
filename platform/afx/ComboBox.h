// The combo box ("ComboBox", a drop-down list) as a window object.
#pragma once

#include <string>

#include "platform/afx/Wnd.h"

// Turns method calls into CB_ messages for the window in m_hWnd. Most go through Call, which
// narrows the result to int. The entries, their data and the selection live in the control, so
// nothing here can get out of step with it.
class CComboBox : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        // Runs before CreateEx, which needs the WC_COMBOBOXW class to exist.
        platform::RegisterControlClasses();
        return CreateEx(0, WC_COMBOBOXW, L"", style, rect, parent, id);
    }
    int AddString(LPCWSTR text) { return Call(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)); }
    int InsertString(int index, LPCWSTR text) {
        return Call(CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    }
    int DeleteString(UINT index) { return Call(CB_DELETESTRING, index, 0); }
    void ResetContent() { Call(CB_RESETCONTENT, 0, 0); }
    int GetCount() const { return Call(CB_GETCOUNT, 0, 0); }
    int GetCurSel() const { return Call(CB_GETCURSEL, 0, 0); }
    // An index of -1 clears the selection, and the control then answers CB_ERR (-1) although
    // nothing went wrong.
    int SetCurSel(int index) { return Call(CB_SETCURSEL, static_cast<WPARAM>(index), 0); }
    // The search starts after `start` and wraps round; -1 begins at the first entry.
    int FindStringExact(int start, LPCWSTR text) const {
        return Call(CB_FINDSTRINGEXACT, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text));
    }
    // The entry's text; empty for an index out of range.
    std::wstring GetLBText(int index) const {
        const int length = Call(CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
        if (length < 0) return {};
        // One character more than the length, for the zero CB_GETLBTEXT writes at the end. A
        // 5-character entry gets 6 and is cut back to 5 below.
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        Call(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(length));
        return text;
    }
    DWORD_PTR GetItemData(int index) const {
        // Sent without Call, whose int result would cut a 64-bit pointer stored as item data.
        return static_cast<DWORD_PTR>(::SendMessageW(m_hWnd, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
    }
    int SetItemData(int index, DWORD_PTR data) {
        return Call(CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data));
    }
    void ShowDropDown(BOOL show = TRUE) { Call(CB_SHOWDROPDOWN, show, 0); }
    BOOL GetDroppedState() const { return Call(CB_GETDROPPEDSTATE, 0, 0); }

private:
    int Call(UINT message, WPARAM wParam, LPARAM lParam) const {
        return static_cast<int>(::SendMessageW(m_hWnd, message, wParam, lParam));
    }
};
