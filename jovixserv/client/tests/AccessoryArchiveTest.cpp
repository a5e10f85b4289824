#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "jovixserv/client/AccessoryArchive.h"
#include "jovixserv/client/AccessoryLimits.h"
#include "jovixserv/common/Settings.h"
#include "testing/TempDir.h"
#include "platform/zip/tests/ZipBuilder.h"

using testing_support::BuildZip;
namespace fs = std::filesystem;

namespace {

class AccessoryArchiveTest : public ::testing::Test {
protected:
    CListItem Record(const std::string& sysname) {
        CListItem item;
        item.folder = m_dir.Path().string() + "/";
        item.sysname = sysname;
        item.kind = 6;
        return item;
    }
    fs::path Folder() const { return m_dir.Path(); }
    bool Empty() const { return fs::is_empty(m_dir.Path()); }

private:
    testing_support::TempDir m_dir;
};

}  // namespace

TEST_F(AccessoryArchiveTest, InstallsTheFolderAndCompletesTheRecord) {
    const auto zip = BuildZip({{"Hat_red_01/", ""},
                               {"Hat_red_01/Hat_red_01_Color50.bmp", "C"},
                               {"Hat_red_01/Hat_red_01_Gray50.bmp", "G"},
                               {"Hat_red_01/Hat_red_01_Color50.gif", "A"},
                               {"Hat_red_01/model/hat.txt", "M"}});
    CListItem item = Record("Hat_red_01");
    ASSERT_EQ(UnpackAccessoryArchive(zip.data(), zip.size(), item), S_OK);
    EXPECT_EQ(item.sysname, "Hat_red_01");
    EXPECT_EQ(item.kind, 1);
    EXPECT_EQ(item.colorIcon, "Hat_red_01_Color50.bmp");
    EXPECT_EQ(item.grayIcon, "Hat_red_01_Gray50.bmp");
    EXPECT_EQ(item.animatedIcon, "Hat_red_01_Color50.gif");
    EXPECT_EQ(testing_support::ReadFile(Folder() / "Hat_red_01/Hat_red_01_Color50.bmp"), "C");
    EXPECT_EQ(testing_support::ReadFile(Folder() / "Hat_red_01/Hat_red_01_Gray50.bmp"), "G");
    EXPECT_EQ(testing_support::ReadFile(Folder() / "Hat_red_01/Hat_red_01_Color50.gif"), "A");
    EXPECT_EQ(testing_support::ReadFile(Folder() / "Hat_red_01/model/hat.txt"), "M");
}

TEST_F(AccessoryArchiveTest, WithoutAFolderEntryKeepsTheRecordsNameAndKind) {
    const auto zip = BuildZip({{"x_Music/x_Music_Gray50.bmp", "G"}, {"x_Music/sub/y_Color50.bmp", "C"}});
    CListItem item = Record("x_Music");
    item.kind = 7;
    ASSERT_EQ(UnpackAccessoryArchive(zip.data(), zip.size(), item), S_OK);
    EXPECT_EQ(item.sysname, "x_Music");
    EXPECT_EQ(item.kind, 7);
    EXPECT_EQ(item.grayIcon, "x_Music_Gray50.bmp");
    EXPECT_EQ(item.colorIcon, "sub/y_Color50.bmp");
    EXPECT_EQ(testing_support::ReadFile(Folder() / "x_Music/sub/y_Color50.bmp"), "C");
}

TEST_F(AccessoryArchiveTest, AnEmptyArchiveChangesNothing) {
    const auto zip = testing_support::EmptyZip();
    CListItem item = Record("Hat");
    ASSERT_EQ(UnpackAccessoryArchive(zip.data(), zip.size(), item), S_OK);
    EXPECT_EQ(item.kind, 6);
    EXPECT_TRUE(item.colorIcon.empty());
    EXPECT_TRUE(Empty());
}

TEST_F(AccessoryArchiveTest, RefusedArchivesWriteNothing) {
    const std::string notZip = "<html>not found</html>";
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"not a zip", {notZip.begin(), notZip.end()}},
        {"traversal", BuildZip({{"Hat/a.bmp", "x"}, {"Hat/../../evil", "x"}})},
        {"absolute", BuildZip({{"Hat/a.bmp", "x"}, {"/tmp/evil", "x"}})},
        {"symbolic link", BuildZip({{"Hat/a.bmp", "x"}, {"Hat/link", "/etc/passwd", S_IFLNK | 0777}})},
        {"device", BuildZip({{"Hat/a.bmp", "x"}, {"Hat/null", "", S_IFCHR | 0666}})},
        {"other top folder", BuildZip({{"Hat/a.bmp", "x"}, {"Cap/b.bmp", "x"}})},
        {"file beside the folder", BuildZip({{"Hat/a.bmp", "x"}, {"readme.txt", "x"}})},
        {"wrong folder entry", BuildZip({{"Cap/", ""}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CListItem item = Record("Hat");
        EXPECT_EQ(UnpackAccessoryArchive(c.bytes.data(), c.bytes.size(), item), E_FAIL);
        EXPECT_TRUE(Empty());
    }
}

TEST_F(AccessoryArchiveTest, RefusesAnUnsafeSystemName) {
    const auto zip = BuildZip({{"x/a", "x"}});
    for (const char* name : {"", "..", "a/b", "a\\b", "a\nb", "x..y"}) {
        CListItem item = Record(name);
        EXPECT_EQ(UnpackAccessoryArchive(zip.data(), zip.size(), item), E_INVALIDARG) << name;
    }
    CListItem longName = Record(std::string(101, 'a'));
    EXPECT_EQ(UnpackAccessoryArchive(zip.data(), zip.size(), longName), E_INVALIDARG);
    EXPECT_TRUE(Empty());
}

TEST_F(AccessoryArchiveTest, AnOversizedArchiveIsRemovedAndReported) {
    const std::string big(4096, 'z');
    const auto zip = BuildZip({{"Hat/", ""}, {"Hat/a", big}, {"Hat/b", big}});
    UNZIPLIMITS limits;
    limits.MaxTotalSize = 6000;
    CListItem item = Record("Hat");
    EXPECT_EQ(UnpackAccessoryArchive(zip.data(), zip.size(), item, &limits), E_FAIL);
    EXPECT_TRUE(Empty());
    limits.MaxTotalSize = 1 << 20;
    limits.MaxEntrySize = 100;
    EXPECT_EQ(UnpackAccessoryArchive(zip.data(), zip.size(), item, &limits), E_FAIL);
    EXPECT_TRUE(Empty());
}

TEST_F(AccessoryArchiveTest, TheDownloadTakesTheTotalCapFromItsSetting) {
    const std::string big(4096, 'z');
    const auto zip = BuildZip({{"Hat/", ""}, {"Hat/a", big}, {"Hat/b", big}});
    ASSERT_TRUE(RegSetString(kArchiveMaxTotalBytesValue, "6000"));
    CListItem item = Record("Hat");
    EXPECT_EQ(UnpackAccessoryArchive(zip.data(), zip.size(), item), E_FAIL);
    EXPECT_TRUE(Empty());
    // A value that is no number keeps the default cap.
    ASSERT_TRUE(RegSetString(kArchiveMaxTotalBytesValue, "6000 bytes"));
    EXPECT_EQ(GetAccessoryArchiveLimits().MaxTotalSize, UNZIPLIMITS().MaxTotalSize);
    EXPECT_EQ(UnpackAccessoryArchive(zip.data(), zip.size(), item), S_OK);
    EXPECT_EQ(testing_support::ReadFile(Folder() / "Hat/b"), big);
}
