/*
 * Converts between the program's UTF-8 strings and the wide text of dialog controls and combo
 * boxes.
 */
#include "jovixserv/app/AppText.h"

#include "platform/afx/Wnd.h"
#include "platform/kernel/Text.h"

std::string ItemText(HWND dialog, int id) {
    return platform::WideToUtf8(CWnd::WindowText(::GetDlgItem(dialog, id)));
}

void SetItemText(HWND dialog, int id, const std::string& text) {
    ::SetDlgItemTextW(dialog, id, platform::Utf8ToWide(text).c_str());
}

int ComboAdd(HWND combo, const std::string& text) {
    const std::wstring wide = platform::Utf8ToWide(text);
    // The wide string lives until SendMessageW returns, which is as long as the pointer is needed.
    return static_cast<int>(::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str())));
}

int ComboFindExact(HWND combo, const std::string& text) {
    const std::wstring wide = platform::Utf8ToWide(text);
    // The start index -1 makes the search cover the whole list from its first entry.
    return static_cast<int>(
        ::SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(wide.c_str())));
}
