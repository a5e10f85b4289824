/*
 * Pins down how CIniFile turns text into records and how its look-ups pick one of them. The parse
 * cases stay in memory, compare whole records and print what came out on a mismatch. The look-up
 * cases write a real file into a temporary folder and query it by path. Parsing also yields
 * commented-out entries, which the look-ups must then pass over, so the two halves check different
 * sides of the same record data.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "jovixserv/common/IniFile.h"
#include "testing/TempDir.h"

namespace {

using Record = CIniFile::Record;

std::vector<Record> Parse(const std::string& text) {
    std::vector<Record> records;
    CIniFile::Parse(text, records);
    return records;
}

// The comment text and the comment mark count as well, so a case also fails when a key is right
// but was wrongly taken as live or lost the note above it.
bool Same(const Record& a, const Record& b) {
    return a.comments == b.comments && a.commented == b.commented && a.section == b.section && a.key == b.key &&
           a.value == b.value;
}

// Prints the fields in the order the case tables list them, so a failure message can be held
// against the table directly.
std::string Show(const std::vector<Record>& records) {
    std::string out;
    for (const auto& r : records)
        out += "{" + r.comments + "|" + r.commented + "|" + r.section + "|" + r.key + "|" + r.value + "} ";
    return out;
}

// A doviv.ini in a folder of the test's own.
class IniOnDisk : public testing::Test {
protected:
    // Binary mode keeps line ends and odd bytes exactly as given. The unnamed stream is destroyed
    // at the end of its statement, so the text is written out before the path is returned and
    // read.
    std::string Write(const std::string& text) {
        const auto path = m_dir.Path() / "doviv.ini";
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    testing_support::TempDir m_dir;
};

}  // namespace

TEST(IniFile, ParsesLinesIntoRecords) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<Record> records;
    };
    // Each expected record reads comments, comment mark, section, key, value. A live line has a
    // blank as its mark, a commented-out one the character that disabled it. A section line gives
    // a record of its own with an empty key: "[p]" followed by "#camera=x" gives {"", ' ', "p",
    // "", ""} and then {"", '#', "p", "camera", "x"}.
    const std::vector<Case> cases = {
        {"section and key", "[properties]\nuser=bob\n",
         {{"", ' ', "properties", "", ""}, {"", ' ', "properties", "user", "bob"}}},
        {"blanks around the line go, blanks around = stay", "  \t user = bob \r\n",
         {{"", ' ', "", "user ", " bob"}}},
        {"comments belong to the next record", "; a note\n# more\n[properties]\n",
         {{"; a note\n# more\n", ' ', "properties", "", ""}}},
        {"commented-out key", "[p]\n#camera=x\n", {{"", ' ', "p", "", ""}, {"", '#', "p", "camera", "x"}}},
        {"commented-out key with blanks", ";  camera = x", {{"", ';', "", "camera ", " x"}}},
        {"no closing bracket", "[abc\nk=v", {{"", ' ', "abc", "", ""}, {"", ' ', "abc", "k", "v"}}},
        {"last line without line end", "[s]\r\nk=v", {{"", ' ', "s", "", ""}, {"", ' ', "s", "k", "v"}}},
        {"value with =", "a=b=c", {{"", ' ', "", "a", "b=c"}}},
        {"bracket inside a value", "[properties]\ncamera=USB Cam [1]\nuser=bob",
         {{"", ' ', "properties", "", ""},
          {"", ' ', "properties", "camera", "USB Cam [1]"},
          {"", ' ', "properties", "user", "bob"}}},
        {"commented-out section does not move the keys", "[properties]\n#[old]\nuser=bob",
         {{"", ' ', "properties", "", ""}, {"", '#', "old", "", ""}, {"", ' ', "properties", "user", "bob"}}},
        {"comment with a bracket stays a comment", "; see [docs]\nk=v", {{"; see [docs]\n", ' ', "", "k", "v"}}},
        {"other lines are ignored, trailing comments dropped", "garbage\n\n[s]\n# bye\n", {{"", ' ', "s", "", ""}}},
        {"empty value and key", "k=\n=v", {{"", ' ', "", "k", ""}, {"", ' ', "", "", "v"}}},
        {"binary bytes pass through", std::string("k=\xff\x01v", 5), {{"", ' ', "", "k", "\xff\x01v"}}},
    };
    for (const auto& c : cases) {
        const auto records = Parse(c.text);
        bool same = records.size() == c.records.size();
        // The size check comes first and ends the loop before it starts, so neither vector is
        // indexed past its end when the counts differ.
        for (size_t i = 0; same && i < records.size(); ++i) same = Same(records[i], c.records[i]);
        EXPECT_TRUE(same) << c.what << ": " << Show(records);
    }
}

TEST_F(IniOnDisk, LookUpsFindExactLiveKeysOnly) {
    // The same key stands before any section, twice inside one and next to keys of another
    // section, so an answer shows by its value which line it came from.
    const std::string path = Write(
        "user=top\n"
        "[properties]\n"
        "user=bob\n"
        "user=second\n"
        " camera = 2\n"
        "#autolog=true\n"
        "reduced=USB Cam [1]\n"
        "[other]\n"
        "facetracking_disable=true\n");
    ASSERT_TRUE(CIniFile::FileExists(path));
    struct Case {
        const char* key;
        const char* section;
        bool exists;
        const char* value;
    };
    const std::vector<Case> cases = {
        {"user", "properties", true, "bob"},          // the first occurrence wins
        {"User", "properties", false, ""},            // case counts
        {"user", "Properties", false, ""},
        {"user", "", true, "top"},                    // before any section
        {"camera", "properties", false, ""},          // the key is "camera " here
        {"camera ", "properties", true, " 2"},
        {"autolog", "properties", false, ""},         // commented out
        {"reduced", "properties", true, "USB Cam [1]"},
        {"facetracking_disable", "properties", false, ""},
        {"facetracking_disable", "other", true, "true"},
    };
    for (const auto& c : cases) {
        // The three look-ups must agree on each key. GetValue gives an empty text for a missing
        // key, so only RecordExists or the size of GetRecord tells that apart from a key stored
        // with an empty value.
        EXPECT_EQ(CIniFile::RecordExists(c.key, c.section, path), c.exists) << c.key << " in " << c.section;
        EXPECT_EQ(CIniFile::GetValue(c.key, c.section, path), c.value) << c.key << " in " << c.section;
        EXPECT_EQ(CIniFile::GetRecord(c.key, c.section, path).size(), c.exists ? 1u : 0u);
    }
    const auto record = CIniFile::GetRecord("user", "properties", path);
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0].section, "properties");
}

TEST_F(IniOnDisk, MissingFileGivesNothing) {
    const std::string path = (m_dir.Path() / "none.ini").string();
    EXPECT_FALSE(CIniFile::FileExists(path));
    // Load gets a vector that already holds a record, so its false result cannot come from the
    // vector being empty.
    std::vector<Record> records{Record{}};
    EXPECT_FALSE(CIniFile::Load(path, records));
    EXPECT_FALSE(CIniFile::RecordExists("user", "properties", path));
    EXPECT_EQ(CIniFile::GetValue("user", "properties", path), "");
    EXPECT_TRUE(CIniFile::GetRecord("user", "properties", path).empty());
    EXPECT_FALSE(CIniFile::FileExists(m_dir.Path().string()));  // a folder is no ini file
    EXPECT_FALSE(CIniFile::Load(m_dir.Path().string(), records));
}
