/*
 * Checks how paths are split, joined and found on disk. The CPath cases work on text alone, while
 * the CFileFinder cases match masks against plain names and then search a small folder tree built
 * for each test. The finder hands its results out as CPath objects, so the expected full paths
 * there rest on the splitting rules checked first, such as the closing slash on folders.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "jovixserv/common/FileFinder.h"
#include "jovixserv/common/Path.h"
#include "platform/kernel/FileAttributes.h"
#include "testing/TempDir.h"

namespace fs = std::filesystem;

// An empty path must stay empty, since adding a slash would turn it into the root folder. Either
// kind of slash counts as already present, so the call can be repeated without doubling it.
TEST(Path, AddTrailingSlash) {
    EXPECT_EQ(AddTrailingSlash(""), "");
    EXPECT_EQ(AddTrailingSlash("/a"), "/a/");
    EXPECT_EQ(AddTrailingSlash("/a/"), "/a/");
    EXPECT_EQ(AddTrailingSlash("C:\\a\\"), "C:\\a\\");
    EXPECT_EQ(AddTrailingSlash("/a", true), "/a/");
}

TEST(Path, SplitsAndJoins) {
    // The first three fields go to the constructor, the rest are what it must report.
    struct Case {
        std::string text;
        bool folderOnly;
        bool hasArguments;
        std::string directory, name, extension, full;
        bool relative;
    };
    // With folderOnly a missing closing slash is added, and the last part still loses what follows
    // its dot: "/data/v1.2" becomes "/data/v1/". Quotes are stripped, and with hasArguments the
    // text after the closing quote or the first blank is cut off. A name without a folder is not
    // counted as relative, though "a/b.txt" is. The last text is MAX_PATH + 1 characters long, and
    // every part of it comes back empty instead of cut short.
    const std::vector<Case> cases = {
        {"/data/x_y_z/", true, false, "/data/x_y_z/", "", "", "/data/x_y_z/", false},
        {"/data/x_y_z", true, false, "/data/x_y_z/", "", "", "/data/x_y_z/", false},
        {"\\data\\x_y_z\\", true, false, "/data/x_y_z/", "", "", "/data/x_y_z/", false},
        {"/data/v1.2", true, false, "/data/v1/", "", "", "/data/v1/", false},
        {"/a/b.txt", false, false, "/a/", "b", "txt", "/a/b.txt", false},
        {"/a/b.tar.gz", false, false, "/a/", "b.tar", "gz", "/a/b.tar.gz", false},
        {"/a/noext", false, false, "/a/", "noext", "", "/a/noext", false},
        {"a/b.txt", false, false, "a/", "b", "txt", "a/b.txt", true},
        {"b.txt", false, false, "", "b", "txt", "b.txt", false},
        {"\"/my files/b.txt\"", false, false, "/my files/", "b", "txt", "/my files/b.txt", false},
        {"\"/my files/dezodu\" autostart", false, true, "/my files/", "dezodu", "", "/my files/dezodu", false},
        {"/usr/bin/dezodu autostart", false, true, "/usr/bin/", "dezodu", "", "/usr/bin/dezodu", false},
        {"/a/.hidden", false, false, "/a/", "", "", "/a/", false},
        {"", false, false, "", "", "", "", false},
        {"/" + std::string(MAX_PATH, 'a'), false, false, "", "", "", "", false},
    };
    for (const auto& c : cases) {
        CPath path(c.text, c.folderOnly, c.hasArguments);
        EXPECT_EQ(path.GetDirectory(), c.directory) << c.text;
        EXPECT_EQ(path.GetName(), c.name) << c.text;
        EXPECT_EQ(path.GetExtension(), c.extension) << c.text;
        EXPECT_EQ(path.IsRelative(), c.relative) << c.text;
        EXPECT_EQ(std::string(path.GetFullPath()), c.full) << c.text;
        EXPECT_EQ(path.GetDrive(), "");
        // The source stays as it was passed in, with its quotes, arguments and backslashes, even
        // where the parts were changed or emptied.
        EXPECT_EQ(path.GetSource(), c.text);
    }
}

// Folders count from 0 after the leading slash: home is 0, u is 1, Didi is 2 and Hat_1_0 is 3, so
// 4 lies past the end and gives an empty text. SetPath must leave nothing of the old path behind.
TEST(Path, DirectoryByIndexAndReuse) {
    CPath path("/home/u/Didi/Hat_1_0/", false, false);
    EXPECT_EQ(path.GetDirectory(0), "home");
    EXPECT_EQ(path.GetDirectory(3), "Hat_1_0");
    EXPECT_EQ(path.GetDirectory(4), "");
    path.SetPath("/x/y.png", false, false);
    EXPECT_EQ(path.GetDirectory(), "/x/");
    EXPECT_EQ(path.GetName(), "y");
}

TEST(FileFinder, MasksFollowTheSystemRules) {
    struct Case {
        const char* name;
        const char* mask;
        bool matches;
    };
    // Case does not count, and "*.*" also fits names without a dot, as does "library.*" for
    // "library". A question mark needs one character, so "a?.txt" refuses "a.txt". The run of
    // stars checks backtracking: "*a*a*a*" needs three letters a, which "aaa" has and "aa" lacks.
    const std::vector<Case> cases = {
        {"Hat_1_0", "*_*_*", true},   {"Misc", "*_*_*", false},      {"a_b_c.txt", "*_*_*", true},
        {"a_b", "*_*_*", false},      {"README", "*.*", true},       {"a.b", "*.*", true},
        {"x", "*", true},             {"PHOTO.PNG", "*.png", true},  {"photo.png", "*.PNG", true},
        {"photo.pngx", "*.png", false}, {"a1.txt", "a?.txt", true},   {"a.txt", "a?.txt", false},
        {"library", "library.*", true}, {"library.xml", "library.*", true}, {"ab", "a*b*", true},
        {"", "*", true},              {"abc", "", false},            {"aaa", "*a*a*a*", true},
        {"aa", "*a*a*a*", false},
    };
    for (const auto& c : cases) EXPECT_EQ(CFileFinder::MatchesMask(c.name, c.mask), c.matches) << c.name << " " << c.mask;
}

namespace {

// A Didi folder with accessory folders, a file and a nested tree.
class FinderTree : public testing::Test {
protected:
    // The file a_b_c.txt and the file note_x_y fit the folder mask by name, so they would turn up
    // if files were not left out. Deep_3_1 lies in a folder that does not match, which shows that
    // recursion enters those too.
    void SetUp() override {
        const fs::path& root = m_dir.Path();
        fs::create_directories(root / "Hat_1_0" / "Inner_2_0");
        fs::create_directories(root / "Misc" / "Deep_3_1");
        std::ofstream(root / "a_b_c.txt") << "x";
        std::ofstream(root / "Misc" / "note_x_y") << "x";
    }
    std::string Base() const { return m_dir.Path().string(); }
    testing_support::TempDir m_dir;
};

std::vector<std::string> Results(const CFileFinder& finder) {
    std::vector<std::string> out;
    for (int i = 0; i < finder.GetFileCount(); ++i) {
        CPath path = finder.GetFilePath(i);
        out.emplace_back(path.GetFullPath());
    }
    return out;
}

}  // namespace

TEST_F(FinderTree, FindFoldersMatchesOnlyFolders) {
    for (const std::string& base : {Base(), Base() + "/"}) {
        CFileFinder finder;
        EXPECT_EQ(finder.FindFolders(base, "*_*_*", false), 1);
        EXPECT_EQ(Results(finder), (std::vector<std::string>{Base() + "/Hat_1_0/"}));
        EXPECT_EQ(finder.GetSearchFolder(), Base() + "/");
    }
}

// A match inside a folder comes before the folders of the level above, so Inner_2_0 precedes its
// parent Hat_1_0. A second search on the same finder adds to the list and returns the total: three
// folders plus one file make 4.
TEST_F(FinderTree, RecursionPutsSubFoldersFirstAndResultsAccumulate) {
    CFileFinder finder;
    EXPECT_EQ(finder.FindFolders(Base(), "*_*_*", true), 3);
    EXPECT_EQ(Results(finder), (std::vector<std::string>{Base() + "/Hat_1_0/Inner_2_0/", Base() + "/Misc/Deep_3_1/",
                                                         Base() + "/Hat_1_0/"}));
    CFileFinder::FindOptions files;
    files.baseFolder = Base();
    files.mask = "*.TXT";
    EXPECT_EQ(finder.Find(files), 4);
    EXPECT_EQ(Results(finder).back(), Base() + "/a_b_c.txt");
    // Indexes run from 0 to 3 here; one past the end and a negative one give an empty path.
    EXPECT_EQ(std::string(finder.GetFilePath(4).GetFullPath()), "");
    EXPECT_EQ(std::string(finder.GetFilePath(-1).GetFullPath()), "");
}

// Loop_0_0 points back to the root, so following it would visit the tree again and again. The five
// results are Hat_1_0, Inner_2_0, Deep_3_1 and the two links themselves.
TEST_F(FinderTree, SymbolicLinksAreListedButNeverEntered) {
    testing_support::TempDir outside;
    fs::create_directories(outside.Path() / "Planted_6_6");
    fs::create_directory_symlink(outside.Path(), m_dir.Path() / "Link_9_9");
    fs::create_directory_symlink(m_dir.Path(), m_dir.Path() / "Misc" / "Loop_0_0");
    CFileFinder finder;
    finder.FindFolders(Base(), "*_*_*", true);
    const auto results = Results(finder);
    for (const auto& r : results) EXPECT_EQ(r.find("Planted"), std::string::npos) << r;
    EXPECT_EQ(std::count(results.begin(), results.end(), Base() + "/Link_9_9/"), 1);
    EXPECT_EQ(results.size(), 5u);
}

TEST(FileFinder, MissingFolderGivesNothing) {
    CFileFinder finder;
    EXPECT_EQ(finder.FindFolders("/nonexistent/dezodu", "*", true), 0);
    CFileFinder::FindOptions options;
    options.baseFolder = "/nonexistent";
    options.options = CFileFinder::FIND_ATTRIBUTE;
    options.attributes = FILE_ATTRIBUTE_ARCHIVE;
    EXPECT_EQ(finder.Find(options), 0);
}
