// Entry point of every test program. Each test process gets its own XDG folders, so
// tests never touch the user's real settings, logs or data and never see each other's;
// each test case gets its own data, config, state and cache folders inside them too, so a
// suite passes however its cases are run (one process each under CTest, or all in one).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>

#include "testing/PrivateXdgFolders.h"
#include "testing/TempDir.h"

namespace {

class CaseFolders final : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        m_folders = std::make_unique<testing_support::PrivateXdgFolders>();
    }
    void OnTestEnd(const testing::TestInfo&) override { m_folders.reset(); }

    std::unique_ptr<testing_support::PrivateXdgFolders> m_folders;
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    auto home = std::make_unique<testing_support::TempDir>();
    for (const char* sub : {"data", "config", "state", "runtime", "cache"})
        std::filesystem::create_directories(home->Path() / sub);
    std::filesystem::permissions(home->Path() / "runtime", std::filesystem::perms::owner_all);
    setenv("XDG_DATA_HOME", (home->Path() / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home->Path() / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (home->Path() / "state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home->Path() / "runtime").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home->Path() / "cache").c_str(), 1);
    setenv("DEZODU_DISPLAY", "headless", 1);  // windows never reach a real screen from a test
    testing::UnitTest::GetInstance()->listeners().Append(new CaseFolders);
    const int result = RUN_ALL_TESTS();
    home.reset();
    return result;
}
