/*
 * Writes class, ProgID, category and other keys below HKEY_CLASSES_ROOT, reads them back and
 * removes them again. The platform functions do the writing and deleting, while Read and KeyExists
 * look at the result by path. The tests work on real registry state and share kClass, so the
 * category counts hold only while no further class is registered for the same categories.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/com/ClassRegistration.h"
#include "platform/com/GuidText.h"
#include "platform/registry/Registry.h"

namespace {

const CLSID kClass = {0x865A19A7, 0x09FA, 0x4438, {0xBA, 0xFB, 0x29, 0x29, 0x05, 0x5D, 0xA9, 0xC5}};
const CATID kCategory = {0x860BB310, 0x5D01, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
// Has to spell the same GUID as kClass, because the tests write by CLSID and read back by this
// path.
const std::wstring kClassKey = L"CLSID\\{865A19A7-09FA-4438-BAFB-2929055DA9C5}";

// The value, or "<missing>" when the key or value does not exist.
std::wstring Read(const std::wstring& path, const wchar_t* name = nullptr) {
    std::wstring value;
    // A null name reads the default value of the key.
    return platform::ReadClassesRootString(path, name, value) ? value : L"<missing>";
}

// Tells whether the key itself is there, also when it has no value at all, a case that Read
// reports as "<missing>".
bool KeyExists(const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

}  // namespace

TEST(ClassRegistration, RoundTrip) {
    // The empty fourth field is the threading model. The class gets both an in-process and a local
    // server, so that the second registration below has something to take away.
    platform::ClassRegistration registration{kClass,
                                             L"Engine Class",
                                             L"/opt/dezodu/librazazaza.so",
                                             {},
                                             L"/opt/dezodu/didieditor",
                                             L"Dezodu.Razazaza.Engine.1",
                                             L"Dezodu.Razazaza.Engine"};
    ASSERT_EQ(platform::RegisterClassKey(registration), S_OK);
    ASSERT_EQ(platform::RegisterProgId(L"Razazaza.Engine.1", L"Engine Class", kClass), S_OK);
    // The fourth argument becomes the CurVer subkey, which leads from the version-independent name
    // to a versioned one. The call before leaves it out and so writes no CurVer.
    ASSERT_EQ(platform::RegisterProgId(L"Razazaza.Engine", L"Engine Class", kClass, L"Dezodu.Razazaza.Engine.1"), S_OK);

    EXPECT_EQ(Read(kClassKey), L"Engine Class");
    EXPECT_EQ(Read(kClassKey + L"\\InprocServer32"), L"/opt/dezodu/librazazaza.so");
    // An empty threading model writes no value, rather than an empty one; hasThreadingModel
    // carries the same difference when the servers are read back.
    EXPECT_EQ(Read(kClassKey + L"\\InprocServer32", L"ThreadingModel"), L"<missing>");
    EXPECT_EQ(Read(kClassKey + L"\\LocalServer32"), L"/opt/dezodu/didieditor");
    EXPECT_EQ(Read(kClassKey + L"\\ProgID"), L"Dezodu.Razazaza.Engine.1");
    EXPECT_EQ(Read(kClassKey + L"\\VersionIndependentProgID"), L"Dezodu.Razazaza.Engine");
    EXPECT_EQ(Read(L"Razazaza.Engine"), L"Engine Class");
    EXPECT_EQ(Read(L"Razazaza.Engine\\CLSID"), L"{865A19A7-09FA-4438-BAFB-2929055DA9C5}");
    EXPECT_EQ(Read(L"Razazaza.Engine\\CurVer"), L"Dezodu.Razazaza.Engine.1");
    EXPECT_EQ(Read(L"Razazaza.Engine.1\\CurVer"), L"<missing>");

    platform::ClassServers servers;
    ASSERT_TRUE(platform::ReadClassServers(kClass, servers));
    EXPECT_EQ(servers.inprocServer, L"/opt/dezodu/librazazaza.so");
    EXPECT_FALSE(servers.hasThreadingModel);
    EXPECT_EQ(servers.localServer, L"/opt/dezodu/didieditor");

    // Registering again replaces the class key as a whole.
    registration.localServer.clear();
    registration.threadingModel = L"Both";
    ASSERT_EQ(platform::RegisterClassKey(registration), S_OK);
    EXPECT_FALSE(KeyExists(kClassKey + L"\\LocalServer32"));
    EXPECT_EQ(Read(kClassKey + L"\\InprocServer32", L"ThreadingModel"), L"Both");

    ASSERT_EQ(platform::UnregisterClassKey(kClass), S_OK);
    ASSERT_EQ(platform::UnregisterProgId(L"Razazaza.Engine"), S_OK);
    EXPECT_FALSE(KeyExists(kClassKey));
    EXPECT_FALSE(KeyExists(L"Razazaza.Engine"));
    // The removed name is a prefix of this one, but the two keys are siblings, so deleting
    // "Razazaza.Engine" must leave "Razazaza.Engine.1" in place.
    EXPECT_TRUE(KeyExists(L"Razazaza.Engine.1"));
    EXPECT_FALSE(platform::ReadClassServers(kClass, servers));
    EXPECT_EQ(platform::UnregisterClassKey(kClass), S_OK);  // a second time is no error
    // A backslash separates registry keys, so such a name would create a nested key instead of one
    // ProgID.
    EXPECT_EQ(platform::RegisterProgId(L"Bad\\Name", L"x", kClass), E_INVALIDARG);
}

TEST(ClassRegistration, ComponentCategories) {
    const CLSID other = {0xF5A89F32, 0xCD54, 0x4CDD, {0x9A, 0x49, 0x6C, 0x3C, 0x88, 0xF0, 0xCC, 0x2B}};
    const CATID otherCategory = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // Both classes join kCategory and just the second joins otherCategory, which gives the counts
    // 2 and 1 below.
    ASSERT_EQ(platform::RegisterClassImplCategories(kClass, {kCategory}), S_OK);
    ASSERT_EQ(platform::RegisterClassImplCategories(other, {kCategory, otherCategory}), S_OK);
    auto found = platform::ClassesImplementingCategory(kCategory);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(platform::ClassesImplementingCategory(otherCategory).size(), 1u);

    ASSERT_EQ(platform::UnRegisterClassImplCategories(kClass, {kCategory}), S_OK);
    found = platform::ClassesImplementingCategory(kCategory);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], other);
    EXPECT_FALSE(KeyExists(kClassKey + L"\\Implemented Categories"));  // the emptied list goes
    // Removal touches just the listed category: kCategory drops from one class to none, while
    // otherCategory keeps its one class under the same CLSID.
    ASSERT_EQ(platform::UnRegisterClassImplCategories(other, {kCategory}), S_OK);
    EXPECT_TRUE(platform::ClassesImplementingCategory(kCategory).empty());
    EXPECT_EQ(platform::ClassesImplementingCategory(otherCategory).size(), 1u);
}

TEST(ClassRegistration, KeysBesideTheClassesAreWrittenAndRemovedWithWhatIsBelowThem) {
    const std::wstring appId = L"AppID\\Sample.EXE";
    const std::wstring value = L"{865A19A7-09FA-4438-BAFB-2929055DA9C5}";
    const std::wstring caption = L"Sample";
    ASSERT_EQ(platform::WriteClassesRootString(appId, L"AppID", &value), S_OK);
    ASSERT_EQ(platform::WriteClassesRootString(appId + L"\\Below", nullptr, &caption), S_OK);
    // A null value pointer creates the key and sets nothing in it; the call before passes a null
    // name with a value, which sets the default value.
    ASSERT_EQ(platform::WriteClassesRootString(appId + L"\\KeyAlone", nullptr, nullptr), S_OK);
    EXPECT_EQ(Read(appId, L"AppID"), value);
    EXPECT_EQ(Read(appId), L"<missing>");  // a named value leaves the default unset
    EXPECT_EQ(Read(appId + L"\\Below"), L"Sample");
    EXPECT_TRUE(KeyExists(appId + L"\\KeyAlone"));

    // The key has two subkeys by now, and RegDeleteKey refuses a key with subkeys, so the deletion
    // has to work its way through what lies below first.
    ASSERT_EQ(platform::DeleteClassesRootKey(appId), S_OK);
    EXPECT_FALSE(KeyExists(appId + L"\\Below"));
    EXPECT_FALSE(KeyExists(appId));
    EXPECT_EQ(platform::DeleteClassesRootKey(appId), S_OK);  // a missing key is no error
}
