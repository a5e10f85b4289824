// The purge of the Didi data folder on a temporary tree: protected names at every depth,
// symbolic links removed without being followed, nothing outside the folder touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "jovixserv/app/DidiPurge.h"
#include "jovixserv/app/DovivServApp.h"
#include "jovixserv/common/DidiFolder.h"
#include "testing/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Creates the parent folders first because an ofstream does not make directories, so a test can
// build a deep tree from file paths alone. The temporary stream closes at the end of its
// statement, so the file is complete before the purge runs.
void Touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

// Paths are relative to the root and use forward slashes, so expected sets read the same on every
// platform. The iterator does not follow directory links by default: a link shows as one entry,
// without its target's contents.
std::set<std::string> Tree(const fs::path& root) {
    std::set<std::string> names;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        names.insert(it->path().lexically_relative(root).generic_string());
    return names;
}

}  // namespace

TEST(DidiPurge, KeepsProtectedNamesAtEveryDepthAndNeverFollowsLinks) {
    testing_support::TempDir dir;
    const fs::path didi = dir.Path() / "Didi";
    const fs::path outside = dir.Path() / "outside";
    Touch(outside / "precious.txt");
    Touch(outside / "deep" / "precious2.txt");

    Touch(didi / "Hat_red_01" / "accessory.txt");
    Touch(didi / "Hat_red_01" / "Library.XML");
    Touch(didi / "loose.bin");
    Touch(didi / "library.xml");
    // The two spellings of this folder name differ in case, and both must survive with their
    // contents, although mine.didi and deep.didi are not protected names themselves.
    Touch(didi / "_User_Didi3" / "mine.didi");
    Touch(didi / "a" / "b" / "_user_didi3" / "deep.didi");
    Touch(didi / "a" / "b" / "c" / "gone.txt");
    Touch(didi / "a" / "b" / "c" / "LIBRARY.xml");
    Touch(didi / "empty" / "gone.txt");
    fs::create_directory_symlink(outside, didi / "link-to-outside");
    fs::create_directory_symlink(outside, didi / "a" / "_linked");
    fs::create_symlink(outside / "precious.txt", didi / "file-link");
    fs::create_symlink(outside / "deep", didi / "a" / "library.xml");  // protected by name, kept as a link

    ASSERT_TRUE(PurgeFolderTree(didi));

    EXPECT_EQ(Tree(didi), (std::set<std::string>{
                              "Hat_red_01", "Hat_red_01/Library.XML", "library.xml", "_User_Didi3",
                              "_User_Didi3/mine.didi", "a", "a/b", "a/b/_user_didi3", "a/b/_user_didi3/deep.didi",
                              "a/b/c", "a/b/c/LIBRARY.xml", "a/library.xml"}));
    // Tree reports names only, so this separately proves that the entry is still a link and not a
    // real folder.
    EXPECT_TRUE(fs::is_symlink(didi / "a" / "library.xml"));
    EXPECT_EQ(Tree(outside), (std::set<std::string>{"precious.txt", "deep", "deep/precious2.txt"}));
}

TEST(DidiPurge, AFolderThatIsNotThereOrALinkIsRefused) {
    testing_support::TempDir dir;
    EXPECT_FALSE(PurgeFolderTree(dir.Path() / "missing"));
    Touch(dir.Path() / "real" / "file.txt");
    fs::create_directory_symlink(dir.Path() / "real", dir.Path() / "linked");
    EXPECT_FALSE(PurgeFolderTree(dir.Path() / "linked"));
    EXPECT_TRUE(fs::exists(dir.Path() / "real" / "file.txt"));
}

TEST(DidiPurge, TheApplicationPurgesTheUsersDidiFolder) {
    char folder[MAX_PATH] = {};
    ASSERT_EQ(GetDidiFolder(folder), S_OK);
    // Nothing under "old" is protected, so the folder goes along with its file. The exact
    // comparison below also needs the folder to hold no other protected entries beforehand.
    Touch(fs::path(folder) / "old" / "tool.bin");
    Touch(fs::path(folder) / "library.xml");
    ASSERT_TRUE(CDovivServApp::PurgeDidiFolder());
    EXPECT_EQ(Tree(folder), (std::set<std::string>{"library.xml"}));
}
