/*
 * Checks that a system name gives the expected kind number, and that the name and kind together
 * give the expected key.
 */
#include <gtest/gtest.h>

#include "jovixserv/client/AccessoryNames.h"

TEST(AccessoryNamesTest, KindAndKeyFromTheSystemName) {
    struct Case {
        const char* sysname;
        int kind;
        const char* key;
    } cases[] = {
        {"x_eJov_y", 2, "eJov"}, {"x_Music", 6, "x"},        {"eJov_Music", 2, "Music"},
        {"a_didiJov", 3, "a"},   {"DIDI_Dexodance_1", 5, "DIDI"}, {"__Hat__red", 1, "Hat"},
        {"", 1, ""},             {"eJov", 2, ""},            {"Hat_red_01", 1, "Hat"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetToolTypeFromName(c.sysname), c.kind) << c.sysname;
        // Kind 2 takes the second part as key, so eJov alone gives an empty one; the other rows
        // take the first non-empty part, as in __Hat__red.
        EXPECT_EQ(GetKeyFromName(c.sysname, GetToolTypeFromName(c.sysname)), c.key) << c.sysname;
    }
}
