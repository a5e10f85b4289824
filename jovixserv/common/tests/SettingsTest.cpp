/*
 * Checks the registry helpers for text and binary settings, then the search for the Didi folder.
 * WriteRaw stores values past the helpers, so that the readers meet data the helpers would not
 * write themselves, and a fixture swaps in a machine hive to test the fall-back from the user's
 * values. The folder tests steer the result through XDG_DATA_HOME and watch when the remembered
 * answer is used, kept or dropped.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "jovixserv/common/DidiFolder.h"
#include "jovixserv/common/Settings.h"
#include "jovixserv/common/tests/LogReader.h"
#include "platform/kernel/Places.h"
#include "testing/TempDir.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryFiles.h"

namespace {

// Writes a raw value under the application key of `root`.
void WriteRaw(HKEY root, const char* name, DWORD type, const std::string& bytes) {
    // Creating the key also opens one that exists, so repeated calls add values to the same key. A
    // failed assertion here leaves only this helper; the calling test goes on.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(root, kAppKeyPath, 0, static_cast<LPSTR>(nullptr), 0, KEY_ALL_ACCESS, nullptr, &key,
                             nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                            static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// The machine hive in a file of the test's own.
class SettingsWithMachine : public testing::Test {
protected:
    void SetUp() override { platform::SetMachineRegistryFile(m_dir.Path() / "machine.db"); }
    // The machine hive is a process-wide setting, so it must be put back before the folder holding
    // its file goes away with the fixture.
    void TearDown() override { platform::SetMachineRegistryFile({}); }
    testing_support::TempDir m_dir;
};

}  // namespace

TEST(Settings, TextValuesUpTo512BytesReadWhole) {
    struct Case {
        const char* what;
        std::string stored;
        std::string read;
    };
    const std::string chars511(511, 'a');
    // The limit counts stored bytes, the zero included. 511 characters and a zero make 512 and
    // fit; one more character makes 513 and gives an empty text, not a shortened one. 512
    // characters without a zero also fit, so the reader needs room for a terminator beyond the 512
    // bytes.
    const std::vector<Case> cases = {
        {"511 characters and the zero", chars511 + '\0', chars511},
        {"512 characters and the zero", chars511 + "b" + '\0', ""},
        {"512 characters without a zero", chars511 + "b", chars511 + "b"},
        {"without a zero", "bob", "bob"},
        {"cut at the first zero", std::string("bob\0tail", 8), "bob"},
        {"empty", std::string("\0", 1), ""},
    };
    for (const auto& c : cases) {
        // The case's description doubles as the value name, so no case reads what another one
        // stored.
        WriteRaw(HKEY_CURRENT_USER, c.what, REG_SZ, c.stored);
        EXPECT_EQ(RegGetString(c.what), c.read) << c.what;
    }
    EXPECT_EQ(RegGetString("missing"), "");
    EXPECT_EQ(RegGetString(nullptr), "");
}

TEST(Settings, TextRoundTripStoresTheZero) {
    EXPECT_FALSE(RegAppKeyExists());
    ASSERT_TRUE(RegSetString("camera", "2"));
    EXPECT_TRUE(RegAppKeyExists());
    EXPECT_EQ(RegGetString("camera"), "2");
    HKEY key = nullptr;
    // The key path is spelled out instead of taken from kAppKeyPath, so a changed constant, which
    // would lose existing settings, fails here.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Zuvazo\\Doviv", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // A null data pointer asks only for type and size. The size is 2 for "2", which shows that the
    // closing zero is stored too.
    ASSERT_EQ(RegQueryValueEx(key, "camera", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 2u);
    RegCloseKey(key);
    EXPECT_FALSE(RegSetString(nullptr, "x"));
    EXPECT_FALSE(RegSetString("x", nullptr));
}

TEST(Settings, BinaryValuesMustFitTheBuffer) {
    const unsigned char rect[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_TRUE(RegSetBinary("JovListView0_Rect", rect, sizeof rect));
    // Four bytes more than the buffer below, so reading it there must fail as a whole instead of
    // delivering the first 16 bytes.
    const unsigned char wide[20] = {9};
    ASSERT_TRUE(RegSetBinary("JovListView1_Rect", wide, sizeof wide));

    unsigned char buffer[16];
    ASSERT_TRUE(RegGetBinary("JovListView0_Rect", buffer, sizeof buffer));
    EXPECT_EQ(std::memcmp(buffer, rect, sizeof rect), 0);

    // The fill pattern shows whether a failed read touched the buffer. Callers can thus put
    // defaults there first and keep them when the value is missing or too long.
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_FALSE(RegGetBinary("JovListView1_Rect", buffer, sizeof buffer));
    EXPECT_FALSE(RegGetBinary("JovListView2_Rect", buffer, sizeof buffer));
    EXPECT_FALSE(RegGetBinary(nullptr, buffer, sizeof buffer));
    EXPECT_FALSE(RegGetBinary("JovListView0_Rect", nullptr, sizeof buffer));
    for (unsigned char b : buffer) EXPECT_EQ(b, 0xEE);
    EXPECT_FALSE(RegSetBinary("x", nullptr, 4));
    EXPECT_FALSE(RegSetBinary(nullptr, rect, 4));

    // The value may be shorter than the buffer: the same 20 bytes that were refused above fit into
    // 32.
    unsigned char large[32];
    ASSERT_TRUE(RegGetBinary("JovListView1_Rect", large, sizeof large));
    EXPECT_EQ(large[0], 9);
}

TEST_F(SettingsWithMachine, MachineValuesAreReadAndWritesGoToTheUser) {
    WriteRaw(HKEY_LOCAL_MACHINE, "reduced", REG_SZ, std::string("true\0", 5));
    WriteRaw(HKEY_LOCAL_MACHINE, "camera", REG_SZ, std::string("1\0", 2));
    const unsigned char rect[4] = {1, 2, 3, 4};
    WriteRaw(HKEY_LOCAL_MACHINE, "LibraryDlg_Rect", REG_BINARY, std::string(reinterpret_cast<const char*>(rect), 4));
    EXPECT_TRUE(RegAppKeyExists());  // only the machine has the key
    EXPECT_EQ(RegGetString("reduced"), "true");
    unsigned char buffer[4] = {};
    EXPECT_TRUE(RegGetBinary("LibraryDlg_Rect", buffer, sizeof buffer));
    EXPECT_EQ(buffer[3], 4);

    // This creates the user's key. From here on the fall-back must work value by value: "reduced"
    // comes from the user, while "camera" still comes from the machine although the user's key now
    // exists.
    ASSERT_TRUE(RegSetString("reduced", "false"));
    EXPECT_EQ(RegGetString("reduced"), "false");
    EXPECT_EQ(RegGetString("camera"), "1");  // the user's key has no camera yet
    HKEY machine = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kAppKeyPath, 0, KEY_READ, &machine), ERROR_SUCCESS);
    char text[16];
    DWORD size = sizeof text;
    // Read directly from the machine hive, since RegGetString would return the user's value and
    // hide a write that went to the wrong place.
    ASSERT_EQ(RegQueryValueEx(machine, "reduced", nullptr, nullptr, reinterpret_cast<LPBYTE>(text), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(text, "true");
    RegCloseKey(machine);
}

TEST(Settings, CreateAppKeyMakesItExist) {
    EXPECT_FALSE(RegAppKeyExists());
    EXPECT_TRUE(RegCreateAppKey());
    EXPECT_TRUE(RegAppKeyExists());
    // Creating a key that is already there counts as success, so callers need not check first.
    EXPECT_TRUE(RegCreateAppKey());
    EXPECT_EQ(RegGetString("user"), "");
}

TEST(DidiFolder, IsPrivateEndsWithSlashAndIsFoundOnce) {
    char path[MAX_PATH];
    ASSERT_EQ(GetDidiFolder(path), S_OK);
    const std::string expected = (platform::XdgDataHome() / "dezodu" / "Didi").string() + "/";
    EXPECT_EQ(std::string(path), expected);
    struct stat st {};
    ASSERT_EQ(stat(path, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type bits and leaves the permissions, which must let in the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The second call keeps the first answer.
    testing_support::TempDir other;
    setenv("XDG_DATA_HOME", other.Path().c_str(), 1);
    char again[MAX_PATH];
    ASSERT_EQ(GetDidiFolder(again), S_OK);
    EXPECT_EQ(std::string(again), expected);
    // The remembered answer must be given before any folder is created, or the new data folder
    // would have gained an empty tree.
    EXPECT_FALSE(std::filesystem::exists(other.Path() / "dezodu"));

    LogReader log;
    EXPECT_EQ(GetDidiFolder(nullptr), E_POINTER);
    EXPECT_EQ(log.NewLines().size(), 1u);
}

// Needs a start with no remembered folder, otherwise the file in the way would go unnoticed. The
// failed call must neither write to the caller's buffer nor be remembered, so the same call
// succeeds once the file is gone.
TEST(DidiFolder, FailureKeepsNothingAndTheNextCallRetries) {
    const auto didi = platform::XdgDataHome() / "dezodu" / "Didi";
    std::filesystem::create_directories(didi.parent_path());
    std::ofstream(didi) << "in the way";
    char path[MAX_PATH] = "untouched";
    EXPECT_EQ(GetDidiFolder(path), E_FAIL);
    EXPECT_STREQ(path, "untouched");
    std::filesystem::remove(didi);
    ASSERT_EQ(GetDidiFolder(path), S_OK);
    EXPECT_EQ(std::string(path), didi.string() + "/");
}

TEST(DidiFolder, UnusableDataFolderIsLoggedAndReturned) {
    testing_support::TempDir dir;
    std::ofstream(dir.Path() / "file") << "x";
    // The data folder is itself a plain file, so nothing can be created below it. Unlike the
    // blocked Didi folder above, this must give a code other than E_FAIL, which keeps the two
    // causes apart.
    setenv("XDG_DATA_HOME", (dir.Path() / "file").c_str(), 1);
    LogReader log;
    char path[MAX_PATH];
    const HRESULT hr = GetDidiFolder(path);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_NE(hr, E_FAIL);
    EXPECT_EQ(log.NewLines().size(), 1u);
    setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
    EXPECT_EQ(GetDidiFolder(path), S_OK);
}

TEST(DidiFolder, FoundAgainInTheDataFolderOfTheMomentOnceForgotten) {
    char first[MAX_PATH];
    ASSERT_EQ(GetDidiFolder(first), S_OK);
    testing_support::TempDir other;
    setenv("XDG_DATA_HOME", other.Path().c_str(), 1);
    // Changing the variable alone would have no effect; forgetting makes the next call read it
    // again and create the folder there.
    ForgetDidiFolder();
    char again[MAX_PATH];
    ASSERT_EQ(GetDidiFolder(again), S_OK);
    EXPECT_EQ(std::string(again), (other.Path() / "dezodu" / "Didi").string() + "/");
    EXPECT_TRUE(std::filesystem::is_directory(other.Path() / "dezodu" / "Didi"));
}
