// Message boxes of the class library: owned by the active window, captioned with the
// program's name.
#pragma once

#include <string>

#include "platform/user/User.h"

int AfxMessageBox(LPCWSTR text, UINT type = MB_OK, UINT helpId = 0);
// 8-bit text is UTF-8.
int AfxMessageBox(const char* text, UINT type = MB_OK, UINT helpId = 0);
// The caption of AfxMessageBox: the name set here, else the program file's name.
void AfxSetAppName(LPCWSTR name);
std::wstring AfxGetAppName();
