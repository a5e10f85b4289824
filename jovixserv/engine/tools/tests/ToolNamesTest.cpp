/*
 * Checks by table which tool names are accepted, how version strings are ordered and how a name
 * splits into base and version.
 */
#include <gtest/gtest.h>

#include <string>

#include "jovixserv/engine/tools/ToolNames.h"

TEST(ToolNames, TheToolNameForm) {
    struct Case {
        const char* name;
        bool fit;
    };
    // The accepted names have three non-empty parts joined by underscores, so "Hat_01" is one part
    // short and "Hat__01" has an empty middle. Path characters, wildcards, dots and line breaks
    // also fail.
    const Case cases[] = {
        {"Hat_top_01", true},       {"abc_def_10", true},     {"Game_didiJov_2", true},
        {"Hat_01", false},          {"Hat", false},           {"", false},
        {"_top_01", false},         {"Hat__01", false},       {"Hat_top_", false},
        {"Hat_*_01", false},        {"Hat_top_?", false},     {"../x_y_1", false},
        {"Hat/..//x_y_1", false},   {"a\\b_c_1", false},      {".Hat_top_01", false},
        {"Hat_top\n_01", false},    {"Hat_top_01..", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsToolName(c.name), c.fit) << c.name;
    // Apart from its 101-letter first part the name has the accepted form, so only its length can
    // fail it.
    EXPECT_FALSE(IsToolName(std::string(101, 'a') + "_b_1"));
}

TEST(ToolNames, VersionsCompareByValue) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // Leading zeros carry no weight, and the 30-digit value would overflow a 64-bit integer.
    const Case cases[] = {{"9", "10", -1},  {"10", "9", 1},   {"01", "1", 0},   {"002", "10", -1},
                          {"0", "00", 0},   {"123456789012345678901234567890", "99", 1}};
    for (const Case& c : cases) {
        const int r = CompareVersions(c.a, c.b);
        // Reduces the result to -1, 0 or 1, so only its sign matters.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
    }
    EXPECT_TRUE(IsNumericVersion("010"));
    EXPECT_FALSE(IsNumericVersion(""));
    EXPECT_FALSE(IsNumericVersion("1a"));
    EXPECT_FALSE(IsNumericVersion("-1"));
    std::string base, version;
    ASSERT_TRUE(SplitToolVersion("Hat_top_01", base, version));
    EXPECT_EQ(base, "Hat_top");
    EXPECT_EQ(version, "01");
    EXPECT_FALSE(SplitToolVersion("Hat", base, version));
}
