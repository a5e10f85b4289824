// Events that several processes share by name.
//
// The state is one 32-bit word in the event's shared file (1 signalled, 0 not), changed
// with atomic operations by every process. Two ways wake a waiter:
//  - A thread that waits for the event alone (WaitForSingleObject) sleeps on the word itself
//    (a futex shared between processes). Whoever changes the word wakes the futex when the
//    file's count of such sleepers says that somebody sleeps; a sleeper that died leaves the
//    count up, which costs the wakers a system call and nothing else.
//  - A thread that waits for the event together with local objects or its message queue
//    polls a named FIFO that goes with the event, as it would the eventfd of a local object.
//    Setting the word from 0 to 1 writes one byte into the FIFO, which wakes every poller of
//    every process (once any thread has polled the event: until then nobody listens). The
//    word is the truth and the FIFO only a hint: before each look a waiter that finds the
//    word 0 drains the FIFO and looks again, and writes a byte back when the word has become
//    1 meanwhile, so no other waiter loses its wake-up.
// An auto-reset event is taken by the one waiter whose compare-and-swap turns the word from
// 1 to 0; the others find 0 and sleep again.
// The other way round, a process can sleep until other processes have reset a set of events
// (WaitForEventsReset): it sleeps on each word in turn while it is 1, and turning a word
// from 1 to 0 (ResetEvent, or a wait that takes an auto-reset event) wakes it.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/kernel/NamedObjects.h"
#include "platform/kernel/Wait.h"

namespace platform {

class SharedEventObject : public WaitableObject {
public:
    // Creates the event or opens the existing one (whose reset mode and state are kept).
    static std::shared_ptr<SharedEventObject> Create(const std::string& fileName, bool manualReset,
                                                     bool initialState, bool& existed);
    // The existing event, or nullptr with the last error set.
    static std::shared_ptr<SharedEventObject> Open(const std::string& fileName);
    ~SharedEventObject() override;

    void Set();
    void Reset();

    bool IsSignalledLocked() const override;
    bool AcquireLocked() override;
    void PrepareWaitLocked() override;
    std::optional<DWORD> WaitAlone(DWORD milliseconds) override;
    // Sleeps until the event is reset or the deadline passes; true when it is reset.
    bool WaitUntilReset(std::chrono::steady_clock::time_point deadline, bool forever);
    const std::string* SharedName() const override { return &m_file->FileName(); }

    struct Block;

private:
    SharedEventObject(std::unique_ptr<SharedFile> file, Block* block, int fifo);
    static std::shared_ptr<SharedEventObject> Attach(std::unique_ptr<SharedFile> file);
    void Wake();
    void WakeFutex();
    // Sleeps on the word while it holds `value`, up to the deadline (unless forever).
    void SleepWhile(uint32_t value, std::chrono::steady_clock::time_point deadline, bool forever);

    std::unique_ptr<SharedFile> m_file;
    Block* m_block;
};

// The FIFOs named in an event's file (for the runtime folder's sweep): its wake-up FIFO, and
// the reset FIFO that files made by older versions name too.
std::vector<std::string> SharedEventFifoNames(int fd);

// Waits until every event of `events` is not signalled (reset by whoever took it), up to
// `milliseconds`. Shared events wake the wait when they are reset; events of this process
// are looked at every millisecond. WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED (a handle
// that is not an event). Nothing is taken or changed.
DWORD WaitForEventsReset(std::span<const HANDLE> events, DWORD milliseconds);

}  // namespace platform
