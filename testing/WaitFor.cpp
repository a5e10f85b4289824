/*
 * Polls a condition against a monotonic deadline, asking before the first sleep, so a state that
 * already holds returns without delay.
 */
#include "testing/WaitFor.h"

#include <thread>

namespace testing_support {

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds patience,
             std::chrono::milliseconds poll) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

}  // namespace testing_support
