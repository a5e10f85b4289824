// The save-file and open-file dialogs as an object: the filter is written with '|'
// between descriptions and patterns ("Audio MP3|*.mp3|"), as the class library takes it.
#pragma once

#include <string>

#include "platform/afx/Wnd.h"
#include "platform/commdlg/CommDlg.h"

class CFileDialog {
public:
    CFileDialog(BOOL openFileDialog, LPCWSTR defaultExtension = nullptr, LPCWSTR fileName = nullptr,
                DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR filter = nullptr, CWnd* parent = nullptr,
                DWORD size = 0, BOOL vistaStyle = TRUE);
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // IDOK with the chosen path, IDCANCEL otherwise.
    INT_PTR DoModal();
    std::wstring GetPathName() const { return m_file; }
    // The name without its folder, and its extension without the dot.
    std::wstring GetFileName() const;
    std::wstring GetFileExt() const;

    OPENFILENAMEW m_ofn{};

private:
    BOOL m_open;
    std::wstring m_defaultExtension;
    std::wstring m_filter;  // '\0'-separated, ended by two zeros
    std::wstring m_file;
    wchar_t m_buffer[4096] = {};
};
