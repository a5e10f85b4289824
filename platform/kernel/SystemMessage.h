// The system message table: texts for the HRESULT and Win32 codes the system meets.
// Like the platform's, each text ends with a carriage return and line feed; a code
// without an entry has no text.
#pragma once

#include <string_view>

#include "platform/kernel/HResult.h"

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;

// Only FORMAT_MESSAGE_FROM_SYSTEM (with or without IGNORE_INSERTS) is supported.
// Copies the text for `messageId` into `buffer` (at most `size` characters including
// the terminator) and returns the number of characters written, or 0 with the last
// error set (ERROR_MR_MID_NOT_FOUND-like: ERROR_NOT_FOUND; ERROR_INSUFFICIENT_BUFFER).
DWORD FormatMessageW(DWORD flags, const void* source, DWORD messageId, DWORD languageId, wchar_t* buffer,
                     DWORD size, void* arguments);

namespace platform {

// Adds or replaces the text of one code; a module registers the texts of its own
// codes this way. The text should end with "\r\n" like the built-in ones.
void RegisterMessageText(DWORD code, std::wstring_view text);
void UnregisterMessageText(DWORD code);

}  // namespace platform
