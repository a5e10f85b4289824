// Sealed settings: the stored value is not the scrambled text, reads back to it, and a value
// stored scrambled only (earlier versions, first-run import) still reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "jovixserv/common/ProtectedSetting.h"
#include "jovixserv/common/Scrambler.h"
#include "jovixserv/common/Settings.h"
#include "platform/kernel/Places.h"

TEST(ProtectedSetting, SealedValuesReadBackAndHideTheScrambledText) {
    for (const std::string& password : {std::string("s"), std::string("secret"), std::string(150, 'p')}) {
        const std::string scrambled = ScrambleString(password);
        ASSERT_TRUE(RegSetProtectedString("password", scrambled));
        const std::string stored = RegGetString("password");
        EXPECT_EQ(stored.rfind(kProtectedValuePrefix, 0), 0u);
        // The sealed text is random to look at: the four characters that a one-letter password
        // scrambles to turn up in it now and then by chance (about 1 run in 200), longer ones never.
        if (scrambled.size() > 4) {
            EXPECT_EQ(stored.find(scrambled), std::string::npos);
        }
        EXPECT_EQ(RegGetProtectedString("password"), scrambled);
        EXPECT_EQ(UnscrambleString(RegGetProtectedString("password")), password);
    }
}

TEST(ProtectedSetting, UnsealedAndEmptyValuesReadAsStored) {
    const std::string scrambled = ScrambleString("old password");
    ASSERT_TRUE(RegSetString("password", scrambled.c_str()));
    EXPECT_EQ(RegGetProtectedString("password"), scrambled);
    ASSERT_TRUE(RegSetProtectedString("password", ""));
    EXPECT_EQ(RegGetString("password"), "");
    EXPECT_EQ(RegGetProtectedString("missing"), "");
}

TEST(ProtectedSetting, AValueSealedWithAnotherKeyOrChangedReadsEmpty) {
    ASSERT_TRUE(RegSetProtectedString("password", ScrambleString("secret")));
    std::string stored = RegGetString("password");
    std::string changed = stored;
    changed[changed.size() - 3] = changed[changed.size() - 3] == 'A' ? 'B' : 'A';
    ASSERT_TRUE(RegSetString("password", changed.c_str()));
    EXPECT_EQ(RegGetProtectedString("password"), "");
    // Another user's key (here: the key file replaced) cannot open it either.
    ASSERT_TRUE(RegSetString("password", stored.c_str()));
    const auto key = platform::XdgConfigHome() / "dezodu" / "protect.key";
    ASSERT_TRUE(std::filesystem::remove(key));
    EXPECT_EQ(RegGetProtectedString("password"), "");
}

TEST(ProtectedSetting, TooLongToReadBackIsRefused) {
    EXPECT_FALSE(RegSetProtectedString("password", std::string(400, 'x')));
    EXPECT_EQ(RegGetString("password"), "");
}
