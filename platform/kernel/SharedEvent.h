// Events that several processes share by name.
//
// The state is one 32-bit word in the event's shared file (1 signalled, 0 not), changed
// with atomic operations by every process. The wake-up is a named FIFO that goes with
// the event: each process keeps it open for reading and writing and polls it like the
// eventfd of a local object, so a thread can wait on a shared event together with local
// objects and its message queue. Setting the word from 0 to 1 writes one byte into the
// FIFO, which wakes every poller of every process. The word is the truth and the FIFO
// only a hint: before each look a waiter that finds the word 0 drains the FIFO and looks
// again, and writes a byte back when the word has become 1 meanwhile, so no other waiter
// loses its wake-up. An auto-reset event is taken by the one waiter whose compare-and-swap
// turns the word from 1 to 0; the others find 0 and sleep again.
#pragma once

#include <atomic>
#include <memory>
#include <string>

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
    const std::string* SharedName() const override { return &m_file->FileName(); }

    struct Block;

private:
    SharedEventObject(std::unique_ptr<SharedFile> file, Block* block, int fifo);
    static std::shared_ptr<SharedEventObject> Attach(std::unique_ptr<SharedFile> file);
    void Wake();

    std::unique_ptr<SharedFile> m_file;
    Block* m_block;
};

}  // namespace platform
