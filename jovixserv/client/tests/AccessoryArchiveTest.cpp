/*
 * Runs UnpackAccessoryArchive on archives made on the spot and checks three things: the return
 * code, the completed record and what is on disk. Record supplies the request, and the temporary
 * folder takes the place of the data folder. The cases cover successful installs, refused archives
 * and names, failures while writing, and the replacement of an installed accessory. Several tests
 * count directory entries, so a leftover file or folder makes them fail.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "jovixserv/client/AccessoryArchive.h"
#include "jovixserv/client/AccessoryLimits.h"
#include "jovixserv/common/Settings.h"
#include "jovixserv/common/tests/LogReader.h"
#include "platform/zip/tests/ToolArchives.h"
#include "platform/zip/tests/ZipBuilder.h"
#include "testing/TempDir.h"

using testing_support::BuildZip;
namespace fs = std::filesystem;

namespace {

// GoogleTest makes a new fixture object for each test, so each one starts with its own folder; the
// Empty() checks rely on that.
class AccessoryArchiveTest : public ::testing::Test {
protected:
    CListItem Record(const std::string& sysname) {
        CListItem item;
        item.folder = m_dir.Path().string() + "/";
        item.sysname = sysname;
        // Differs from the 1 that the tests expect from a folder entry, so they can tell a kind
        // that was set from one that was kept.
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
    // The first entry is the folder itself, and it is what changes the kind from 6 to 1. The files
    // hold different letters, so contents written under the wrong name would show.
    const auto zip = BuildZip({{"Hat_red_01/", ""},
                               {"Hat_red_01/Hat_red_01_Color50.bmp", "C"},
                               {"Hat_red_01/Hat_red_01_Gray50.bmp", "G"},
                               {"Hat_red_01/Hat_red_01_Color50.gif", "A"},
                               {"Hat_red_01/model/hat.txt", "M"}});
    CListItem item = Record("Hat_red_01");
    ASSERT_EQ(UnpackAccessoryArchive(zip.data(), zip.size(), item), S_OK);
    EXPECT_EQ(item.sysname, "Hat_red_01");
    EXPECT_EQ(item.kind, 1);
    // Icon names are relative to the accessory's own folder, so the leading "Hat_red_01/" is gone.
    EXPECT_EQ(item.colorIcon, "Hat_red_01_Color50.bmp");
    EXPECT_EQ(item.grayIcon, "Hat_red_01_Gray50.bmp");
    EXPECT_EQ(item.animatedIcon, "Hat_red_01_Color50.gif");
    EXPECT_EQ(testing_support::ReadFile(Folder() / "Hat_red_01/Hat_red_01_Color50.bmp"), "C");
    EXPECT_EQ(testing_support::ReadFile(Folder() / "Hat_red_01/Hat_red_01_Gray50.bmp"), "G");
    EXPECT_EQ(testing_support::ReadFile(Folder() / "Hat_red_01/Hat_red_01_Color50.gif"), "A");
    EXPECT_EQ(testing_support::ReadFile(Folder() / "Hat_red_01/model/hat.txt"), "M");
}

TEST_F(AccessoryArchiveTest, WithoutAFolderEntryKeepsTheRecordsNameAndKind) {
    // There is no "x_Music/" entry here. The colour icon sits one level down and starts with "y",
    // which shows that an icon is known by the end of its name, not by the system name, and that
    // its subfolder stays in the recorded path.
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
    // A valid archive without entries succeeds, unlike bytes that are no zip, and not even the
    // accessory's folder is created.
    const auto zip = testing_support::EmptyZip();
    CListItem item = Record("Hat");
    ASSERT_EQ(UnpackAccessoryArchive(zip.data(), zip.size(), item), S_OK);
    EXPECT_EQ(item.kind, 6);
    EXPECT_TRUE(item.colorIcon.empty());
    EXPECT_TRUE(Empty());
}

TEST_F(AccessoryArchiveTest, RefusedArchivesWriteNothing) {
    const std::string notZip = "<html>not found</html>";
    // Where a case begins with the good entry "Hat/a.bmp", an unpacker that wrote files before
    // checking the later entries would leave that one behind, and Empty() would fail. The third
    // value of the link and device entries is a Unix file mode.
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
        // The cases share one folder, so each must leave it empty for the next one's check to mean
        // anything.
        CListItem item = Record("Hat");
        EXPECT_EQ(UnpackAccessoryArchive(c.bytes.data(), c.bytes.size(), item), E_FAIL);
        EXPECT_TRUE(Empty());
    }
}

TEST_F(AccessoryArchiveTest, RefusesAnUnsafeSystemName) {
    const auto zip = BuildZip({{"x/a", "x"}});
    // Two dots are refused even inside a name, as in "x..y", and so is a control character. The
    // code is E_INVALIDARG, where a bad archive gives E_FAIL, so the test shows that it was the
    // name that was refused.
    for (const char* name : {"", "..", "a/b", "a\\b", "a\nb", "x..y"}) {
        CListItem item = Record(name);
        EXPECT_EQ(UnpackAccessoryArchive(zip.data(), zip.size(), item), E_INVALIDARG) << name;
    }
    // The name is made of plain letters, so its length of 101 is the only reason left to refuse
    // it.
    CListItem longName = Record(std::string(101, 'a'));
    EXPECT_EQ(UnpackAccessoryArchive(zip.data(), zip.size(), longName), E_INVALIDARG);
    EXPECT_TRUE(Empty());
}

TEST_F(AccessoryArchiveTest, AnOversizedArchiveIsRemovedAndReported) {
    const std::string big(4096, 'z');
    const auto zip = BuildZip({{"Hat/", ""}, {"Hat/a", big}, {"Hat/b", big}});
    UNZIPLIMITS limits;
    // Each file of 4096 bytes fits under 6000, but the two together make 8192, so only the sum
    // breaks the cap.
    limits.MaxTotalSize = 6000;
    CListItem item = Record("Hat");
    EXPECT_EQ(UnpackAccessoryArchive(zip.data(), zip.size(), item, &limits), E_FAIL);
    EXPECT_TRUE(Empty());
    // The total cap is raised to 1048576, far above 8192, so that the entry cap of 100 is the only
    // one that can refuse the archive.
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
    // No limits are passed, so the cap of 6000 has to come from the setting.
    EXPECT_EQ(UnpackAccessoryArchive(zip.data(), zip.size(), item), E_FAIL);
    EXPECT_TRUE(Empty());
    // A value that is no number keeps the default cap.
    ASSERT_TRUE(RegSetString(kArchiveMaxTotalBytesValue, "6000 bytes"));
    // A leading number is not enough: "6000 bytes" must not be read as 6000, or the 8192 bytes
    // installed next would be refused.
    EXPECT_EQ(GetAccessoryArchiveLimits().MaxTotalSize, UNZIPLIMITS().MaxTotalSize);
    EXPECT_EQ(UnpackAccessoryArchive(zip.data(), zip.size(), item), S_OK);
    EXPECT_EQ(testing_support::ReadFile(Folder() / "Hat/b"), big);
}

namespace {

// The archive with one byte of an entry's packed data changed: it opens and lists, and
// fails only while that entry is written (its checksum no longer matches).
std::vector<unsigned char> Corrupted(std::vector<unsigned char> zip, const std::string& entry) {
    // Looks for the signature of a zip local file header, whose fixed part is 30 bytes long; the
    // loop bound keeps the reads up to p + 29 inside the buffer.
    for (std::size_t p = 0; p + 30 < zip.size(); ++p) {
        if (zip[p] != 'P' || zip[p + 1] != 'K' || zip[p + 2] != 3 || zip[p + 3] != 4) continue;
        // Lengths are 16-bit and little-endian: the bytes 0x1E 0x00 give 30.
        const std::size_t nameLength = zip[p + 26] | (zip[p + 27] << 8);
        const std::size_t extraLength = zip[p + 28] | (zip[p + 29] << 8);
        if (std::string(zip.begin() + p + 30, zip.begin() + p + 30 + nameLength) != entry) continue;
        // The packed data follows the fixed part, the name and the extra field. With a 30-byte
        // name and no extra field the changed byte is at p + 68. The entry needs at least nine
        // packed bytes, and XOR with a non-zero value is sure to change the byte.
        zip[p + 30 + nameLength + extraLength + 8] ^= 0x55;
        return zip;
    }
    // ADD_FAILURE marks the test as failed but does not stop it, so the archive is still returned,
    // unchanged.
    ADD_FAILURE() << "no entry " << entry;
    return zip;
}

}  // namespace

TEST_F(AccessoryArchiveTest, InstallsWhatRealProgramsWrite) {
    for (const testing_support::ToolPacking& packing : testing_support::SupportedPackings()) {
        SCOPED_TRACE(packing.what);
        // The packing is done outside Folder(), so its working files do not disturb the count of
        // entries below.
        testing_support::TempDir work;
        const auto zip = testing_support::Pack(packing, work.Path());
        CListItem item = Record("Hat_red_01");
        ASSERT_EQ(UnpackAccessoryArchive(zip.data(), zip.size(), item), S_OK);
        EXPECT_EQ(item.sysname, "Hat_red_01");
        // The kind comes from the folder entry; without one the record keeps its own.
        EXPECT_EQ(item.kind, packing.folderEntry ? 1 : 6);
        EXPECT_EQ(item.colorIcon, "Hat_red_01_Color50.bmp");
        EXPECT_EQ(item.grayIcon, "Hat_red_01_Gray50.bmp");
        EXPECT_EQ(item.animatedIcon, "Hat_red_01_Color50.gif");
        for (const auto& [name, data] : testing_support::SampleAccessoryFiles())
            EXPECT_EQ(testing_support::ReadFile(Folder() / name), data) << name;
        // Only the accessory's folder is left in the Didi folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(Folder()), fs::directory_iterator()), 1);
        // Without this, files left by one packing could satisfy the checks for the next one.
        fs::remove_all(Folder() / "Hat_red_01");
    }
}

TEST_F(AccessoryArchiveTest, AFailedInstallKeepsTheInstalledOne) {
    // Holds an icon whose text differs from the sample's and a file that the other archives lack,
    // so both overwriting and deleting would be noticed.
    const auto older = BuildZip({{"Hat_red_01/", ""},
                                 {"Hat_red_01/Hat_red_01_Color50.bmp", "old colour"},
                                 {"Hat_red_01/old-only.txt", "old"}});
    struct Case {
        std::string what;
        std::vector<unsigned char> bytes;
        UNZIPLIMITS limits;
        std::string logged;
    };
    std::vector<Case> cases;
    testing_support::TempDir work;
    for (const testing_support::ToolPacking& packing : testing_support::UnsupportedPackings()) {
        // The expected log text names the compression method, so a failure for some other reason
        // does not pass.
        cases.push_back({packing.what, testing_support::Pack(packing, work.Path() / packing.what), {},
                         "compression method " + UnzipCompressionMethodName(packing.method) + " is not supported"});
    }
    const std::string big(4096, 'z');
    UNZIPLIMITS total;
    total.MaxTotalSize = 6000;
    cases.push_back({"the total cap reached while writing",
                     BuildZip({{"Hat_red_01/", ""}, {"Hat_red_01/a", big}, {"Hat_red_01/b", big}}), total, "failed"});
    const auto plain = testing_support::Pack(testing_support::SupportedPackings()[0], work.Path() / "plain");
    // The damage is in the last file, so the failure comes late, when earlier files may already
    // have been written.
    cases.push_back({"corrupt data in the last file", Corrupted(plain, "Hat_red_01/model/accessory.txt"), {}, "failed"});
    cases.push_back({"unsafe entry", BuildZip({{"Hat_red_01/a", "x"}, {"Hat_red_01/../../evil", "x"}}), {}, "unsafe"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CListItem installed = Record("Hat_red_01");
        // Each round installs the older version again, so a case does not depend on what the one
        // before it left.
        ASSERT_EQ(UnpackAccessoryArchive(older.data(), older.size(), installed), S_OK);
        // The failing call gets a copy, and the untouched original serves as the reference for the
        // comparisons below.
        CListItem item = installed;
        // Made after the good install and just before the failing one, so that the log text
        // searched belongs to the failure.
        const LogReader log;
        EXPECT_EQ(UnpackAccessoryArchive(c.bytes.data(), c.bytes.size(), item, &c.limits), E_FAIL);
        EXPECT_NE(log.NewText().find(c.logged), std::string::npos) << log.NewText();
        // The record and the installed folder are as they were; nothing else is left.
        EXPECT_EQ(item.sysname, installed.sysname);
        EXPECT_EQ(item.kind, installed.kind);
        EXPECT_EQ(item.colorIcon, installed.colorIcon);
        EXPECT_EQ(item.grayIcon, installed.grayIcon);
        EXPECT_EQ(testing_support::ReadFile(Folder() / "Hat_red_01/Hat_red_01_Color50.bmp"), "old colour");
        EXPECT_EQ(testing_support::ReadFile(Folder() / "Hat_red_01/old-only.txt"), "old");
        // Two entries are the icon and old-only.txt; the next line's single entry is the
        // accessory's folder, so a working folder left beside it would make two.
        EXPECT_EQ(std::distance(fs::directory_iterator(Folder() / "Hat_red_01"), fs::directory_iterator()), 2);
        EXPECT_EQ(std::distance(fs::directory_iterator(Folder()), fs::directory_iterator()), 1);
    }
}

TEST_F(AccessoryArchiveTest, ANewVersionReplacesTheInstalledOneWhole) {
    const auto older = BuildZip({{"Hat_red_01/", ""}, {"Hat_red_01/old-only.txt", "old"}});
    CListItem item = Record("Hat_red_01");
    ASSERT_EQ(UnpackAccessoryArchive(older.data(), older.size(), item), S_OK);
    testing_support::TempDir work;
    const auto newer = testing_support::Pack(testing_support::SupportedPackings()[0], work.Path());
    ASSERT_EQ(UnpackAccessoryArchive(newer.data(), newer.size(), item), S_OK);
    // The new archive has no such file, so it could survive only if the new version were merged
    // into the old folder.
    EXPECT_FALSE(fs::exists(Folder() / "Hat_red_01/old-only.txt"));
    // Relies on the order of the sample list: index 3 must be the file model/accessory.txt.
    EXPECT_EQ(testing_support::ReadFile(Folder() / "Hat_red_01/model/accessory.txt"),
              testing_support::SampleAccessoryFiles()[3].second);
    // The older archive had no icon, so this name can only come from the second install, which
    // reused the same record.
    EXPECT_EQ(item.colorIcon, "Hat_red_01_Color50.bmp");
    EXPECT_EQ(std::distance(fs::directory_iterator(Folder()), fs::directory_iterator()), 1);
}
