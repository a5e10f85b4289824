/*
 * Formats seconds as text for the panes; an empty string blanks one.
 */
#include "didi2mp3/dexoeditor/StatusBarUpdater.h"

#include <cwchar>

namespace {

constexpr std::size_t kTextLength = 255;

}  // namespace

void CStatusBarUpdater::ClearSelection() {
    SetPane(kSelectionStartPane, L"");
    SetPane(kSelectionEndPane, L"");
    SetPane(kSelectionLengthPane, L"");
}

void CStatusBarUpdater::SetSeconds(int pane, double seconds) {
    wchar_t text[kTextLength + 1] = {};
    // The size includes the terminator; 2.5 becomes "2.500000".
    std::swprintf(text, kTextLength + 1, L"%0.6f", seconds);
    SetPane(pane, text);
}

void CStatusBarUpdater::SetPane(int pane, const wchar_t* text) {
    // Checked on each call, since the control object can exist without a window.
    if (m_statusBar == nullptr || m_statusBar->GetSafeHwnd() == nullptr) return;
    m_statusBar->SetText(text, pane, 0);
}
