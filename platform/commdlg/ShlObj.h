// The folder-choice dialog: our own simple dialog over the standard controls. It shows
// the caller's title, the folder path (which the user may type) and a drop-down list of
// the subfolders, and returns the chosen folder as an item list in task memory
// (CoTaskMemFree or ILFree), whose path SHGetPathFromIDList gives.
#pragma once

#include "platform/com/TaskMem.h"
#include "platform/user/User.h"


// One item of an item list: its byte count (cb included), then its bytes. A list ends
// with an item whose cb is 0. Ours hold one item: the folder's full path in UTF-8.
struct SHITEMID {
    USHORT cb;
    BYTE abID[1];
};
struct ITEMIDLIST {
    SHITEMID mkid;
};
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;

using BFFCALLBACK = int(CALLBACK*)(HWND, UINT, LPARAM, LPARAM);

struct BROWSEINFOW {
    HWND hwndOwner;
    PCIDLIST_ABSOLUTE pidlRoot;  // the folder shown first; null: the home folder
    LPWSTR pszDisplayName;       // out: the chosen folder's name (MAX_PATH characters)
    LPCWSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;  // not called
    LPARAM lParam;
    int iImage;
};
using LPBROWSEINFOW = BROWSEINFOW*;

constexpr UINT BIF_RETURNONLYFSDIRS = 0x00000001;
constexpr UINT BIF_EDITBOX = 0x00000010;
constexpr UINT BIF_NEWDIALOGSTYLE = 0x00000040;

// The chosen folder, or null when cancelled.
PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW info);
// Copies the folder path of the list (MAX_PATH characters with the terminator).
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE list, LPWSTR path);
// An item list of a file-system path, in task memory; null for an empty path.
PIDLIST_ABSOLUTE ILCreateFromPathW(LPCWSTR path);
void ILFree(PIDLIST_ABSOLUTE list);

#ifdef UNICODE
using BROWSEINFO = BROWSEINFOW;
using LPBROWSEINFO = LPBROWSEINFOW;
#define SHBrowseForFolder SHBrowseForFolderW
#define SHGetPathFromIDList SHGetPathFromIDListW
#define ILCreateFromPath ILCreateFromPathW
#endif
