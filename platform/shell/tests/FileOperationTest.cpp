/*
 * Runs SHFileOperationA against real folder trees built in a temporary directory, and judges it by
 * both the returned code and what is left on disk. Touch builds the trees, and Delete wraps the
 * paths in the structure the call expects. The tests go from plain recursive deletion to symbolic
 * links, refused requests, folder permissions and lists with a missing path. Most trees include
 * something that has to survive, so deleting too much fails as surely as deleting too little.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/kernel/HResult.h"
#include "platform/shell/ShellApi.h"
#include "testing/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Takes one path, or several separated by embedded NULs, which std::string keeps because it stores
// its length. Confirmation is switched off so that the call does not wait for an answer.
int Delete(const std::string& paths, UINT function = FO_DELETE) {
    std::string list = paths;
    list.push_back('\0');  // the list's own end; the string adds the second NUL
    SHFILEOPSTRUCTA op{};
    op.wFunc = function;
    op.pFrom = list.c_str();
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
    return SHFileOperationA(&op);
}

// The parents come first because an output stream does not create folders.
void Touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

}  // namespace

TEST(FileOperation, DeletesAFolderWithEverythingBelowIt) {
    testing_support::TempDir dir;
    const fs::path tool = dir.Path() / "Hat_top_01";
    Touch(tool / "accessory.txt");
    Touch(tool / "deep" / "deeper" / "layer.png");
    fs::create_directories(tool / "empty");
    Touch(dir.Path() / "Hat_top_02" / "accessory.txt");
    // The trailing slash must not matter, and the neighbour with a similar name must stay.
    EXPECT_EQ(Delete(tool.string() + "/"), 0);
    EXPECT_FALSE(fs::exists(tool));
    EXPECT_TRUE(fs::exists(dir.Path() / "Hat_top_02" / "accessory.txt"));
}

TEST(FileOperation, AMissingPathAnswers1026) {
    testing_support::TempDir dir;
    EXPECT_EQ(Delete((dir.Path() / "none").string()), DE_PATH_NOT_FOUND);
    // A missing parent gives the same answer as a missing last component.
    EXPECT_EQ(Delete((dir.Path() / "none" / "below").string()), DE_PATH_NOT_FOUND);
}

TEST(FileOperation, NeverFollowsALinkOutOfTheFolder) {
    testing_support::TempDir dir;
    const fs::path outside = dir.Path() / "outside";
    Touch(outside / "keep.txt");
    const fs::path tool = dir.Path() / "tool";
    Touch(tool / "file.txt");
    // Links to a folder and to a file, and below them one a level deeper, so that the recursion is
    // checked as well as the top level.
    fs::create_directory_symlink(outside, tool / "linked-folder");
    fs::create_symlink(outside / "keep.txt", tool / "linked-file");
    fs::create_directories(tool / "sub");
    fs::create_directory_symlink(outside, tool / "sub" / "deep-link");
    EXPECT_EQ(Delete(tool.string()), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(tool)));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));

    // The named path itself a link: the link goes, its target stays.
    fs::create_directory_symlink(outside, dir.Path() / "alias");
    EXPECT_EQ(Delete((dir.Path() / "alias").string()), 0);
    // symlink_status looks at the link itself; a plain exists would also answer false for a link
    // left dangling.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.Path() / "alias")));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

TEST(FileOperation, RefusesWhatItCannotDo) {
    testing_support::TempDir dir;
    Touch(dir.Path() / "a_b_1" / "x");
    struct Case {
        std::string path;
        UINT function;
        int result;
    };
    // Both patterns would match the existing a_b_1 if they were expanded, so its survival shows
    // that they are not. The copy names a folder that exists, which leaves the function as the
    // reason for the refusal.
    const Case cases[] = {
        {(dir.Path() / "a_b_*").string(), FO_DELETE, static_cast<int>(ERROR_INVALID_NAME)},
        {(dir.Path() / "a_b_?").string(), FO_DELETE, static_cast<int>(ERROR_INVALID_NAME)},
        {"relative/a_b_1", FO_DELETE, static_cast<int>(ERROR_INVALID_NAME)},
        {(dir.Path() / "a_b_1").string(), FO_COPY, static_cast<int>(ERROR_INVALID_PARAMETER)},
    };
    for (const Case& c : cases) EXPECT_EQ(Delete(c.path, c.function), c.result) << c.path;
    EXPECT_TRUE(fs::exists(dir.Path() / "a_b_1" / "x"));
    EXPECT_EQ(SHFileOperationA(nullptr), static_cast<int>(ERROR_INVALID_PARAMETER));
}

TEST(FileOperation, AFolderThatCannotBeEmptiedReportsTheSystemError) {
    if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    testing_support::TempDir dir;
    const fs::path tool = dir.Path() / "tool";
    Touch(tool / "locked" / "file.txt");
    // Removing a file needs write permission on its folder, not on the file. The folder can still
    // be listed, so the failure comes at the removal.
    fs::permissions(tool / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(Delete(tool.string()), static_cast<int>(ERROR_ACCESS_DENIED));
    fs::permissions(tool / "locked", fs::perms::owner_all);
    // After the failed attempt, the same call finishes the job once the permission is back.
    EXPECT_EQ(Delete(tool.string()), 0);
}

TEST(FileOperation, DeletesEveryPathOfTheList) {
    testing_support::TempDir dir;
    Touch(dir.Path() / "one" / "f");
    Touch(dir.Path() / "two" / "f");
    // The separators are built as one-character strings because a "\0" literal would convert to an
    // empty string.
    std::string list = (dir.Path() / "one").string() + std::string(1, '\0') + (dir.Path() / "gone").string() +
                       std::string(1, '\0') + (dir.Path() / "two").string();
    // The missing middle path sets the result but does not stop the work: the path after it is
    // deleted too.
    EXPECT_EQ(Delete(list), DE_PATH_NOT_FOUND);
    EXPECT_FALSE(fs::exists(dir.Path() / "one"));
    EXPECT_FALSE(fs::exists(dir.Path() / "two"));
}
