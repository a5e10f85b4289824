// A running service in a temporary folder for each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "testing/TempDir.h"
#include "service/tests/SoapCaller.h"

namespace service::testing {

// Gives each test a fresh data folder and a service on it, started by SetUp with QuickConfig;
// Restart swaps the service but keeps the folder.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override { Restart(QuickConfig()); }
    void Restart(ServiceConfig config) {
        // The old service must be gone before the new one opens the same data folder.
        m_service.reset();
        m_service = std::make_unique<RunningService>(m_dir.Path() / "data", std::move(config));
    }
    RunningService& Service() { return *m_service; }
    const std::filesystem::path& Dir() const { return m_dir.Path(); }

private:
    testing_support::TempDir m_dir;
    std::unique_ptr<RunningService> m_service;
};

}  // namespace service::testing
