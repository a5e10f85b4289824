// The tool manager's window messages and the cookies of its web-service requests.
#pragma once

#include "jovixserv/client/ClientMessages.h"

// Sent by the workers to the manager's window (wParam as noted); each answers 0.
constexpr UINT WM_TOOLMGR_ADD_ITEM = WM_USER + 100;         // CJovItem*
constexpr UINT WM_TOOLMGR_ACTIVATE_ITEM = WM_USER + 101;    // CJovItem*
constexpr UINT WM_TOOLMGR_LINK_LIBRARY = WM_USER + 102;     // const CListItem*
constexpr UINT WM_TOOLMGR_LIST_COMPLETE = WM_USER + 103;    // 0
constexpr UINT WM_TOOLMGR_ITEM_REMOVED = WM_USER + 105;     // CJovItem*
// Posted by a worker that has ended: its thread and data are released on the UI thread.
constexpr UINT WM_TOOLMGR_FREE_MARSHAL = WM_USER + 106;      // 0
constexpr UINT WM_TOOLMGR_FREE_WORKER_DATA = WM_USER + 107;  // 0
// Sent by the workers: starts the download of a tool not installed (const CListItem*).
constexpr UINT WM_TOOLMGR_DOWNLOAD_ITEM = WM_USER + 108;
// Sent by the peer link's thread: the peer starts (answer 1 when it now runs) or stops a
// tool (wParam the tool's name, const char*).
constexpr UINT WM_TOOLMGR_START_TOOL = WM_USER + 109;
constexpr UINT WM_TOOLMGR_STOP_TOOL = WM_USER + 110;

// Cookies of the manager's asynchronous requests.
constexpr std::int32_t TOOLMGR_NOTIFY_LIST = 1;      // the first catalogue
constexpr std::int32_t TOOLMGR_NOTIFY_REFRESH = 2;   // the catalogue again
constexpr std::int32_t TOOLMGR_NOTIFY_DOWNLOAD = 3;  // one tool downloaded
