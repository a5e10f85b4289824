// Wrappers::CSection, a recursive critical section, and Wrappers::CSectionGuard, its scoped lock.
#pragma once

#include "platform/kernel/CriticalSection.h"

namespace Wrappers {

// Works as recursive because a critical section lets its owning thread enter again; each Enter
// then needs its own Leave. Copying is deleted since a CRITICAL_SECTION must stay at the address
// where it was initialised.
class CSection {
public:
    CSection() { InitializeCriticalSection(&m_section); }
    ~CSection() { DeleteCriticalSection(&m_section); }
    CSection(const CSection&) = delete;
    CSection& operator=(const CSection&) = delete;

    void Enter() { EnterCriticalSection(&m_section); }
    void Leave() { LeaveCriticalSection(&m_section); }

private:
    CRITICAL_SECTION m_section;
};

// Holds the section by reference, so the section must outlive the guard.
class CSectionGuard {
public:
    explicit CSectionGuard(CSection& section) : m_section(section) { m_section.Enter(); }
    ~CSectionGuard() { m_section.Leave(); }
    CSectionGuard(const CSectionGuard&) = delete;
    CSectionGuard& operator=(const CSectionGuard&) = delete;

private:
    CSection& m_section;
};

}  // namespace Wrappers
