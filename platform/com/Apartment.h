// COM initialisation per thread. A thread enters a single-threaded apartment (its own)
// or the process's multithreaded apartment, and leaves it when its last CoUninitialize
// matches its first successful CoInitialize. The first thread that enters a
// single-threaded apartment, while it stays in it, is the process's main STA.
// A thread in a single-threaded apartment has a hidden message-only window through which
// other threads' calls to its objects arrive (see Marshal.h); leaving the apartment
// disconnects every proxy for its objects and releases what they held.
#pragma once

#include "platform/com/ComError.h"

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

// S_OK when the thread entered an apartment, S_FALSE when it was already in one of the
// same kind (the call still counts), RPC_E_CHANGED_MODE when it is in the other kind (not
// counted), E_INVALIDARG for a non-null `reserved` or unknown flags.
HRESULT CoInitializeEx(LPVOID reserved, DWORD flags);
// CoInitializeEx(reserved, COINIT_APARTMENTTHREADED).
HRESULT CoInitialize(LPVOID reserved);
// Undoes one counted CoInitialize; nothing when the thread is in no apartment.
void CoUninitialize();

namespace platform {

enum class ApartmentKind { None, SingleThreaded, MultiThreaded };

// The calling thread's apartment.
ApartmentKind CurrentApartment();
// The id of the process's main STA thread, or 0 when there is none.
DWORD MainStaThreadId();
// Threads currently in the multithreaded apartment.
int MultiThreadedApartmentThreads();

}  // namespace platform
