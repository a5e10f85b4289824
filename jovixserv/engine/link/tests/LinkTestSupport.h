// Helpers for the peer link's tests: a tool manager that records its calls.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "jovixserv/engine/link/IToolStatusCB.h"

namespace testing_support {

// Calls may come from another thread than the test's, so the lists are guarded by the mutex and
// handed out as copies.
class RecordingToolStatus : public IToolStatusCB {
public:
    // Returned by OnStartTool for each start; atomic because a test can change it while the link
    // is running.
    std::atomic<int> answer{1};

    // The name is copied into a std::string, so it must not be null; an empty one is recorded as
    // well.
    int OnStartTool(const char* tool, int) override {
        std::lock_guard guard(lock);
        started.push_back(tool);
        return answer;
    }
    void OnStopTool(const char* tool, int) override {
        std::lock_guard guard(lock);
        stopped.push_back(tool);
    }
    void OnToolReserved() override {}

    std::vector<std::string> Started() {
        std::lock_guard guard(lock);
        return started;
    }
    std::vector<std::string> Stopped() {
        std::lock_guard guard(lock);
        return stopped;
    }

private:
    std::mutex lock;
    std::vector<std::string> started, stopped;
};

}  // namespace testing_support
