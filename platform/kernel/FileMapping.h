// File mappings backed by memory ("the paging file"): unnamed ones live in this
// process; named ones are shared with every process of the user that creates or opens
// the same name (one file in the runtime folder, see NamedObjects.h). A mapping keeps its
// size from its creation; opening an existing name gives ERROR_ALREADY_EXISTS from
// CreateFileMapping. A view keeps its mapping alive after the handle is closed.
#pragma once

#include <memory>
#include <string>

#include "platform/kernel/Handle.h"
#include "platform/kernel/WinTypes.h"

constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;

constexpr DWORD FILE_MAP_COPY = 0x0001;
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

// Only memory-backed mappings: `file` must be INVALID_HANDLE_VALUE, and the size not 0.
HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name);
HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCSTR name);
HANDLE OpenFileMappingW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
HANDLE OpenFileMappingA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name);
// Bytes 0 maps from the offset to the end. Writing needs FILE_MAP_WRITE (or ALL_ACCESS)
// and a PAGE_READWRITE mapping.
LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow,
                     SIZE_T numberOfBytes);
BOOL UnmapViewOfFile(LPCVOID baseAddress);

#ifdef UNICODE
#define CreateFileMapping CreateFileMappingW
#define OpenFileMapping OpenFileMappingW
#else
#define CreateFileMapping CreateFileMappingA
#define OpenFileMapping OpenFileMappingA
#endif

namespace platform {
// Opens the named mapping whose object file is `fileName` (DuplicateHandle), or nullptr.
std::shared_ptr<KernelObject> OpenSharedMapping(const std::string& fileName, bool writable);
// Whether the live process `processId` of this user has a view of the named mapping `name`
// (its holder, not a process that merely names itself in the mapped data).
bool ProcessMapsNamedMapping(DWORD processId, LPCWSTR name);
}  // namespace platform
