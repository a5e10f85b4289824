// Opening web pages in the user's browser: ShellExecute with the verb "open" (or none) on an
// http or https address. Nothing else is opened: other verbs, files, programs and other
// schemes are refused. The address goes to xdg-open as one argument of an argument vector,
// never through a shell (platform/shell/UrlOpener.h). The result is a value above 32 when
// the opener was started, else one of the SE_ERR_ codes below, with the last error set.
#pragma once

#include "platform/kernel/Module.h"
#include "platform/user/User.h"

HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                        INT showCommand);
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        INT showCommand);

#ifdef UNICODE
#define ShellExecute ShellExecuteW
#else
#define ShellExecute ShellExecuteA
#endif

constexpr INT_PTR SE_ERR_FNF = 2;
constexpr INT_PTR SE_ERR_PNF = 3;
constexpr INT_PTR SE_ERR_ACCESSDENIED = 5;
constexpr INT_PTR SE_ERR_OOM = 8;
constexpr INT_PTR SE_ERR_NOASSOC = 31;
