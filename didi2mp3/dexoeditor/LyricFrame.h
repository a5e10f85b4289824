// The lyric dialog: the user types or pastes a track's lyrics, one line per lyric line, and
// its two links. Modal, made from dialog 103; the result is IDOK or IDCANCEL.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/afx/Dialog.h"

class CLyricFrame : public CDialog {
public:
    // The longest link in bytes (the buffers hold it and a terminator).
    static constexpr size_t kLinkLength = 255;

    explicit CLyricFrame(CWnd* owner = nullptr);

    void SetLines(std::vector<std::string> lines) { m_lines = std::move(lines); }
    const std::vector<std::string>& GetLines() const { return m_lines; }
    void SetFacebook(const char* text) { CopyText(text, m_facebook, sizeof m_facebook); }
    void SetMySpace(const char* text) { CopyText(text, m_mySpace, sizeof m_mySpace); }
    void GetFacebook(char* destination, size_t size) const { CopyText(m_facebook, destination, size); }
    void GetMySpace(char* destination, size_t size) const { CopyText(m_mySpace, destination, size); }

    // Runs the dialog modally, owned by `owner` (or by the active window).
    INT_PTR DoModal(HWND owner) { return DoModalOwnedBy(owner); }
    INT_PTR DoModal() override { return DoModal(nullptr); }

    // The lines of an edit's text: CR LF, LF and CR alone each end a line; every empty line
    // counts, but a single line break at the end gives no line.
    static std::vector<std::string> SplitLines(std::string_view text);
    // Copies `text` into `destination`, cut to fit without splitting a UTF-8 character.
    static void CopyText(std::string_view text, char* destination, size_t size);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    void CenterOnOwner();

    std::vector<std::string> m_lines;
    char m_facebook[kLinkLength + 1] = {};
    char m_mySpace[kLinkLength + 1] = {};
};
