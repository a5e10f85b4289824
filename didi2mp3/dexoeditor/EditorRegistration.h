// The editor server's registration under HKEY_CLASSES_ROOT (the user's classes):
//
//   AppID\{668F0B66-...}              "DidiEditor"
//   AppID\DidiEditor.EXE              AppID = {668F0B66-...}
//   DidiEditor.ProxyEditor.1          "ProxyEditor Class"; CLSID
//   DidiEditor.ProxyEditor            "ProxyEditor Class"; CLSID, CurVer = "DidiEditor.ProxyEditor.1"
//   CLSID\{277E35C2-...}              "ProxyEditor Class", replaced as a whole; AppID = the AppID;
//                                     ProgID, VersionIndependentProgID, Programmable (empty),
//                                     LocalServer32 = the program's absolute path in quotes,
//                                     TypeLib = the type library's id
//
// No type library file exists: clients reach IProxyEditor through Invoke with the dispids of
// DidiEditor.h, so only the library's id is written (under the class key).
#pragma once

#include <string>

#include "platform/kernel/HResult.h"

// Writes every key; `programPath` is the editor program's absolute path. The result of the
// class's registration (the application keys are written first).
HRESULT RegisterEditorServer(const std::wstring& programPath);
// Removes the keys RegisterEditorServer wrote; the keys "AppID" and "CLSID" themselves stay.
HRESULT UnregisterEditorServer();
