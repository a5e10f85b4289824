// A reference clock for tests: its time moves only when the test advances it, and it
// counts how often it was read, so that a test can wait until a filter has looked at it.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/com/ComPtr.h"
#include "platform/dshow/ReferenceClock.h"

namespace testing_support {

class CManualReferenceClock : public CBaseReferenceClock {
public:
    explicit CManualReferenceClock(REFERENCE_TIME now = 0) : CBaseReferenceClock(L"Manual clock", nullptr, nullptr), m_now(now) {}

    // Makes a clock and hands out its IReferenceClock; `object` gets the clock itself.
    static CComPtr<IReferenceClock> Make(CManualReferenceClock** object, REFERENCE_TIME now = 0) {
        auto* clock = new CManualReferenceClock(now);
        CComPtr<IReferenceClock> held = static_cast<IReferenceClock*>(clock);
        *object = clock;
        return held;
    }

    REFERENCE_TIME GetPrivateTime() override {
        m_reads.fetch_add(1);
        return m_now.load();
    }
    void Advance(REFERENCE_TIME by) { m_now.fetch_add(by); }
    unsigned Reads() const { return m_reads.load(); }

    // Waits until the clock has been read `more` times after now (true), or the hang
    // guard `limit` has passed (false).
    bool WaitForReads(unsigned more, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        const unsigned target = Reads() + more;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (Reads() < target) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    std::atomic<REFERENCE_TIME> m_now;
    std::atomic<unsigned> m_reads{0};
};

}  // namespace testing_support
