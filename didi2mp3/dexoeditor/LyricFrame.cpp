/*
 * Shows a modal dialog for editing lyrics and two links, built from a template held in code rather
 * than a resource file. The setters fill the members before DoModal, OnInitDialog copies them into
 * the controls, and OnOK reads them back for the getters. Members hold UTF-8 and the controls
 * UTF-16, so ItemText and SetItemText convert at that border.
 */
#include "didi2mp3/dexoeditor/LyricFrame.h"

#include <algorithm>
#include <cstring>

#include "didi2mp3/dexoeditor/EditorResources.h"
#include "platform/kernel/Text.h"
#include "platform/user/User.h"

namespace {

// Shared by both captions, whose controls are never looked up by id.
constexpr WORD kLabel = 0xFFFF;
constexpr DWORD kLinkEdit = WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD kLinesEdit = WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_HSCROLL | WS_VSCROLL | ES_MULTILINE |
                             ES_WANTRETURN | ES_AUTOHSCROLL | ES_AUTOVSCROLL;

const DLGITEMTEMPLATE kLyricItems[] = {
    {kLinesEdit, 0, 7, 7, 256, 158, IDC_LYRIC_LINES, WC_EDITW, L""},
    {WS_VISIBLE, 0, 7, 173, 33, 8, kLabel, WC_STATICW, L"Facebook:"},
    {kLinkEdit, 0, 42, 171, 221, 14, IDC_LYRIC_FACEBOOK, WC_EDITW, L""},
    {WS_VISIBLE, 0, 9, 190, 31, 8, kLabel, WC_STATICW, L"MySpace:"},
    {kLinkEdit, 0, 42, 188, 221, 14, IDC_LYRIC_MYSPACE, WC_EDITW, L""},
    {WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 156, 208, 50, 14, IDOK, WC_BUTTONW, L"OK"},
    {WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 213, 208, 50, 14, IDCANCEL, WC_BUTTONW, L"Cancel"},
};
const DLGTEMPLATE kLyricDialog = {WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
                                  0,
                                  0,
                                  0,
                                  270,
                                  229,
                                  L"Lyric Dialog",
                                  8,
                                  L"MS Shell Dlg",
                                  kLyricItems,
                                  static_cast<WORD>(std::size(kLyricItems))};

const platform::DialogTable kDialogs{{static_cast<WORD>(IDD_LYRIC_DIALOG), &kLyricDialog}};

std::string ItemText(HWND dialog, int id) { return platform::WideToUtf8(CWnd::WindowText(::GetDlgItem(dialog, id))); }

void SetItemText(HWND dialog, int id, std::string_view text) {
    ::SetDlgItemTextW(dialog, id, platform::Utf8ToWide(text).c_str());
}

}  // namespace

CLyricFrame::CLyricFrame(CWnd* owner) : CDialog(IDD_LYRIC_DIALOG, owner) {}

BOOL CLyricFrame::OnInitDialog() {
    CDialog::OnInitDialog();
    CenterOnOwner();
    // Joined with CR LF, the break a multi-line edit control displays: "a", "", "b" becomes
    // "a\r\n\r\nb".
    std::string joined;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (i > 0) joined += "\r\n";
        joined += m_lines[i];
    }
    SetItemText(m_hWnd, IDC_LYRIC_LINES, joined);
    SetItemText(m_hWnd, IDC_LYRIC_MYSPACE, m_mySpace);
    SetItemText(m_hWnd, IDC_LYRIC_FACEBOOK, m_facebook);
    // TRUE lets the system give the focus to the first control that takes it.
    return TRUE;
}

// Without an owner the dialog stays where it was created. An owner spanning 100 to 836 and a
// client width of 400 give x = 100 + 368 - 200 = 268.
void CLyricFrame::CenterOnOwner() {
    HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
    if (owner == nullptr) return;
    RECT ownerRect{};
    RECT client{};
    ::GetWindowRect(owner, &ownerRect);
    ::GetClientRect(m_hWnd, &client);
    const int x = ownerRect.left + (ownerRect.right - ownerRect.left) / 2 - client.right / 2;
    const int y = ownerRect.top + (ownerRect.bottom - ownerRect.top) / 2 - client.bottom / 2;
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The only place where edits reach the members, so Cancel leaves the earlier values intact. Links
// beyond 255 bytes are cut.
void CLyricFrame::OnOK() {
    CopyText(ItemText(m_hWnd, IDC_LYRIC_MYSPACE), m_mySpace, sizeof m_mySpace);
    CopyText(ItemText(m_hWnd, IDC_LYRIC_FACEBOOK), m_facebook, sizeof m_facebook);
    m_lines = SplitLines(ItemText(m_hWnd, IDC_LYRIC_LINES));
    EndDialog(IDOK);
}

std::vector<std::string> CLyricFrame::SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    // Empty text yields no lines, and text.back() below needs at least one character.
    if (text.empty()) return lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // Skips the LF of a CR LF pair, so "a\r\nb" gives two lines, not three.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.push_back(std::move(line));
            // A moved-from string has no guaranteed content, so it is reset before reuse.
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    // A single break at the end closes the last line and opens none.
    if (!line.empty() || (text.back() != '\r' && text.back() != '\n')) lines.push_back(std::move(line));
    return lines;
}

// A null or zero-sized destination is left untouched; otherwise the result is terminated. The loop
// steps back while the first byte left out is a UTF-8 continuation byte. For "abcé" (5 bytes) and
// size 5, n starts at 4, finds the second byte of "é" there and drops to 3, leaving "abc".
void CLyricFrame::CopyText(std::string_view text, char* destination, size_t size) {
    if (destination == nullptr || size == 0) return;
    size_t n = std::min(text.size(), size - 1);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(destination, text.data(), n);
    destination[n] = '\0';
}
