// Other processes of the user: opening them, waiting for their end, reading the memory
// they export, opening their handles again, and the name of their program.
//
// No process reads another's memory directly (never ptrace). ReadProcessMemory reads only
// from the target's frame arena (FrameArena.h): the address is an offset in that arena and
// the whole range must lie inside it, else the call fails with ERROR_PARTIAL_COPY. It works
// the same on this process. DuplicateHandle into this process opens the same shared object
// again by the name under which the source process wrote its handle down (named events,
// mutexes and file mappings); other handles of other processes cannot be duplicated (ERROR_INVALID_HANDLE).
// Only processes of the same user can be opened (ERROR_ACCESS_DENIED otherwise).
#pragma once

#include "platform/kernel/Module.h"
#include "platform/kernel/Wait.h"

constexpr DWORD PROCESS_TERMINATE = 0x0001;
constexpr DWORD PROCESS_DUP_HANDLE = 0x0040;
constexpr DWORD PROCESS_VM_READ = 0x0010;
constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
constexpr DWORD PROCESS_ALL_ACCESS = 0x001FFFFF;

constexpr DWORD DUPLICATE_CLOSE_SOURCE = 0x00000001;
constexpr DWORD DUPLICATE_SAME_ACCESS = 0x00000002;

// The process handle is signalled when the process ends.
HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
// A pseudo handle that stands for the calling process; closing it does nothing.
HANDLE GetCurrentProcess();
DWORD GetProcessId(HANDLE process);

BOOL ReadProcessMemory(HANDLE process, LPCVOID baseAddress, LPVOID buffer, SIZE_T size, SIZE_T* bytesRead);
// The target process must be this one.
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE sourceHandle, HANDLE targetProcess, HANDLE* targetHandle,
                     DWORD desiredAccess, BOOL inheritHandle, DWORD options);

// A process has one module here: its program. EnumProcessModules gives it, and the name
// queries accept it or null.
BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD cb, LPDWORD needed);
DWORD GetModuleBaseNameW(HANDLE process, HMODULE module, LPWSTR baseName, DWORD size);
DWORD GetModuleBaseNameA(HANDLE process, HMODULE module, LPSTR baseName, DWORD size);
DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR fileName, DWORD size);
DWORD GetModuleFileNameExA(HANDLE process, HMODULE module, LPSTR fileName, DWORD size);

#ifdef UNICODE
#define GetModuleBaseName GetModuleBaseNameW
#define GetModuleFileNameEx GetModuleFileNameExW
#else
#define GetModuleBaseName GetModuleBaseNameA
#define GetModuleFileNameEx GetModuleFileNameExA
#endif
