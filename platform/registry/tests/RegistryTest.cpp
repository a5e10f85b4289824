/*
 * Checks the registry calls from the caller's side: the status they return, the bytes they store,
 * the order they list in, and how the user hive, the machine hive and the class root relate. A
 * guard class closes handles, and small helpers create keys, store text and read raw bytes, so the
 * test bodies compare exact results. A fixture points the machine hive at a temporary file and
 * restores the default afterwards. Within a test the steps build on each other, since later checks
 * read what earlier calls left.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/Places.h"
#include "testing/TempDir.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryFiles.h"

namespace {

// Closes a key when it goes.
class Key {
public:
    Key() = default;
    // A Key whose open was refused still holds null and has nothing to close.
    ~Key() {
        if (m_key) RegCloseKey(m_key);
    }
    // A copy would close the same handle a second time.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    // Lets a Key stand where the calls want a PHKEY to fill in. A handle already held is not
    // closed first, so use one Key for one successful open.
    PHKEY operator&() { return &m_key; }
    // Lends the handle to a call; the Key still owns and closes it.
    operator HKEY() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// The null class argument is typed as LPSTR to go with the narrow path; the wide test passes
// LPWSTR instead. `&key` is the overloaded operator and yields the address of the handle inside.
LSTATUS Create(HKEY root, const char* path, Key& key, REGSAM access = KEY_ALL_ACCESS, DWORD* disposition = nullptr) {
    return RegCreateKeyEx(root, path, 0, static_cast<LPSTR>(nullptr), 0, access, nullptr, &key, disposition);
}

// The stored size counts the terminator, so "bob" becomes 4 bytes. The tests that read text back
// therefore expect a trailing zero.
LSTATUS SetText(HKEY key, const char* name, const std::string& text) {
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1));
}

// Asks for the size with a null buffer, then reads into a string of that size. A failure gives an
// empty string, just as an empty value does, so pass `status` where the two must be told apart.
std::string QueryBytes(HKEY key, const char* name, DWORD* type = nullptr, LSTATUS* status = nullptr) {
    DWORD size = 0;
    LSTATUS e = RegQueryValueEx(key, name, nullptr, type, nullptr, &size);
    std::string bytes(size, '\0');
    if (e == ERROR_SUCCESS) e = RegQueryValueEx(key, name, nullptr, type, reinterpret_cast<LPBYTE>(bytes.data()), &size);
    if (status) *status = e;
    // Cuts the result to the length the second call reported.
    return e == ERROR_SUCCESS ? bytes.substr(0, size) : std::string();
}

// Gives the machine hive a writable file of its own for one test.
class MachineHive : public testing::Test {
protected:
    void SetUp() override { platform::SetMachineRegistryFile(m_dir.Path() / "machine.db"); }
    // Runs before m_dir is destroyed, so the hive no longer points at the temporary file when the
    // directory goes.
    void TearDown() override { platform::SetMachineRegistryFile({}); }
    // Names the same file again, now read-only, so a test can first fill it through the writable
    // hive.
    void ReadOnly() { platform::SetMachineRegistryFile(m_dir.Path() / "machine.db", false); }
    testing_support::TempDir m_dir;
};

}  // namespace

TEST(Registry, ValuesKeepTheirTypeAndExactBytes) {
    Key key;
    ASSERT_EQ(Create(HKEY_CURRENT_USER, "Software\\Zuvazo\\Doviv", key), ERROR_SUCCESS);
    const DWORD number = 0x12345678;
    struct Case {
        const char* name;
        DWORD type;
        std::string bytes;
    };
    // The lengths are explicit because a std::string made from a plain literal ends at the first
    // zero. "camera" is stored once with 7 bytes and once with 6, and must come back without a
    // zero added or dropped. The null name stands for the key's default value.
    const std::vector<Case> cases = {
        {"with zero", REG_SZ, std::string("camera\0", 7)},
        {"without zero", REG_SZ, "camera"},
        {"dword", REG_DWORD, std::string(reinterpret_cast<const char*>(&number), 4)},
        {"binary", REG_BINARY, std::string("\0\1\2\xff\0", 5)},
        {"empty", REG_BINARY, ""},
        {nullptr, REG_SZ, std::string("default\0", 8)},
    };
    // Everything is written before anything is read, so a value that overwrote another would be
    // noticed.
    for (const auto& c : cases) {
        ASSERT_EQ(RegSetValueEx(key, c.name, 0, c.type, reinterpret_cast<const BYTE*>(c.bytes.data()),
                                static_cast<DWORD>(c.bytes.size())),
                  ERROR_SUCCESS);
    }
    for (const auto& c : cases) {
        DWORD type = 0;
        // For the "empty" case the bytes alone would also match a failed read; the status settles
        // it.
        LSTATUS status;
        EXPECT_EQ(QueryBytes(key, c.name, &type, &status), c.bytes) << (c.name ? c.name : "(default)");
        EXPECT_EQ(status, ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
    }
    // The empty name is the default value too.
    EXPECT_EQ(QueryBytes(key, ""), std::string("default\0", 8));
}

TEST(Registry, QueryTellsSizesAndRefusesSmallBuffers) {
    Key key;
    ASSERT_EQ(Create(HKEY_CURRENT_USER, "Software\\Test", key), ERROR_SUCCESS);
    ASSERT_EQ(SetText(key, "user", "bob"), ERROR_SUCCESS);
    char buffer[8] = "xxxxxxx";
    // One byte less than "bob" needs with its terminator. The refused call must report the 4 bytes
    // needed and leave the x's in the buffer alone.
    DWORD size = 3;
    EXPECT_EQ(RegQueryValueEx(key, "user", nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    EXPECT_STREQ(buffer, "xxxxxxx");
    // The refused call changed size to 4, so the full capacity is set again.
    size = sizeof buffer;
    EXPECT_EQ(RegQueryValueEx(key, "user", nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 4u);
    EXPECT_STREQ(buffer, "bob");
    // A data buffer without a size is refused, as the call could not know how much fits.
    EXPECT_EQ(RegQueryValueEx(key, "user", nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), nullptr),
              static_cast<LSTATUS>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(RegQueryValueEx(key, "nobody", nullptr, nullptr, nullptr, &size),
              static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
}

TEST(Registry, NamesIgnoreCaseAndKeepTheirSpelling) {
    Key key;
    DWORD disposition = 0;
    ASSERT_EQ(Create(HKEY_CURRENT_USER, "Software\\Zuvazo\\Doviv", key, KEY_ALL_ACCESS, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    ASSERT_EQ(SetText(key, "LibraryPath", "/music"), ERROR_SUCCESS);
    Key again;
    // Other case and one trailing backslash still lead to the same key, hence the "opened
    // existing" disposition.
    ASSERT_EQ(Create(HKEY_CURRENT_USER, "SOFTWARE\\zuvazo\\DOVIV\\", again, KEY_ALL_ACCESS, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(QueryBytes(again, "librarypath"), std::string("/music\0", 7));
    // Replaces the data of the value stored as "LibraryPath". The enumeration below must find one
    // entry, still in its first spelling, and nothing at index 1.
    ASSERT_EQ(SetText(again, "LIBRARYPATH", "/other"), ERROR_SUCCESS);

    char name[32];
    DWORD nameSize = sizeof name;
    ASSERT_EQ(RegEnumValue(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "LibraryPath");
    EXPECT_EQ(RegEnumValue(key, 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
              static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS));
    nameSize = sizeof name;
    // The earlier "SOFTWARE" must not have changed the stored name. Index 0 is right only while no
    // other top-level key sorts before "Software".
    ASSERT_EQ(RegEnumKeyEx(HKEY_CURRENT_USER, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "Software");
    // The returned name length leaves out the terminator, unlike the capacity passed in.
    EXPECT_EQ(nameSize, 8u);
}

TEST(Registry, EnumerationOrderAndSmallNameBuffers) {
    Key key;
    ASSERT_EQ(Create(HKEY_CURRENT_USER, "Software\\Enum", key), ERROR_SUCCESS);
    // Created out of order on purpose: the keys must come back sorted without regard to case,
    // while the values below keep their writing order z, a, m.
    for (const char* sub : {"beta", "Alpha", "gamma"}) {
        Key child;
        ASSERT_EQ(Create(key, sub, child), ERROR_SUCCESS);
    }
    for (const char* value : {"z", "a", "m"}) ASSERT_EQ(SetText(key, value, value), ERROR_SUCCESS);

    std::vector<std::string> keys, values;
    char name[16];
    for (DWORD i = 0;; ++i) {
        // The last call left the length of the previous name here; without the reset a longer name
        // would not fit.
        DWORD size = sizeof name;
        const LSTATUS e = RegEnumKeyEx(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (e == static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS)) break;
        ASSERT_EQ(e, ERROR_SUCCESS);
        // Taking exactly `size` characters also checks the reported length, since a wrong one
        // would make the strings differ.
        keys.emplace_back(name, size);
    }
    for (DWORD i = 0;; ++i) {
        DWORD size = sizeof name, type = 0;
        const LSTATUS e = RegEnumValue(key, i, name, &size, nullptr, &type, nullptr, nullptr);
        if (e == static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS)) break;
        ASSERT_EQ(e, ERROR_SUCCESS);
        EXPECT_EQ(type, REG_SZ);
        values.emplace_back(name, size);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    EXPECT_EQ(values, (std::vector<std::string>{"z", "a", "m"}));

    DWORD size = 5;  // "Alpha" needs six characters with its terminator
    EXPECT_EQ(RegEnumKeyEx(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
              static_cast<LSTATUS>(ERROR_MORE_DATA));
    // This time the name has room and the data does not: "z" with its terminator takes 2 bytes and
    // 1 is offered.
    size = sizeof name;
    DWORD dataSize = 1;
    BYTE data[1];
    EXPECT_EQ(RegEnumValue(key, 0, name, &size, nullptr, nullptr, data, &dataSize),
              static_cast<LSTATUS>(ERROR_MORE_DATA));
    EXPECT_EQ(dataSize, 2u);
}

TEST(Registry, KeysWithSubKeysNeedTheTreeDeletion) {
    Key key;
    // Creates "Gone" and "Child" on the way, so "Gone" has a sub-key when the plain deletion is
    // tried.
    ASSERT_EQ(Create(HKEY_CURRENT_USER, "Software\\Gone\\Child\\Grandchild", key), ERROR_SUCCESS);
    ASSERT_EQ(SetText(key, "v", "1"), ERROR_SUCCESS);
    Key sibling;  // a key whose name starts like the deleted one stays
    ASSERT_EQ(Create(HKEY_CURRENT_USER, "Software\\Gone2", sibling), ERROR_SUCCESS);

    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software\\Gone"), static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
    // The path is spelled in another case, so the deletion has to find the key and what is below
    // it regardless of case.
    EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Software\\GONE"), ERROR_SUCCESS);
    Key probe;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Gone\\Child", 0, KEY_READ, &probe),
              static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Gone2", 0, KEY_READ, &probe), ERROR_SUCCESS);

    // The open handle now names a deleted key.
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueEx(key, "v", nullptr, nullptr, nullptr, &size), static_cast<LSTATUS>(ERROR_KEY_DELETED));
    // Writing through the old handle must fail too, and must not bring the key back.
    EXPECT_EQ(SetText(key, "v", "2"), static_cast<LSTATUS>(ERROR_KEY_DELETED));
    // Re-creating the path does not bring the old values back.
    Key again;
    ASSERT_EQ(Create(HKEY_CURRENT_USER, "Software\\Gone\\Child\\Grandchild", again), ERROR_SUCCESS);
    // The key exists again, so the error is now about the missing value and no longer
    // ERROR_KEY_DELETED.
    EXPECT_EQ(RegQueryValueEx(again, "v", nullptr, nullptr, nullptr, &size), static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));

    EXPECT_EQ(RegDeleteValue(again, "v"), static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
    ASSERT_EQ(SetText(again, "v", "3"), ERROR_SUCCESS);
    // Stored as "v" and deleted as "V": deletion ignores case like the lookups do.
    EXPECT_EQ(RegDeleteValue(again, "V"), ERROR_SUCCESS);
    // An empty path means the root key itself, which cannot be deleted.
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, ""), static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
}

TEST(Registry, HandlesCarryTheirAccessAndDieWhenClosed) {
    Key writer;
    ASSERT_EQ(Create(HKEY_CURRENT_USER, "Software\\Access", writer), ERROR_SUCCESS);
    // A plain HKEY instead of a Key, because the test closes it itself and then goes on using the
    // old handle value.
    HKEY reader = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Access", 0, KEY_READ, &reader), ERROR_SUCCESS);
    // The access asked for at opening counts, not what the key would allow: `writer` has full
    // access to the same key.
    EXPECT_EQ(SetText(reader, "x", "1"), static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(RegCloseKey(reader), ERROR_SUCCESS);
    // Nothing is opened between the two closes, so the old value cannot have been given to a new
    // handle.
    EXPECT_EQ(RegCloseKey(reader), static_cast<LSTATUS>(ERROR_INVALID_HANDLE));
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueEx(reader, "x", nullptr, nullptr, nullptr, &size),
              static_cast<LSTATUS>(ERROR_INVALID_HANDLE));
    Key bad;
    // A leading or doubled backslash is a malformed path, while a single trailing one is accepted,
    // as the test of name case shows.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "\\Software", 0, KEY_READ, &bad), static_cast<LSTATUS>(ERROR_BAD_PATHNAME));
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\\\Access", 0, KEY_READ, &bad),
              static_cast<LSTATUS>(ERROR_BAD_PATHNAME));
}

TEST(Registry, UserHiveIsPrivate) {
    Key key;
    // Creating a key makes sure that the file and its directory exist before their modes are read.
    ASSERT_EQ(Create(HKEY_CURRENT_USER, "Software\\DovivCam", key), ERROR_SUCCESS);
    struct stat st {};
    ASSERT_EQ(stat(platform::UserRegistryFile().c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions: read and write for the owner
    // alone, and for the directory below also search.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(platform::UserRegistryFile().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Registry, WideCallsSpeakWideTextAndStoreUtf8) {
    Key key;
    // The path holds U+00E9 as a wide character; the narrow open below names the same key by its
    // UTF-8 bytes c3 a9.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, L"Software\\Wide\u00e9", 0, static_cast<LPWSTR>(nullptr), 0,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::wstring text = L"K\u00f6ln";
    // Sizes of wide text are in bytes, so the 4 characters and the terminator are multiplied by
    // sizeof(wchar_t).
    ASSERT_EQ(RegSetValueEx(key, L"city", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    // Six bytes in UTF-8: K, two for the o with umlaut, l, n and the zero.
    EXPECT_EQ(QueryBytes(key, "city"), std::string("K\xc3\xb6ln\0", 6));

    Key narrow;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Wide\xc3\xa9", 0, KEY_READ, &narrow), ERROR_SUCCESS);
    wchar_t buffer[16] = {};
    DWORD size = sizeof buffer;
    // The key was opened with a narrow call and is now read with a wide one. The form of this call
    // decides the conversion, not the way the handle was opened.
    ASSERT_EQ(RegQueryValueEx(narrow, L"CITY", nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(size, (text.size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(std::wstring(buffer), text);
    // Numbers must pass through the wide calls unchanged; the conversion is for text types.
    const DWORD number = 320;
    ASSERT_EQ(RegSetValueEx(key, L"width", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);
    DWORD read = 0;
    size = sizeof read;
    ASSERT_EQ(RegQueryValueEx(narrow, L"width", nullptr, nullptr, reinterpret_cast<LPBYTE>(&read), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(read, 320u);
}

TEST(Registry, MachineHiveWithoutItsFileIsEmptyAndReadOnly) {
    // Nothing points the machine hive anywhere else, and the test host has no file for it.
    bool writable = true;
    const auto file = platform::MachineRegistryFile(&writable);
    EXPECT_FALSE(writable);
    if (std::filesystem::exists(file)) GTEST_SKIP() << "this host has a machine registry";
    Key key;
    // Reading a hive that has no file reports a missing key, not a store error.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_READ, &key),
              static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
    // The same path cannot be created: the default machine file is read-only.
    EXPECT_EQ(Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", key),
              static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
    DWORD size = 0;
    // The root exists even without a file, so it is the value that is reported missing.
    EXPECT_EQ(RegQueryValueEx(HKEY_LOCAL_MACHINE, "x", nullptr, nullptr, nullptr, &size),
              static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
}

TEST_F(MachineHive, ReadOnlyMachineFileIsReadButNeverWritten) {
    {
        // The inner scope closes this handle before the hive is switched to read-only.
        Key run;
        ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", run), ERROR_SUCCESS);
        ASSERT_EQ(SetText(run, "Other.exe", "/usr/bin/other"), ERROR_SUCCESS);
    }
    ReadOnly();
    Key run;
    // Asking for write access fails at opening instead of yielding a handle with fewer rights.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_ALL_ACCESS,
                           &run),
              static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_READ, &run),
              ERROR_SUCCESS);
    EXPECT_EQ(QueryBytes(run, "Other.exe"), std::string("/usr/bin/other\0", 15));
    Key opened;
    // Creating a key that exists amounts to opening it, so this works with read access. The next
    // call would have to add a key and is refused even though it asks for no more than KEY_READ.
    EXPECT_EQ(Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft", opened, KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\New", opened, KEY_READ), static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE"), static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(RegDeleteValue(run, "Other.exe"), static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
}

TEST_F(MachineHive, ClassesRootMergesUserRegistrationsOverTheMachines) {
    {
        // The set-up has three kinds of class: {M} in the machine hive, {U} in the user's, and {S}
        // in both, spelled {s} by the user.
        Key machine;
        ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{M}\\InprocServer32", machine), ERROR_SUCCESS);
        ASSERT_EQ(SetText(machine, nullptr, "/usr/lib/machine.so"), ERROR_SUCCESS);
        ASSERT_EQ(SetText(machine, "ThreadingModel", "Both"), ERROR_SUCCESS);
        Key shared;
        ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{S}", shared), ERROR_SUCCESS);
        ASSERT_EQ(SetText(shared, nullptr, "machine"), ERROR_SUCCESS);
    }
    {
        Key user;
        ASSERT_EQ(Create(HKEY_CLASSES_ROOT, "CLSID\\{U}\\InprocServer32", user), ERROR_SUCCESS);
        ASSERT_EQ(SetText(user, nullptr, "/home/u/user.so"), ERROR_SUCCESS);
        Key shared;
        ASSERT_EQ(Create(HKEY_CLASSES_ROOT, "CLSID\\{s}", shared), ERROR_SUCCESS);
        ASSERT_EQ(SetText(shared, nullptr, "user"), ERROR_SUCCESS);
    }
    // Writes through the class root land in the user's hive.
    Key userCopy;
    // Opened through HKEY_CURRENT_USER, which shows where the class root put the key: CLSID\{U}
    // became Software\Classes\CLSID\{U}.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Classes\\CLSID\\{U}\\InprocServer32", 0, KEY_READ, &userCopy),
              ERROR_SUCCESS);

    Key clsid;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, &clsid), ERROR_SUCCESS);
    std::vector<std::string> names;
    char name[64];
    for (DWORD i = 0;; ++i) {
        DWORD size = sizeof name;
        if (RegEnumKeyEx(clsid, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name);
    }
    // Four class keys in two hives give three names: {S} and {s} are one key, listed in the user's
    // spelling, and the order ignores case.
    EXPECT_EQ(names, (std::vector<std::string>{"{M}", "{s}", "{U}"}));

    Key server;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID\\{M}\\InprocServer32", 0, KEY_READ, &server), ERROR_SUCCESS);
    EXPECT_EQ(QueryBytes(server, nullptr), std::string("/usr/lib/machine.so\0", 20));
    Key shared;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID\\{S}", 0, KEY_ALL_ACCESS, &shared), ERROR_SUCCESS);
    // Both hives have a default value for this class, and the user's wins.
    EXPECT_EQ(QueryBytes(shared, ""), std::string("user\0", 5));

    // A value set on a machine-only class key through the class root goes to the user.
    ASSERT_EQ(SetText(server, "ThreadingModel", "Apartment"), static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
    // The write above was refused because `server` was opened with KEY_READ. Full access is
    // granted here although the class so far exists in the machine hive alone, since the write
    // goes to the user's hive.
    Key writable;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID\\{M}\\InprocServer32", 0, KEY_ALL_ACCESS, &writable),
              ERROR_SUCCESS);
    ASSERT_EQ(SetText(writable, "ThreadingModel", "Apartment"), ERROR_SUCCESS);
    EXPECT_EQ(QueryBytes(writable, "ThreadingModel"), std::string("Apartment\0", 10));
    Key machineView;
    // Looks past the merged view to check that the machine's own "ThreadingModel" still reads
    // "Both".
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{M}\\InprocServer32", 0, KEY_READ,
                           &machineView),
              ERROR_SUCCESS);
    EXPECT_EQ(QueryBytes(machineView, "ThreadingModel"), std::string("Both\0", 5));
    // The merged key still shows the machine's default value beside the user's.
    EXPECT_EQ(QueryBytes(writable, nullptr), std::string("/usr/lib/machine.so\0", 20));

    // Unregistering a user class removes it whole.
    EXPECT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, "CLSID\\{U}"), ERROR_SUCCESS);
    // {U} had no machine counterpart, so after the deletion nothing is left to show through. A
    // class registered in both hives would be another case.
    Key gone;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID\\{U}", 0, KEY_READ, &gone),
              static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
}

TEST(Registry, EnvironmentPointsTheMachineHiveAtAWritableFile) {
    testing_support::TempDir dir;
    const auto file = dir.Path() / "m.db";
    // Set while the process is running, so the variable has to be looked up again. It has effect
    // because no file is set through SetMachineRegistryFile, which would take precedence.
    setenv("DEZODU_MACHINE_REGISTRY", file.c_str(), 1);
    bool writable = false;
    EXPECT_EQ(platform::MachineRegistryFile(&writable), file);
    EXPECT_TRUE(writable);
    Key key;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Software\\Zuvazo\\Doviv", key), ERROR_SUCCESS);
    ASSERT_EQ(SetText(key, "camera", "0"), ERROR_SUCCESS);
    EXPECT_TRUE(std::filesystem::exists(file));
    // Later tests in this process expect the default machine file, among them the one for a hive
    // without a file.
    unsetenv("DEZODU_MACHINE_REGISTRY");
}
