// The application's settings: values of the application key "Software\Zuvazo\Doviv".
// Reads take the current user's value and fall back to the local machine's when the
// user's key has no such value; writes always go to the current user. Every function
// reports failure by its result only and logs nothing; any thread may call them.
#pragma once

#include <string>

#include "platform/kernel/WinTypes.h"

// The application key's path below HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE.
extern const char* const kAppKeyPath;

// Longest text or binary value the application reads, in bytes (a text with its zero).
constexpr DWORD kMaxSettingBytes = 512;

// The text of a value: empty when the value is missing, unreadable or longer than
// 512 bytes. The text ends at its first zero byte or at the end of the data.
std::string RegGetString(const char* name);
// Writes `text` as REG_SZ with its terminating zero; false when an argument is missing
// or the write fails.
bool RegSetString(const char* name, const char* text);
// Copies the value's bytes into `buffer`; false (buffer unchanged) when an argument is
// missing, the value is missing or unreadable, or it is longer than `size`.
bool RegGetBinary(const char* name, void* buffer, DWORD size);
// Writes `count` bytes as REG_BINARY; false when an argument is missing or the write fails.
bool RegSetBinary(const char* name, const void* data, DWORD count);
// True when the application key can be opened for reading (current user, else machine).
bool RegAppKeyExists();
// Creates the application key under the current user when missing; true on success.
bool RegCreateAppKey();
