// The save-file and open-file dialogs.
#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/commdlg/CommDlg.h"
#include "platform/commdlg/FolderListing.h"
#include "platform/kernel/Text.h"

namespace fs = std::filesystem;
using platform::IsFolder;

namespace {

// Kept per thread and set back to 0 by each Run, so a cancelled dialog reports no error and one
// thread's failure is not seen by another.
thread_local DWORD t_lastError = 0;

// Numbered from 100 to stay clear of IDOK and IDCANCEL. FileDialogTest repeats the first four as
// plain numbers, so a new id belongs at the end.
enum : WORD { kFolder = 100, kEntries, kName, kType, kFolderLabel, kEntriesLabel, kNameLabel, kTypeLabel };

// Places and sizes are in dialog units and fit the 242 by 103 dialog made in Run: the Cancel
// button ends at 185 + 50 = 235 and 82 + 14 = 96, which leaves a margin of 7 on both sides.
const DLGITEMTEMPLATE kItems[] = {
    {WS_VISIBLE, 0, 7, 9, 48, 10, kFolderLabel, WC_STATICW, L"Folder:"},
    {WS_VISIBLE | WS_BORDER | ES_READONLY | ES_AUTOHSCROLL, 0, 58, 7, 177, 13, kFolder, WC_EDITW, L""},
    {WS_VISIBLE, 0, 7, 27, 48, 10, kEntriesLabel, WC_STATICW, L"Look in:"},
    {WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 0, 58, 25, 177, 120, kEntries, WC_COMBOBOXW, L""},
    {WS_VISIBLE, 0, 7, 45, 48, 10, kNameLabel, WC_STATICW, L"File name:"},
    {WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 58, 43, 177, 13, kName, WC_EDITW, L""},
    {WS_VISIBLE, 0, 7, 63, 48, 10, kTypeLabel, WC_STATICW, L"Type:"},
    {WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 0, 58, 61, 177, 80, kType, WC_COMBOBOXW, L""},
    {WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 0, 131, 82, 50, 14, IDOK, WC_BUTTONW, L"Save"},
    {WS_VISIBLE | WS_TABSTOP, 0, 185, 82, 50, 14, IDCANCEL, WC_BUTTONW, L"Cancel"},
};

struct Filter {
    std::wstring description;
    std::vector<std::string> patterns;  // UTF-8, for fnmatch
};

// The state of one call, held on Run's stack and reached by the dialog procedure through
// DWLP_USER. It must outlive the modal loop, and Run reads the answer from it afterwards.
struct FileDialog {
    OPENFILENAMEW* ofn = nullptr;
    bool save = true;
    fs::path folder;
    std::vector<Filter> filters;
    // Index into filters and also the row in the type list, as both are filled in the same order.
    // ShowFolder uses it unchecked.
    size_t filter = 0;
    std::vector<fs::path> entries;  // what each entry of the list opens or names
    // Set just before Accept returns true, so it has meaning only after the dialog ended with
    // IDOK.
    fs::path chosen;
};

// Walks the pairs until an empty text. "Audio MP3\0*.mp3\0Everything\0*.*\0" gives two filters.
// The result holds at least one filter, which Run and ShowFolder count on when they index it.
std::vector<Filter> ParseFilters(LPCWSTR text) {
    std::vector<Filter> filters;
    while (text != nullptr && *text != L'\0') {
        Filter filter;
        filter.description = text;
        text += filter.description.size() + 1;
        // A description without patterns ends the list and is dropped.
        if (*text == L'\0') break;
        const std::string patterns = platform::WideToUtf8(text);
        text += std::wcslen(text) + 1;
        size_t start = 0;
        while (start <= patterns.size()) {
            // find gives npos, the largest size_t, when no ';' is left, and min turns that into
            // the end of the text. For "*.mp3;*.wav" (11 characters) end is 5, then 11; start
            // becomes 6, then 12, which ends the loop.
            const size_t end = std::min(patterns.find(';', start), patterns.size());
            std::string one = patterns.substr(start, end - start);
            // A piece of spaces only yields npos here, so the whole piece is erased and then
            // skipped as empty.
            one.erase(0, one.find_first_not_of(' '));
            if (!one.empty()) filter.patterns.push_back(one);
            start = end + 1;
        }
        filters.push_back(std::move(filter));
    }
    if (filters.empty()) filters.push_back(Filter{L"*.*", {"*"}});
    return filters;
}

// Letter case is ignored, so "*.mp3" takes B.MP3. "*.*" is treated apart because fnmatch would
// demand a dot and leave out a name such as README.
bool Matches(const Filter& filter, const std::string& name) {
    for (const std::string& pattern : filter.patterns)
        if (pattern == "*.*" || fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
    return false;
}

// Fills the list: "..", the subfolders (with a slash), then the matching files.
void ShowFolder(HWND dialog, FileDialog& d) {
    SetDlgItemTextW(dialog, kFolder, platform::Utf8ToWide(d.folder.string()).c_str());
    const Filter& filter = d.filters[d.filter];
    const platform::FolderListing listing =
        platform::ListFolder(d.folder, [&](const std::string& name) { return Matches(filter, name); });
    HWND list = GetDlgItem(dialog, kEntries);
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    // Cleared and refilled together with the list box: row i of the list must stand for
    // entries[i], since WM_COMMAND finds the target by row number alone.
    d.entries.clear();
    auto add = [&](const std::wstring& text, const fs::path& target) {
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        d.entries.push_back(target);
    };
    // The root has no "..", so there the first subfolder takes row 0.
    if (d.folder.has_parent_path() && d.folder != d.folder.root_path()) add(L"..", d.folder.parent_path());
    // The slash is for display; the target path is built from the bare name.
    for (const std::wstring& name : listing.folders) add(name + L"/", d.folder / platform::WideToUtf8(name));
    for (const std::wstring& name : listing.files) add(name, d.folder / platform::WideToUtf8(name));
}

void Warn(HWND dialog, const std::wstring& text) {
    MessageBoxW(dialog, text.c_str(), nullptr, MB_OK | MB_ICONWARNING);
}

// Checks the typed name; true (with d.chosen) when the dialog may end.
bool Accept(HWND dialog, FileDialog& d) {
    wchar_t buffer[4096] = {};
    GetDlgItemTextW(dialog, kName, buffer, 4096);
    std::wstring typed = buffer;
    // A text of spaces only is erased whole, and Accept then returns false without a message.
    typed.erase(0, typed.find_first_not_of(L' '));
    while (!typed.empty() && typed.back() == L' ') typed.pop_back();
    if (typed.empty()) return false;
    fs::path path = fs::path(platform::WideToUtf8(typed));
    // A relative name belongs to the folder shown, not to the current directory of the process:
    // "nosuch/x" typed in /music becomes /music/nosuch/x.
    if (path.is_relative()) path = d.folder / path;
    // Works on the text alone: "../x" typed in /music/sub becomes /music/x without asking the file
    // system.
    path = path.lexically_normal();
    if (IsFolder(path)) {  // a folder's name opens it
        d.folder = path;
        SetDlgItemTextW(dialog, kName, L"");
        ShowFolder(dialog, d);
        return false;
    }
    // Comes after the folder test, so typing "sub" opens that folder instead of naming sub.mp3,
    // and before the checks below, so they see the final name: "song" is tested as "song.mp3".
    if (!path.has_extension() && d.ofn->lpstrDefExt != nullptr && *d.ofn->lpstrDefExt != L'\0')
        path += "." + platform::WideToUtf8(d.ofn->lpstrDefExt);
    const DWORD flags = d.ofn->Flags;
    const std::wstring shown = platform::Utf8ToWide(path.string());
    std::error_code error;
    // The overload with an error code does not throw; a file whose state cannot be told counts as
    // not existing.
    const bool exists = fs::exists(path, error);
    // Opening always needs an existing folder; saving needs it only when the caller set
    // OFN_PATHMUSTEXIST.
    if ((d.save ? (flags & OFN_PATHMUSTEXIST) != 0 : true) && !IsFolder(path.parent_path())) {
        Warn(dialog, shown + L"\nThe folder does not exist.");
        return false;
    }
    if (!d.save && (flags & OFN_FILEMUSTEXIST) != 0 && !exists) {
        Warn(dialog, shown + L"\nThe file does not exist.");
        return false;
    }
    // Asked before the overwrite question, so the user does not agree to replace a file that is
    // then refused.
    if (d.save && exists && (flags & OFN_NOREADONLYRETURN) != 0 && access(path.c_str(), W_OK) != 0) {
        Warn(dialog, shown + L"\nThe file is read-only.");
        return false;
    }
    // The last check. An answer other than Yes keeps the dialog open with the typed name still in
    // its field.
    if (d.save && exists && (flags & OFN_OVERWRITEPROMPT) != 0 &&
        MessageBoxW(dialog, (shown + L" already exists.\nDo you want to replace it?").c_str(), L"Confirm",
                    MB_YESNO | MB_ICONWARNING) != IDYES)
        return false;
    d.chosen = path;
    return true;
}

INT_PTR CALLBACK FileDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG has stored the pointer; messages that come earlier must not use it.
    auto* d = reinterpret_cast<FileDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            d = reinterpret_cast<FileDialog*>(lParam);
            // Stored before the controls are filled, because filling them can send WM_COMMAND back
            // to this procedure.
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            if (d->ofn->lpstrTitle != nullptr) SetWindowTextW(dialog, d->ofn->lpstrTitle);
            else SetWindowTextW(dialog, d->save ? L"Save As" : L"Open");
            if (!d->save) SetDlgItemTextW(dialog, IDOK, L"Open");
            for (const Filter& f : d->filters)
                SendDlgItemMessageW(dialog, kType, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.description.c_str()));
            // Setting the selection by message sends no CBN_SELCHANGE, so the folder has to be
            // listed explicitly below.
            SendDlgItemMessageW(dialog, kType, CB_SETCURSEL, d->filter, 0);
            ShowFolder(dialog, *d);
            if (d->ofn->lpstrFile != nullptr && d->ofn->lpstrFile[0] != L'\0') {
                // The name field gets the last part only: "/music/x.mp3" shows "x.mp3".
                // InitialFolder has already dealt with the folder part.
                const fs::path proposed(platform::WideToUtf8(d->ofn->lpstrFile));
                SetDlgItemTextW(dialog, kName, platform::Utf8ToWide(proposed.filename().string()).c_str());
            }
            SetFocus(GetDlgItem(dialog, kName));
            // FALSE keeps the focus just set on the name; TRUE would let the dialog manager move
            // it to the first tab stop, the list of entries.
            return FALSE;
        }
        case WM_COMMAND: {
            const WORD id = LOWORD(wParam);
            const WORD code = HIWORD(wParam);
            if (id == IDOK && code == BN_CLICKED) {
                // Accept returns false after a refusal and also after opening a typed folder; in
                // both cases the dialog goes on.
                if (Accept(dialog, *d)) EndDialog(dialog, IDOK);
                return TRUE;
            }
            if (id == IDCANCEL && code == BN_CLICKED) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            if (id == kType && code == CBN_SELCHANGE) {
                const auto index = SendDlgItemMessageW(dialog, kType, CB_GETCURSEL, 0, 0);
                // Without a selection the index is negative and the former filter stays.
                if (index >= 0) d->filter = static_cast<size_t>(index);
                ShowFolder(dialog, *d);
                return TRUE;
            }
            if (id == kEntries && code == CBN_SELCHANGE) {
                const auto index = SendDlgItemMessageW(dialog, kEntries, CB_GETCURSEL, 0, 0);
                if (index < 0 || static_cast<size_t>(index) >= d->entries.size()) return TRUE;
                // A copy, not a reference: ShowFolder clears d->entries while the target is still
                // in use as the new folder.
                const fs::path target = d->entries[static_cast<size_t>(index)];
                // Asks the disk now instead of trusting the slash in the list. A folder removed
                // since the listing is treated as a file name.
                if (IsFolder(target)) {
                    d->folder = target;
                    ShowFolder(dialog, *d);
                } else {
                    SetDlgItemTextW(dialog, kName, platform::Utf8ToWide(target.filename().string()).c_str());
                }
                return TRUE;
            }
            return FALSE;
        }
        default: return FALSE;
    }
}

// Tries in turn the folder of the proposed file, lpstrInitialDir, the current directory and "/". A
// proposed name without an absolute path, such as "song.mp3", does not decide the folder.
fs::path InitialFolder(const OPENFILENAMEW& ofn) {
    if (ofn.lpstrFile != nullptr && ofn.lpstrFile[0] != L'\0') {
        const fs::path proposed(platform::WideToUtf8(ofn.lpstrFile));
        if (proposed.is_absolute() && IsFolder(proposed.parent_path())) return proposed.parent_path();
    }
    if (ofn.lpstrInitialDir != nullptr && ofn.lpstrInitialDir[0] != L'\0') {
        const fs::path initial(platform::WideToUtf8(ofn.lpstrInitialDir));
        // Made absolute so that ".." can climb above a relative starting folder.
        if (IsFolder(initial)) return fs::absolute(initial).lexically_normal();
    }
    std::error_code error;
    fs::path current = fs::current_path(error);
    return error ? fs::path("/") : current;
}

BOOL Run(LPOPENFILENAMEW ofn, bool save) {
    t_lastError = 0;
    // A larger structure is accepted; a smaller one is refused before its later fields are read.
    if (ofn == nullptr || ofn->lStructSize < sizeof(OPENFILENAMEW)) {
        t_lastError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    if (ofn->lpstrFile == nullptr || ofn->nMaxFile == 0) {
        t_lastError = CDERR_INITIALIZATION;
        return FALSE;
    }
    FileDialog d;
    d.ofn = ofn;
    d.save = save;
    d.filters = ParseFilters(ofn->lpstrFilter);
    // From the caller's 1-based number to an index, held to the last filter. With two filters 0
    // gives 0, 2 gives 1 and 9 gives 1. Testing for 0 first keeps the subtraction from wrapping.
    d.filter = ofn->nFilterIndex > 0 ? std::min<size_t>(ofn->nFilterIndex - 1, d.filters.size() - 1) : 0;
    d.folder = InitialFolder(*ofn);
    DLGTEMPLATE dialog{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_VISIBLE,
                       0, 0, 0, 242, 103, L"", 8, L"MS Shell Dlg", kItems, static_cast<WORD>(std::size(kItems))};
    if (DialogBoxIndirectParamW(nullptr, &dialog, ofn->hwndOwner, &FileDialogProc, reinterpret_cast<LPARAM>(&d)) !=
        IDOK)
        return FALSE;
    const std::wstring path = platform::Utf8ToWide(d.chosen.string());
    // Counts the ending zero: with nMaxFile 8 a path of 7 characters fits and one of 8 does not.
    // The caller's buffer is left as it was.
    if (path.size() + 1 > ofn->nMaxFile) {
        t_lastError = FNERR_BUFFERTOOSMALL;
        return FALSE;
    }
    std::copy(path.begin(), path.end(), ofn->lpstrFile);
    ofn->lpstrFile[path.size()] = L'\0';
    const size_t slash = path.rfind(L'/');
    const size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
    // For "/music/song.mp3" the slash is at 6, so the name starts at 7; the dot is at 11, so the
    // extension starts at 12. The fields are 16 bits wide, hence the cap.
    ofn->nFileOffset = static_cast<WORD>(std::min<size_t>(nameStart, 0xFFFF));
    const size_t dot = path.rfind(L'.');
    // The dot must come after the name's first character. ".profile" has no extension, and in
    // "/a.b/song" the dot belongs to the folder; both give 0.
    ofn->nFileExtension =
        static_cast<WORD>(dot != std::wstring::npos && dot > nameStart ? std::min<size_t>(dot + 1, 0xFFFF) : 0);
    ofn->nFilterIndex = static_cast<DWORD>(d.filter + 1);
    if (ofn->lpstrFileTitle != nullptr && ofn->nMaxFileTitle > 0) {
        const std::wstring title = path.substr(nameStart);
        // Unlike the full path, a title that is too long is cut: "song.mp3" with room for 5
        // becomes "song" and its zero.
        const size_t count = std::min<size_t>(title.size(), ofn->nMaxFileTitle - 1);
        std::copy_n(title.c_str(), count, ofn->lpstrFileTitle);
        ofn->lpstrFileTitle[count] = L'\0';
    }
    return TRUE;
}

}  // namespace

BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn) { return Run(ofn, true); }
BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn) { return Run(ofn, false); }
DWORD CommDlgExtendedError() { return t_lastError; }
