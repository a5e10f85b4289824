#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "platform/kernel/Places.h"
#include "testing/TempDir.h"

TEST(Places, XdgVariablesWinAndRelativeValuesAreIgnored) {
    testing_support::TempDir dir;
    setenv("XDG_STATE_HOME", dir.Path().c_str(), 1);
    EXPECT_EQ(platform::XdgStateHome(), dir.Path());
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
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    chmod(runtime.c_str(), 0777);
    EXPECT_TRUE(platform::RuntimeDir().empty());
}
