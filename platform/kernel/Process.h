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
//
// Starting programs: CreateProcessVector starts a program with an argument vector and a
// working folder (posix_spawn, never a shell: no command line is ever split or quoted).
// The child gets no descriptors but 0 to 2 and the caller's environment. Its exit code is
// kept once it ends; TerminateProcess ends it (SIGKILL) with the code given. The thread id
// returned for the child stands for the child's first thread: GetGUIThreadInfo (platform/user)
// accepts it. WaitForInputIdle waits until the child first waits for window messages.
#pragma once

#include <string>
#include <vector>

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
struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// `program` is a path (not looked up in PATH); `arguments` follow the program name, which
// the child sees as its first argument; `currentDirectory` may be null (the caller's).
// The thread handle is signalled when the process ends. False with the last error set
// (ERROR_FILE_NOT_FOUND for a missing program, ERROR_DIRECTORY for a missing folder).
BOOL CreateProcessVector(const std::string& program, const std::vector<std::string>& arguments,
                         LPCSTR currentDirectory, LPPROCESS_INFORMATION information);
// Ends the process (the user's own processes only) and keeps `exitCode` as its exit code
// when it is our child.
BOOL TerminateProcess(HANDLE process, UINT exitCode);
// STILL_ACTIVE while the process runs; its exit status once it ended (128 + the signal for a
// process ended by a signal that TerminateProcess did not send). Only our children tell.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
// 0 once the child started by CreateProcessVector has first waited for window messages;
// WAIT_TIMEOUT; WAIT_FAILED when the process ended before, or is not such a child.
DWORD WaitForInputIdle(HANDLE process, DWORD milliseconds);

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

namespace platform {
// Called by every message wait: the first one in a child that CreateProcessVector started
// tells the parent's WaitForInputIdle. Cheap after the first call.
void SignalInputIdle();
// The process that CreateProcessVector started with the thread id `threadId` and that
// still runs, or 0.
DWORD ChildProcessOfThreadId(DWORD threadId);
// Thread ids: a new one, never used by a thread of this process.
DWORD NewThreadId();
}  // namespace platform

#ifdef UNICODE
#define GetModuleBaseName GetModuleBaseNameW
#define GetModuleFileNameEx GetModuleFileNameExW
#else
#define GetModuleBaseName GetModuleBaseNameA
#define GetModuleFileNameEx GetModuleFileNameExA
#endif
