// CModuleLock: counts the module's live objects and server locks, so that the module
// answers DllCanUnloadNow with S_OK only when nothing of it is in use.
#pragma once

#include <atomic>

class CModuleLock {
public:
    CModuleLock() { Count().fetch_add(1); }
    ~CModuleLock() { Count().fetch_sub(1); }
    CModuleLock(const CModuleLock&) = delete;
    CModuleLock& operator=(const CModuleLock&) = delete;

    static bool InUse() { return Count().load() != 0; }
    static void Lock() { Count().fetch_add(1); }
    static void Unlock() { Count().fetch_sub(1); }

private:
    static std::atomic<long>& Count() {
        static std::atomic<long> count{0};
        return count;
    }
};
