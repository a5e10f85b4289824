// Threads with exit codes, thread and process ids, Sleep.
#pragma once

#include "platform/kernel/Wait.h"

using LPTHREAD_START_ROUTINE = DWORD(WINAPI*)(LPVOID);

constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD CREATE_SUSPENDED = 0x00000004;

// Creates a running thread (CREATE_SUSPENDED is not supported). The handle is signalled
// when the thread ends; its exit code is the start routine's result.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
DWORD GetThreadId(HANDLE thread);
void Sleep(DWORD milliseconds);
BOOL SwitchToThread();
