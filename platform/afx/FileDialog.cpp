/*
 * Fills an OPENFILENAMEW, runs the open or save dialog on it and keeps the chosen path for the
 * name getters. The structure points into the object's own strings and buffer, so those are filled
 * before their addresses are taken and must not be reallocated afterwards.
 */
#include "platform/afx/FileDialog.h"

#include <algorithm>

CFileDialog::CFileDialog(BOOL openFileDialog, LPCWSTR defaultExtension, LPCWSTR fileName, DWORD flags, LPCWSTR filter,
                         CWnd* parent, DWORD, BOOL)
    : m_open(openFileDialog) {
    if (defaultExtension != nullptr) m_defaultExtension = defaultExtension;
    if (filter != nullptr) {
        m_filter = filter;
        // "All|*.*|" becomes "All", zero, "*.*", zero; the two zeros appended next end the list
        // even when the last '|' is left out.
        std::replace(m_filter.begin(), m_filter.end(), L'|', L'\0');
        m_filter.append(2, L'\0');
    }
    if (fileName != nullptr) {
        // Cuts the name to 4095 characters, so the zeroed buffer keeps its terminator.
        const size_t count = std::min<size_t>(std::wcslen(fileName), std::size(m_buffer) - 1);
        std::copy_n(fileName, count, m_buffer);
    }
    m_ofn.lStructSize = sizeof m_ofn;
    m_ofn.hwndOwner = parent != nullptr ? parent->m_hWnd : nullptr;
    m_ofn.lpstrFilter = m_filter.empty() ? nullptr : m_filter.c_str();
    m_ofn.nFilterIndex = 1;
    m_ofn.lpstrFile = m_buffer;
    m_ofn.nMaxFile = static_cast<DWORD>(std::size(m_buffer));
    m_ofn.lpstrDefExt = m_defaultExtension.empty() ? nullptr : m_defaultExtension.c_str();
    m_ofn.Flags = flags | OFN_EXPLORER;
}

INT_PTR CFileDialog::DoModal() {
    const BOOL ok = m_open ? ::GetOpenFileNameW(&m_ofn) : ::GetSaveFileNameW(&m_ofn);
    // A cancel and an error look the same here, and m_file keeps its earlier value.
    if (!ok) return IDCANCEL;
    m_file = m_ofn.lpstrFile;
    return IDOK;
}

std::wstring CFileDialog::GetFileName() const {
    const size_t slash = m_file.rfind(L'/');
    return slash == std::wstring::npos ? m_file : m_file.substr(slash + 1);
}

std::wstring CFileDialog::GetFileExt() const {
    const std::wstring name = GetFileName();
    const size_t dot = name.rfind(L'.');
    // "a.tar.gz" gives "gz".
    return dot == std::wstring::npos ? std::wstring() : name.substr(dot + 1);
}
