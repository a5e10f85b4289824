// File operations of the shell: SHFileOperation, of which only FO_DELETE exists here.
//
// pFrom is a list of paths, each NUL-terminated, the list ending with an empty one. Each
// path is taken as it is written (no wildcards: "*" and "?" are ordinary characters, and
// paths holding them are refused). A folder is deleted with everything below it; a
// symbolic link is deleted itself and never followed, at any depth, so nothing outside
// the named folder is ever touched. There is no recycle bin: FOF_ALLOWUNDO deletes as
// well, and nothing is ever shown (no progress, no confirmation).
//
// Results: 0 when every path was deleted; 1026 when a path does not exist (nothing was
// deleted for it); ERROR_INVALID_PARAMETER for a bad structure or an unsupported
// operation; ERROR_INVALID_NAME for an empty, relative or wildcard path; else the
// system's error (ERROR_ACCESS_DENIED...) of the first entry that could not be deleted.
// The operation goes on with the other entries after a failure; fAnyOperationsAborted
// is always FALSE.
#pragma once

#include "platform/user/WinDef.h"

using FILEOP_FLAGS = WORD;

constexpr UINT FO_MOVE = 0x0001;
constexpr UINT FO_COPY = 0x0002;
constexpr UINT FO_DELETE = 0x0003;
constexpr UINT FO_RENAME = 0x0004;

constexpr FILEOP_FLAGS FOF_SILENT = 0x0004;
constexpr FILEOP_FLAGS FOF_NOCONFIRMATION = 0x0010;
constexpr FILEOP_FLAGS FOF_ALLOWUNDO = 0x0040;
constexpr FILEOP_FLAGS FOF_NOERRORUI = 0x0400;

// The result for a path that does not exist.
constexpr int DE_PATH_NOT_FOUND = 1026;

struct SHFILEOPSTRUCTA {
    HWND hwnd;
    UINT wFunc;
    LPCSTR pFrom;
    LPCSTR pTo;
    FILEOP_FLAGS fFlags;
    BOOL fAnyOperationsAborted;
    LPVOID hNameMappings;
    LPCSTR lpszProgressTitle;
};
using LPSHFILEOPSTRUCTA = SHFILEOPSTRUCTA*;

int SHFileOperationA(LPSHFILEOPSTRUCTA operation);
