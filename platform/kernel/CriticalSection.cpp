#include "platform/kernel/CriticalSection.h"

// The mutex lives inside the structure: initialising and deleting have nothing to do.
void InitializeCriticalSection(LPCRITICAL_SECTION) {}
void DeleteCriticalSection(LPCRITICAL_SECTION) {}
void EnterCriticalSection(LPCRITICAL_SECTION section) { section->mutex.lock(); }
void LeaveCriticalSection(LPCRITICAL_SECTION section) { section->mutex.unlock(); }
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) { return section->mutex.try_lock() ? TRUE : FALSE; }
