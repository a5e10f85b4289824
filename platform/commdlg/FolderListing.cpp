/*
 * Reads a folder once, sorts its visible names into folders and wanted files, and orders each
 * group without regard to case for the two dialogs. Failures to read show up as shorter lists or
 * false, not as exceptions.
 */
#include "platform/commdlg/FolderListing.h"

#include <algorithm>
#include <cwctype>
#include <system_error>

#include "platform/kernel/Text.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

bool LessNoCase(const std::wstring& a, const std::wstring& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](wchar_t x, wchar_t y) {
        return std::towlower(static_cast<wint_t>(x)) < std::towlower(static_cast<wint_t>(y));
    });
}

}  // namespace

FolderListing ListFolder(const fs::path& folder, const std::function<bool(const std::string&)>& wantFile) {
    FolderListing listing;
    std::error_code error;
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        // Separate from the loop's error, so one entry whose kind cannot be told does not end the
        // listing; it goes on to the file test.
        std::error_code kindError;
        if (it->is_directory(kindError)) listing.folders.push_back(Utf8ToWide(name));
        else if (wantFile && wantFile(name)) listing.files.push_back(Utf8ToWide(name));
    }
    std::sort(listing.folders.begin(), listing.folders.end(), LessNoCase);
    std::sort(listing.files.begin(), listing.files.end(), LessNoCase);
    return listing;
}

bool IsFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

}  // namespace platform
