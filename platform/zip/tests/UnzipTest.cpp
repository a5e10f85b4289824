/*
 * Exercises the zip reader on archives built in memory and on ones packed by other programs. Most
 * tests open an archive, hold the handle in Opened, set a temporary base folder, then compare
 * result codes and the files on disk. Refusals are checked twice where it matters: by the code
 * returned and by the absence of anything written. Hand-built archives supply hostile names and
 * file types that ordinary packing programs would not readily produce.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/TempDir.h"
#include "platform/zip/Unzip.h"
#include "platform/zip/tests/ToolArchives.h"
#include "platform/zip/tests/ZipBuilder.h"

using testing_support::BuildZip;
using testing_support::ZipEntrySpec;

namespace {

// Declare it after the bytes it reads: locals are destroyed in reverse order, so the archive is
// closed before its buffer goes away. A handle left null by a failed open is skipped.
struct Opened {
    HUNZIP unzip = nullptr;
    ~Opened() {
        if (unzip != nullptr) UnzipClose(unzip);
    }
};

// Index -1 asks for the number of entries, which comes back in the same field.
DWORD Count(HUNZIP unzip) {
    ZIPENTRY entry;
    entry.Index = static_cast<DWORD>(-1);
    EXPECT_EQ(UnzipGetItemA(unzip, &entry), ZR_OK);
    return entry.Index;
}

}  // namespace

TEST(Unzip, NamesEntriesRelativeToTheBaseFolderAndExtractsThem) {
    const auto zip = BuildZip({{"Hat/", ""}, {"Hat/a.bmp", "AAA"}, {"Hat/sub/b.txt", "BB"}});
    Opened z;
    ASSERT_EQ(UnzipOpenBuffer(&z.unzip, zip.data(), zip.size(), ""), ZR_OK);
    ASSERT_EQ(Count(z.unzip), 3u);
    const char* expected[] = {"\\Hat\\", "\\Hat\\a.bmp", "\\Hat\\sub\\b.txt"};
    testing_support::TempDir dir;
    const std::string base = dir.Path().string() + "/";
    for (DWORD i = 0; i < 3; ++i) {
        ZIPENTRY entry;
        entry.Index = i;
        // The base is cleared on each pass because the previous pass left it set to the temporary
        // folder.
        ASSERT_EQ(UnzipSetBaseDirA(z.unzip, ""), ZR_OK);
        ASSERT_EQ(UnzipGetItemA(z.unzip, &entry), ZR_OK);
        EXPECT_STREQ(entry.Name, expected[i]);
        ASSERT_EQ(UnzipSetBaseDirA(z.unzip, dir.Path().string().c_str()), ZR_OK);
        ASSERT_EQ(UnzipGetItemA(z.unzip, &entry), ZR_OK);
        std::string full = expected[i];
        for (char& c : full)
            if (c == '\\') c = '/';
        // substr(1) drops the leading separator: "\Hat\a.bmp" becomes "/Hat/a.bmp", then
        // "Hat/a.bmp" after the base.
        EXPECT_EQ(std::string(entry.Name), base + full.substr(1));
        // The reported name is passed back unchanged, including the trailing "/" of the folder
        // entry.
        EXPECT_EQ(UnzipItemToFileA(z.unzip, entry.Name, &entry), ZR_OK);
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "Hat"));
    EXPECT_EQ(testing_support::ReadFile(dir.Path() / "Hat/a.bmp"), "AAA");
    EXPECT_EQ(testing_support::ReadFile(dir.Path() / "Hat/sub/b.txt"), "BB");
}

TEST(Unzip, RefusesWhatIsNoZipArchive) {
    const std::string text = "this is not a zip archive at all";
    // Starts as a non-null value, so the check below proves that a failed open clears the handle.
    // It is never dereferenced.
    HUNZIP unzip = reinterpret_cast<HUNZIP>(1);
    EXPECT_EQ(UnzipOpenBuffer(&unzip, text.data(), text.size(), ""), ZR_NOTZIP);
    EXPECT_EQ(unzip, nullptr);
    EXPECT_EQ(UnzipOpenBuffer(&unzip, text.data(), 0, ""), ZR_NOTZIP);
}

TEST(Unzip, OpensAnEmptyArchive) {
    const auto zip = testing_support::EmptyZip();
    Opened z;
    ASSERT_EQ(UnzipOpenBuffer(&z.unzip, zip.data(), zip.size(), ""), ZR_OK);
    EXPECT_EQ(Count(z.unzip), 0u);
    ZIPENTRY entry;
    // The default Index is 0, already past the end when there are no entries.
    EXPECT_EQ(UnzipGetItemA(z.unzip, &entry), ZR_RANGE);
}

// The first seven cases fail on their path; the last three have harmless paths and fail on the
// file type in their Unix mode.
TEST(Unzip, RefusesUnsafeEntries) {
    struct Case {
        const char* what;
        ZipEntrySpec entry;
    } cases[] = {
        {"parent component", {"Hat/../../evil", "x"}},
        {"leading parent", {"../evil", "x"}},
        {"absolute", {"/tmp/evil", "x"}},
        {"backslash absolute", {"\\evil", "x"}},
        {"backslash parent", {"Hat\\..\\..\\evil", "x"}},
        {"drive letter", {"C:evil", "x"}},
        {"control character", {"Hat/a\nb", "x"}},
        {"symbolic link", {"Hat/link", "/etc/passwd", S_IFLNK | 0777}},
        {"device", {"Hat/dev", "", S_IFCHR | 0666}},
        {"fifo", {"Hat/fifo", "", S_IFIFO | 0666}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto zip = BuildZip({c.entry});
        Opened z;
        // Opening succeeds even with such an entry, as entries are judged only when asked for.
        ASSERT_EQ(UnzipOpenBuffer(&z.unzip, zip.data(), zip.size(), ""), ZR_OK);
        ZIPENTRY entry;
        entry.Index = 0;
        EXPECT_EQ(UnzipGetItemA(z.unzip, &entry), ZR_UNSAFE);
        testing_support::TempDir dir;
        UnzipSetBaseDirA(z.unzip, (dir.Path() / "base").string().c_str());
        EXPECT_NE(UnzipItemToFileA(z.unzip, (dir.Path() / "base/evil").string().c_str(), &entry), ZR_OK);
        // The base folder itself must not appear, which shows that the refusal comes before any
        // folder is created.
        EXPECT_FALSE(std::filesystem::exists(dir.Path() / "base"));
    }
}

TEST(Unzip, ExtractsOnlyToTheEntrysOwnPlace) {
    const auto zip = BuildZip({{"Hat/a.txt", "x"}});
    Opened z;
    ASSERT_EQ(UnzipOpenBuffer(&z.unzip, zip.data(), zip.size(), ""), ZR_OK);
    testing_support::TempDir dir;
    UnzipSetBaseDirA(z.unzip, (dir.Path() / "base").string().c_str());
    ZIPENTRY entry;
    entry.Index = 0;
    // Only Index is needed here. The name differs from the entry's place below the base, so the
    // call fails before creating the file.
    EXPECT_EQ(UnzipItemToFileA(z.unzip, (dir.Path() / "elsewhere.txt").string().c_str(), &entry), ZR_ARGS);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "elsewhere.txt"));
}

TEST(Unzip, EnforcesTheCaps) {
    const std::string big(4096, 'z');
    const auto zip = BuildZip({{"Hat/a", big}, {"Hat/b", big}, {"Hat/c", big}});
    UNZIPLIMITS entries;
    // Three entries against a cap of two: the open itself fails and leaves no handle to close.
    entries.MaxEntries = 2;
    Opened refused;
    EXPECT_EQ(UnzipOpenBuffer(&refused.unzip, zip.data(), zip.size(), "", &entries), ZR_TOOBIG);

    UNZIPLIMITS sizes;
    // Both caps are inclusive. Each entry is exactly 4096 bytes and passes; the running total
    // reaches 4096, then 8192, and only the third extraction exceeds it with 12288.
    sizes.MaxEntrySize = 4096;
    sizes.MaxTotalSize = 8192;
    Opened z;
    ASSERT_EQ(UnzipOpenBuffer(&z.unzip, zip.data(), zip.size(), "", &sizes), ZR_OK);
    testing_support::TempDir dir;
    UnzipSetBaseDirA(z.unzip, dir.Path().string().c_str());
    DWORD results[3];
    for (DWORD i = 0; i < 3; ++i) {
        ZIPENTRY entry;
        entry.Index = i;
        // Listing succeeds for the third entry too, because the total cap counts bytes actually
        // unpacked.
        ASSERT_EQ(UnzipGetItemA(z.unzip, &entry), ZR_OK);
        results[i] = UnzipItemToFileA(z.unzip, entry.Name, &entry);
    }
    EXPECT_EQ(results[0], ZR_OK);
    EXPECT_EQ(results[1], ZR_OK);
    EXPECT_EQ(results[2], ZR_TOOBIG);

    UNZIPLIMITS small;
    // 4096 declared bytes exceed 100, so this cap is already applied when the entry is listed.
    small.MaxEntrySize = 100;
    Opened one;
    ASSERT_EQ(UnzipOpenBuffer(&one.unzip, zip.data(), zip.size(), "", &small), ZR_OK);
    ZIPENTRY entry;
    entry.Index = 0;
    EXPECT_EQ(UnzipGetItemA(one.unzip, &entry), ZR_TOOBIG);
}

TEST(Unzip, RefusesAPassword) {
    const auto zip = BuildZip({{"Hat/a", "x"}});
    Opened z;
    EXPECT_EQ(UnzipOpenBuffer(&z.unzip, zip.data(), zip.size(), "secret"), ZR_ARGS);
}

namespace {

// Extracts every entry below `base`; the result of each extraction, in order.
std::vector<DWORD> ExtractAll(HUNZIP unzip, const std::filesystem::path& base) {
    std::vector<DWORD> results;
    UnzipSetBaseDirA(unzip, base.string().c_str());
    for (DWORD i = 0, n = Count(unzip); i < n; ++i) {
        ZIPENTRY entry;
        entry.Index = i;
        // An entry that cannot be listed contributes that code and is not extracted; the loop
        // still goes on to the next one.
        DWORD rc = UnzipGetItemA(unzip, &entry);
        if (rc == ZR_OK) rc = UnzipItemToFileA(unzip, entry.Name, &entry);
        results.push_back(rc);
    }
    return results;
}

}  // namespace

TEST(Unzip, OpensWhatRealProgramsWrite) {
    for (const testing_support::ToolPacking& packing : testing_support::SupportedPackings()) {
        SCOPED_TRACE(packing.what);
        // A failed ASSERT_ returns from the function it stands in. Inside the lambda it ends only
        // this packing, and the loop continues with the others.
        [&] {
            testing_support::TempDir work;
            const auto zip = testing_support::Pack(packing, work.Path());
            ASSERT_FALSE(zip.empty());
            Opened z;
            ASSERT_EQ(UnzipOpenBuffer(&z.unzip, zip.data(), zip.size(), ""), ZR_OK);
            testing_support::TempDir out;
            for (const DWORD rc : ExtractAll(z.unzip, out.Path())) EXPECT_EQ(rc, ZR_OK);
            // Contents are compared as well as codes, so a file missing from the archive is
            // noticed.
            for (const auto& [name, data] : testing_support::SampleAccessoryFiles())
                EXPECT_EQ(testing_support::ReadFile(out.Path() / name), data) << name;
        }();
    }
}

TEST(Unzip, NamesAnUnsupportedMethodBeforeWritingAnything) {
    for (const testing_support::ToolPacking& packing : testing_support::UnsupportedPackings()) {
        SCOPED_TRACE(packing.what);
        testing_support::TempDir work;
        const auto zip = testing_support::Pack(packing, work.Path());
        Opened z;
        EXPECT_EQ(UnzipOpenBuffer(&z.unzip, zip.data(), zip.size(), ""), ZR_OK);
        // If packing failed, the empty bytes do not open; the remaining packings are still tried.
        if (z.unzip == nullptr) continue;
        bool reported = false;
        for (DWORD i = 0, n = Count(z.unzip); i < n; ++i) {
            ZIPENTRY entry;
            entry.Index = i;
            const DWORD rc = UnzipGetItemA(z.unzip, &entry);
            // Folder entries and files packed with a supported method are passed over.
            if (rc != ZR_METHOD) continue;
            reported = true;
            EXPECT_EQ(entry.CompressionMethod, packing.method);
            testing_support::TempDir out;
            UnzipSetBaseDirA(z.unzip, out.Path().string().c_str());
            // The name is deliberately not the entry's own. ZR_METHOD rather than ZR_ARGS shows
            // that the method is checked before the name.
            EXPECT_EQ(UnzipItemToFileA(z.unzip, (out.Path() / "Hat_red_01/x").string().c_str(), &entry), ZR_METHOD);
            EXPECT_TRUE(std::filesystem::is_empty(out.Path()));
        }
        // Without this, an archive in which no entry gave ZR_METHOD would pass unnoticed.
        EXPECT_TRUE(reported);
    }
    EXPECT_EQ(UnzipCompressionMethodName(9), "Deflate64");
    EXPECT_EQ(UnzipCompressionMethodName(14), "LZMA");
    EXPECT_EQ(UnzipCompressionMethodName(98), "PPMd");
    EXPECT_EQ(UnzipCompressionMethodName(77), "number 77");
}
