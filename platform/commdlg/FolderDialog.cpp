// The folder-choice dialog and the item lists it returns.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/commdlg/FolderListing.h"
#include "platform/commdlg/ShlObj.h"
#include "platform/kernel/Places.h"
#include "platform/kernel/Text.h"

namespace fs = std::filesystem;
using platform::IsFolder;

namespace {

// FileDialogTest repeats the first three as plain numbers, so their order must not change alone.
enum : WORD { kTitle = 100, kPath, kFolders, kPathLabel, kFoldersLabel };

const DLGITEMTEMPLATE kItems[] = {
    {WS_VISIBLE | SS_LEFT, 0, 7, 7, 228, 18, kTitle, WC_STATICW, L""},
    {WS_VISIBLE, 0, 7, 30, 48, 10, kPathLabel, WC_STATICW, L"Folder:"},
    {WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 58, 28, 177, 13, kPath, WC_EDITW, L""},
    {WS_VISIBLE, 0, 7, 48, 48, 10, kFoldersLabel, WC_STATICW, L"Open:"},
    {WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 0, 58, 46, 177, 120, kFolders, WC_COMBOBOXW, L""},
    {WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 0, 131, 67, 50, 14, IDOK, WC_BUTTONW, L"OK"},
    {WS_VISIBLE | WS_TABSTOP, 0, 185, 67, 50, 14, IDCANCEL, WC_BUTTONW, L"Cancel"},
};

// Lives on the stack of SHBrowseForFolderW while the modal dialog runs; the dialog procedure
// reaches it through DWLP_USER.
struct FolderDialog {
    BROWSEINFOW* info = nullptr;
    // First the folder shown, in the end the result: OK writes the checked folder here, and
    // SHBrowseForFolderW reads it after the dialog has closed.
    fs::path folder;
    std::vector<fs::path> entries;
};

void ShowFolder(HWND dialog, FolderDialog& d) {
    SetDlgItemTextW(dialog, kPath, platform::Utf8ToWide(d.folder.string()).c_str());
    const std::vector<std::wstring> names = platform::ListFolder(d.folder).folders;
    HWND list = GetDlgItem(dialog, kFolders);
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    d.entries.clear();
    // Adds to the list box and to entries in one step, so that a row number in the list is also
    // the index of its target.
    auto add = [&](const std::wstring& text, const fs::path& target) {
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        d.entries.push_back(target);
    };
    // At the root there is nowhere to climb, so ".." is left out.
    if (d.folder != d.folder.root_path()) add(L"..", d.folder.parent_path());
    for (const std::wstring& name : names) add(name + L"/", d.folder / platform::WideToUtf8(name));
}

INT_PTR CALLBACK FolderDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* d = reinterpret_cast<FolderDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            d = reinterpret_cast<FolderDialog*>(lParam);
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            SetWindowTextW(dialog, L"Browse for Folder");
            if (d->info->lpszTitle != nullptr) SetDlgItemTextW(dialog, kTitle, d->info->lpszTitle);
            ShowFolder(dialog, *d);
            // TRUE leaves the focus to the dialog manager, which gives it to the first tab stop,
            // the path field, with its text selected. Typing therefore replaces the path.
            return TRUE;
        case WM_COMMAND: {
            const WORD id = LOWORD(wParam);
            if (id == IDOK && HIWORD(wParam) == BN_CLICKED) {
                wchar_t buffer[4096] = {};
                // The path field decides the result. Picking from the list changes the field
                // through ShowFolder, so both ways end here.
                GetDlgItemTextW(dialog, kPath, buffer, 4096);
                fs::path typed(platform::WideToUtf8(buffer));
                if (typed.is_relative()) typed = d->folder / typed;
                typed = typed.lexically_normal();
                // Normalizing keeps a final slash: "/music/sub/" has an empty file name, and its
                // parent path is "/music/sub". Without this step the display name taken from the
                // result would be missing.
                if (typed.has_filename() == false && typed != typed.root_path()) typed = typed.parent_path();
                // The folder in d changes only after this check, so a refused text leaves the
                // folder shown as the base for the next relative name.
                if (!IsFolder(typed)) {
                    MessageBoxW(dialog, (std::wstring(buffer) + L"\nThe folder does not exist.").c_str(), nullptr,
                                MB_OK | MB_ICONWARNING);
                    return TRUE;
                }
                d->folder = typed;
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            if (id == IDCANCEL && HIWORD(wParam) == BN_CLICKED) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            if (id == kFolders && HIWORD(wParam) == CBN_SELCHANGE) {
                const auto index = SendDlgItemMessageW(dialog, kFolders, CB_GETCURSEL, 0, 0);
                if (index >= 0 && static_cast<size_t>(index) < d->entries.size()) {
                    // Copies the path out of entries before ShowFolder clears them.
                    d->folder = d->entries[static_cast<size_t>(index)];
                    ShowFolder(dialog, *d);
                }
                return TRUE;
            }
            return FALSE;
        }
        default: return FALSE;
    }
}

// The path an item list holds, or empty for a list not made here.
std::string PathOf(PCIDLIST_ABSOLUTE list) {
    // A cb of 2 or less is the end mark or an item without bytes; neither holds a path.
    if (list == nullptr || list->mkid.cb <= sizeof(USHORT)) return {};
    const size_t bytes = list->mkid.cb - sizeof(USHORT);
    const auto* data = reinterpret_cast<const char*>(list->mkid.abID);
    USHORT next = 0;
    // Copied byte by byte because the next cb can sit at an odd address: a path of 5 bytes has cb
    // 7, so the next item starts at offset 7.
    std::memcpy(&next, data + bytes, sizeof next);
    if (next != 0) return {};  // one item only
    return std::string(data, bytes);
}

}  // namespace

// Builds one item and the end mark. "/tmp" has 4 bytes, so cb is 6 and the block takes 8: the
// count, the four bytes and a zero cb. The path itself has no ending zero; PathOf takes its length
// from cb.
PIDLIST_ABSOLUTE ILCreateFromPathW(LPCWSTR path) {
    if (path == nullptr || *path == L'\0') return nullptr;
    const std::string utf8 = platform::WideToUtf8(path);
    // cb is 16 bits wide and includes its own two bytes, so a path can have at most 65533 bytes in
    // UTF-8.
    if (utf8.size() + sizeof(USHORT) > 0xFFFF) return nullptr;
    const auto cb = static_cast<USHORT>(utf8.size() + sizeof(USHORT));
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(cb + sizeof(USHORT)));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &cb, sizeof cb);
    std::memcpy(block + sizeof cb, utf8.data(), utf8.size());
    const USHORT end = 0;
    std::memcpy(block + cb, &end, sizeof end);
    return reinterpret_cast<PIDLIST_ABSOLUTE>(block);
}

void ILFree(PIDLIST_ABSOLUTE list) { CoTaskMemFree(list); }

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE list, LPWSTR path) {
    if (path == nullptr) return FALSE;
    // Emptied first, so a null, foreign or too long list leaves an empty text along with FALSE.
    path[0] = L'\0';
    const std::wstring wide = platform::Utf8ToWide(PathOf(list));
    // The ending zero must fit in MAX_PATH too; a longer path fails and is not cut.
    if (wide.empty() || wide.size() + 1 > MAX_PATH) return FALSE;
    std::copy(wide.begin(), wide.end(), path);
    path[wide.size()] = L'\0';
    return TRUE;
}

PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW info) {
    if (info == nullptr) return nullptr;
    FolderDialog d;
    d.info = info;
    const std::string root = PathOf(info->pidlRoot);
    // Starts in the folder of pidlRoot if that exists, else in the home folder, and in "/" when
    // even that is no folder.
    d.folder = !root.empty() && IsFolder(root) ? fs::path(root) : platform::HomeDir();
    if (!IsFolder(d.folder)) d.folder = "/";
    DLGTEMPLATE dialog{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_VISIBLE,
                       0, 0, 0, 242, 88, L"", 8, L"MS Shell Dlg", kItems, static_cast<WORD>(std::size(kItems))};
    // Cancelling returns before pszDisplayName is touched.
    if (DialogBoxIndirectParamW(nullptr, &dialog, info->hwndOwner, &FolderDialogProc, reinterpret_cast<LPARAM>(&d)) !=
        IDOK)
        return nullptr;
    if (info->pszDisplayName != nullptr) {
        std::wstring name = platform::Utf8ToWide(d.folder.filename().string());
        // "/" has no last part, so the whole path serves as its name.
        if (name.empty()) name = platform::Utf8ToWide(d.folder.string());
        const size_t count = std::min<size_t>(name.size(), MAX_PATH - 1);
        std::copy_n(name.c_str(), count, info->pszDisplayName);
        info->pszDisplayName[count] = L'\0';
    }
    const std::wstring path = platform::Utf8ToWide(d.folder.string());
    // The new block belongs to the caller. A path too long for an item gives null here as well.
    return ILCreateFromPathW(path.c_str());
}
