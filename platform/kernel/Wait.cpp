#include "platform/kernel/Wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <vector>

#include "platform/kernel/HResult.h"
#include "platform/kernel/LastError.h"

namespace platform {

std::mutex& DispatcherLock() {
    static std::mutex* lock = new std::mutex;  // never destroyed: detached threads may still wait at exit
    return *lock;
}

WaitableObject::WaitableObject() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WaitableObject::~WaitableObject() {
    if (m_fd >= 0) close(m_fd);
}

void WaitableObject::SetSignalledLocked(bool signalled) {
    if (signalled == m_signalled) return;
    m_signalled = signalled;
    if (m_fd < 0) return;
    if (signalled) {
        const uint64_t one = 1;
        [[maybe_unused]] auto n = write(m_fd, &one, sizeof one);
    } else {
        uint64_t value = 0;
        [[maybe_unused]] auto n = read(m_fd, &value, sizeof value);
    }
}

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(DWORD milliseconds, Clock::time_point deadline) {
    if (milliseconds == INFINITE) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    // Round up so that a wait never ends a little before its time-out.
    return static_cast<int>(left) + 1;
}

// Takes the objects when the wait is satisfied (all of them, or the first signalled one).
std::optional<DWORD> TryAcquireLocked(std::vector<std::shared_ptr<WaitableObject>>& objects, bool waitAll) {
    for (auto& o : objects) o->PrepareWaitLocked();
    if (waitAll) {
        // Objects of other processes can be taken by them between the look and the take; then
        // the ones taken so far are given back where they can be (mutexes), and the wait goes on.
        for (auto& o : objects)
            if (!o->IsSignalledLocked()) return std::nullopt;
        std::optional<DWORD> abandoned;
        for (size_t i = 0; i < objects.size(); ++i) {
            if (!objects[i]->AcquireLocked()) {
                while (i-- > 0) objects[i]->UndoAcquireLocked();
                return std::nullopt;
            }
            if (!abandoned && objects[i]->WasAbandonedLocked()) abandoned = WAIT_ABANDONED_0 + static_cast<DWORD>(i);
        }
        if (objects.empty()) return std::nullopt;
        return abandoned ? abandoned : std::optional<DWORD>(WAIT_OBJECT_0);
    }
    for (size_t i = 0; i < objects.size(); ++i) {
        if (objects[i]->AcquireLocked())
            return (objects[i]->WasAbandonedLocked() ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + static_cast<DWORD>(i);
    }
    return std::nullopt;
}

}  // namespace

DWORD WaitForObjectsEx(std::span<const HANDLE> handles, bool waitAll, DWORD milliseconds,
                       std::span<const WaitSource> extra) {
    if (handles.size() > MAXIMUM_WAIT_OBJECTS || (handles.empty() && extra.empty())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<WaitableObject>> objects;
    objects.reserve(handles.size());
    for (HANDLE h : handles) {
        auto object = LookupHandleAs<WaitableObject>(h);
        if (!object || object->Fd() < 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objects.push_back(std::move(object));
    }

    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds == INFINITE ? 0 : milliseconds);
    std::vector<pollfd> fds;
    for (bool first = true;; first = false) {
        fds.clear();
        {
            std::lock_guard guard(DispatcherLock());
            if (auto result = TryAcquireLocked(objects, waitAll)) return *result;
            // For a wait on all, poll only those not signalled yet, so a signalled one does not spin us.
            for (auto& o : objects)
                if (!waitAll || !o->IsSignalledLocked()) fds.push_back({o->Fd(), POLLIN, 0});
        }
        const size_t firstExtra = fds.size();
        for (const auto& source : extra) fds.push_back({source.fd, source.events, 0});

        const int timeout = RemainingMs(milliseconds, deadline);
        if (timeout == 0 && !first) return WAIT_TIMEOUT;
        if (poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            SetLastErrorFromErrno();
            return WAIT_FAILED;
        }
        for (size_t i = firstExtra; i < fds.size(); ++i)
            if (fds[i].revents != 0) return WAIT_OBJECT_0 + static_cast<DWORD>(handles.size());
    }
}

}  // namespace platform

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    if (auto object = platform::LookupHandleAs<platform::WaitableObject>(handle))
        if (auto result = object->WaitAlone(milliseconds)) return *result;
    return platform::WaitForObjectsEx(std::span<const HANDLE>(&handle, 1), false, milliseconds, {});
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (handles == nullptr || count == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    return platform::WaitForObjectsEx(std::span<const HANDLE>(handles, count), waitAll != FALSE, milliseconds, {});
}
