// The hashing slots shared out by client address. The clock is the test's own and every
// step waits for a state (a request waiting, a request answered), never for time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "service/HashingSlots.h"
#include "testing/WaitFor.h"

namespace service {
namespace {

using TimePoint = std::chrono::steady_clock::time_point;
using testing_support::WaitFor;

// A request for a slot on a thread of its own, that keeps the slot until told to leave.
class Request {
public:
    Request(HashingSlots& slots, std::string address)
        : m_thread([this, &slots, address = std::move(address)] {
              auto slot = slots.Enter(address);
              m_outcome = slot ? kEntered : kTurnedAway;
              while (slot && !m_leave) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }) {}
    ~Request() {
        m_leave = true;
        m_thread.join();
    }
    bool Entered() const { return m_outcome == kEntered; }
    bool TurnedAway() const { return m_outcome == kTurnedAway; }
    bool Answered() const { return m_outcome != kPending; }
    void Leave() { m_leave = true; }

private:
    enum { kPending, kEntered, kTurnedAway };
    std::atomic<int> m_outcome = kPending;
    std::atomic<bool> m_leave = false;
    std::thread m_thread;
};

// The requests of a test. All are told to leave before any is waited for, so that a test
// that fails halfway does not wait for a request stuck behind another one's slot.
class Crowd {
public:
    ~Crowd() {
        for (auto& request : m_requests) request->Leave();
        m_requests.clear();
    }
    Request& Add(HashingSlots& slots, std::string address) {
        return *m_requests.emplace_back(std::make_unique<Request>(slots, std::move(address)));
    }

private:
    std::vector<std::unique_ptr<Request>> m_requests;
};

struct FakeClock {
    std::shared_ptr<std::atomic<std::chrono::steady_clock::rep>> now =
        std::make_shared<std::atomic<std::chrono::steady_clock::rep>>(0);
    HashingSlots::Clock Get() const {
        return [now = now] { return TimePoint(std::chrono::steady_clock::duration(now->load())); };
    }
    void Advance(std::chrono::seconds by) {
        *now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(by).count();
    }
};

// Each test's slots on its own clock, and its requests, which all leave before the slots go.
class FairHashingTest : public ::testing::Test {
protected:
    // One slot and `waiting` waiting places, demand halved every `halfLife`.
    HashingSlots& Slots(size_t waiting, std::chrono::seconds halfLife = std::chrono::seconds(10)) {
        return m_slots.emplace(1, waiting, clock.Get(), halfLife);
    }

    FakeClock clock;
    std::optional<HashingSlots> m_slots;  // made before the crowd, so gone after its requests
    Crowd crowd;
};

// An address that floods holds the slot and the waiting place; a request from a quiet
// address takes the flood's waiting place and the next slot.
TEST_F(FairHashingTest, AQuietAddressTakesTheWaitingPlaceOfAFlood) {
    HashingSlots& slots = Slots(1);
    Request& running = crowd.Add(slots, "10.0.0.1");
    ASSERT_TRUE(WaitFor([&] { return running.Entered(); }));
    Request& waiting = crowd.Add(slots, "10.0.0.1");
    ASSERT_TRUE(WaitFor([&] { return slots.Waiting() == 1; }));
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(slots.Enter("10.0.0.1"));  // no place for more of the flood

    Request& quiet = crowd.Add(slots, "10.0.0.2");
    ASSERT_TRUE(WaitFor([&] { return waiting.Answered(); }));
    EXPECT_TRUE(waiting.TurnedAway());
    EXPECT_EQ(slots.Waiting(), 1u);
    EXPECT_FALSE(quiet.Answered());
    running.Leave();
    ASSERT_TRUE(WaitFor([&] { return quiet.Answered(); }));
    EXPECT_TRUE(quiet.Entered());
    EXPECT_EQ(slots.Peak(), 1u);
}

// A freed slot goes to the waiter whose address asked least, whatever the order they came in.
TEST_F(FairHashingTest, AFreedSlotGoesToTheAddressThatAskedLeast) {
    HashingSlots& slots = Slots(3);
    Request& running = crowd.Add(slots, "10.0.0.9");
    ASSERT_TRUE(WaitFor([&] { return running.Entered(); }));
    std::vector<Request*> busy;
    for (size_t i = 0; i < 2; ++i) {
        busy.push_back(&crowd.Add(slots, "10.0.0.1"));
        ASSERT_TRUE(WaitFor([&] { return slots.Waiting() == i + 1; }));
    }
    Request& light = crowd.Add(slots, "10.0.0.3");  // last in, and its address asked least
    ASSERT_TRUE(WaitFor([&] { return slots.Waiting() == 3; }));

    running.Leave();
    ASSERT_TRUE(WaitFor([&] { return light.Answered(); }));
    EXPECT_TRUE(light.Entered());
    EXPECT_FALSE(busy[0]->Answered());
    EXPECT_FALSE(busy[1]->Answered());
    light.Leave();
    ASSERT_TRUE(WaitFor([&] { return busy[0]->Answered() || busy[1]->Answered(); }));
    // Equals go in the order they came.
    EXPECT_TRUE(busy[0]->Entered());
    EXPECT_FALSE(busy[1]->Answered());
}

// Demand fades: an address that flooded long ago counts as a quiet one again, and keeps
// its waiting place against an address that asks now.
TEST_F(FairHashingTest, DemandIsForgottenWithTime) {
    HashingSlots& slots = Slots(1, std::chrono::seconds(10));
    Request& running = crowd.Add(slots, "10.0.0.8");
    ASSERT_TRUE(WaitFor([&] { return running.Entered(); }));
    Request& flood = crowd.Add(slots, "10.0.0.9");
    ASSERT_TRUE(WaitFor([&] { return slots.Waiting() == 1; }));
    for (int i = 0; i < 50; ++i) EXPECT_FALSE(slots.Enter("10.0.0.9"));

    clock.Advance(std::chrono::seconds(200));  // 20 halvings
    Request& now = crowd.Add(slots, "10.0.0.2");
    ASSERT_TRUE(WaitFor([&] { return now.Answered() || flood.Answered(); }));
    EXPECT_TRUE(now.TurnedAway());
    EXPECT_FALSE(flood.Answered());
    running.Leave();
    ASSERT_TRUE(WaitFor([&] { return flood.Answered(); }));
    EXPECT_TRUE(flood.Entered());
}

}  // namespace
}  // namespace service
