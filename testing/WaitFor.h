// Waiting for a state, never for a time: `done` is asked again every `poll` until it holds or
// `patience` has passed (a hang guard far above what the wait needs on a loaded machine).
#pragma once

#include <chrono>
#include <functional>

namespace testing_support {

// Whether `done` came within `patience`.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds patience = std::chrono::seconds(60),
             std::chrono::milliseconds poll = std::chrono::milliseconds(5));

}  // namespace testing_support
