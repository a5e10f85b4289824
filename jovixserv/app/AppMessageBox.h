// The message boxes of the main program's start-up and dialogs go through one function that
// tests can replace (to answer them without a user).
#pragma once

#include <functional>

#include "platform/user/User.h"

// Texts are UTF-8; a null caption is the system's default one.
using AppMessageBoxFunction = std::function<int(HWND owner, const char* text, const char* caption, UINT type)>;

int AppMessageBox(HWND owner, const char* text, const char* caption, UINT type);
// A box captioned with the program's name ("Dezodu").
int AppMessageBoxNamed(const char* text, UINT type);
// Replaces the function (empty: the real boxes); returns the one in use before.
AppMessageBoxFunction SetAppMessageBox(AppMessageBoxFunction function);
