/*
 * Checks how the state and runtime folders are derived from the XDG variables, and when a runtime
 * folder is refused. Each test sets the variable it needs, since setenv lasts beyond the test
 * within the process.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/kernel/Places.h"
#include "testing/TempDir.h"

TEST(Places, XdgVariablesWinAndRelativeValuesAreIgnored) {
    testing_support::TempDir dir;
    setenv("XDG_STATE_HOME", dir.Path().c_str(), 1);
    EXPECT_EQ(platform::XdgStateHome(), dir.Path());
    // The XDG rules ask for absolute paths, so this counts as unset and the default under the home
    // folder is used.
    setenv("XDG_STATE_HOME", "relative/state", 1);
    EXPECT_EQ(platform::XdgStateHome(), platform::HomeDir() / ".local/state");
}

TEST(Places, RuntimeDirIsPrivateAndRefusedWhenOpenToOthers) {
    testing_support::TempDir dir;
    setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
    const auto runtime = platform::RuntimeDir();
    ASSERT_EQ(runtime, dir.Path() / "dezodu");
    struct stat st {};
    ASSERT_EQ(stat(runtime.c_str(), &st), 0);
    // The mask leaves only the permission bits, without the file type.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    chmod(runtime.c_str(), 0777);
    EXPECT_TRUE(platform::RuntimeDir().empty());
}

// With XDG_RUNTIME_DIR unset, the fallback under /tmp could be anybody's: the reason a
// folder is refused names it and says why.
TEST(Places, TheProblemOfAnUnusableRuntimeDirNamesTheFolderAndWhy) {
    testing_support::TempDir dir;
    setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
    EXPECT_EQ(platform::RuntimeDirProblem(), "");
    const auto runtime = dir.Path() / "dezodu";
    // The call above already made the folder, so there is something to change.
    chmod(runtime.c_str(), 0755);
    EXPECT_EQ(platform::RuntimeDirProblem(),
              "the runtime folder " + runtime.string() + " is open to other users (mode 0755); make it 0700");
    rmdir(runtime.c_str());
    // The link leads to a real folder, so a check that followed links would miss it.
    ASSERT_EQ(symlink("/", runtime.c_str()), 0);
    EXPECT_EQ(platform::RuntimeDirProblem(),
              "the runtime folder " + runtime.string() + " is not a folder (a link or a file stands there)");
    unlink(runtime.c_str());

    // A folder of another user: root's /tmp itself stands in for one (tests never run as root).
    if (getuid() != 0) {
        setenv("XDG_RUNTIME_DIR", "/", 1);
        struct stat st {};
        if (stat("/dezodu", &st) != 0) {
            const std::string problem = platform::RuntimeDirProblem();
            // Only the start is compared, because the reason after it comes from the system.
            EXPECT_EQ(problem.rfind("the runtime folder /dezodu cannot be made: ", 0), 0u) << problem;
        }
    }
}
