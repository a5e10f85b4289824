// The first run's import of doviv.ini: only the keys present, user and password scrambled
// once, the password sealed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "jovixserv/app/FirstRunImport.h"
#include "jovixserv/common/ProtectedSetting.h"
#include "jovixserv/common/Scrambler.h"
#include "jovixserv/common/Settings.h"
#include "testing/TempDir.h"

namespace {

// The stream is a temporary, so the file is flushed and closed when that statement ends, before
// the caller hands the returned path to the import.
std::string WriteIni(const testing_support::TempDir& dir, const std::string& text) {
    const auto path = dir.Path() / "doviv.ini";
    std::ofstream(path) << text;
    return path.string();
}

}  // namespace

TEST(FirstRunImport, OnlyUserAndCameraPresent) {
    testing_support::TempDir dir;
    // The password under [other] is a decoy: the import has to keep to [properties], or the check
    // below that "password" is empty fails.
    const std::string ini = WriteIni(dir, "[other]\npassword=nope\n[properties]\nuser=anna\ncamera=1\n");
    ASSERT_TRUE(ImportFirstRunSettings(ini));
    // Equality with one pass of ScrambleString catches a user name stored plain or scrambled
    // twice.
    EXPECT_EQ(RegGetString("user"), ScrambleString("anna"));
    EXPECT_EQ(UnscrambleString(RegGetString("user")), "anna");
    EXPECT_EQ(RegGetString("camera"), "1");
    for (const char* absent : {"password", "autolog", "autostart", "reduced", "facetracking_disable"})
        EXPECT_EQ(RegGetString(absent), "") << absent;
}

TEST(FirstRunImport, EveryKeyWithThePasswordSealedOverItsScrambledText) {
    testing_support::TempDir dir;
    const std::string ini = WriteIni(dir,
                                     "[properties]\nuser=b\npassword=p\ncamera=0\nautolog=true\nautostart=false\n"
                                     "reduced=true\nfacetracking_disable=true\n");
    ASSERT_TRUE(ImportFirstRunSettings(ini));
    EXPECT_EQ(UnscrambleString(RegGetString("user")), "b");  // one character survives
    // Two layers are checked. The raw value must differ from the merely scrambled text, and
    // RegGetProtectedString must take off the seal alone, leaving scrambled text that a single
    // UnscrambleString turns back into "p".
    EXPECT_NE(RegGetString("password"), ScrambleString("p"));
    EXPECT_EQ(UnscrambleString(RegGetProtectedString("password")), "p");
    EXPECT_EQ(RegGetString("autolog"), "true");
    EXPECT_EQ(RegGetString("autostart"), "false");
    EXPECT_EQ(RegGetString("reduced"), "true");
    EXPECT_EQ(RegGetString("facetracking_disable"), "true");
}

TEST(FirstRunImport, NoFileWritesNothing) {
    testing_support::TempDir dir;
    EXPECT_FALSE(ImportFirstRunSettings((dir.Path() / "doviv.ini").string()));
    // A missing file must not even create the application's key, so this test needs settings that
    // start without one.
    EXPECT_FALSE(RegAppKeyExists());
}

TEST(FirstRunImport, TheIniLivesBesideTheExecutable) {
    const std::string path = FirstRunIniPath();
    EXPECT_EQ(std::filesystem::path(path).filename(), "doviv.ini");
    // An absolute path keeps the result independent of the directory the program is started from.
    EXPECT_TRUE(std::filesystem::path(path).is_absolute());
}
