// The server's class registration under HKEY_CLASSES_ROOT: the application id, the
// program ids "Razazaza.Engine.1" and "Razazaza.Engine", and the class key of Engine
// with its in-process server path. (No type library file exists here: only its id is
// written, under the class key.)
#pragma once

#include <string>

#include "platform/kernel/HResult.h"

namespace razazaza {

// Writes every key; `modulePath` is the server library's full path.
HRESULT RegisterServer(const std::wstring& modulePath);
// Removes what RegisterServer wrote (the class key whole, the program ids, the
// application's entries); the key "AppID" itself stays.
HRESULT UnregisterServer();

}  // namespace razazaza
