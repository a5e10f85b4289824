// File attribute bits, as file searches report them. On this platform: a folder has
// FILE_ATTRIBUTE_DIRECTORY; a symbolic link FILE_ATTRIBUTE_REPARSE_POINT (and
// FILE_ATTRIBUTE_DIRECTORY when it leads to a folder); a name starting with "." is
// FILE_ATTRIBUTE_HIDDEN; an entry the user may not write is FILE_ATTRIBUTE_READONLY;
// a plain file is FILE_ATTRIBUTE_ARCHIVE.
#pragma once

#include "platform/kernel/WinTypes.h"

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400;
