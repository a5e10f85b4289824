/*
 * Checks how CDeviceList collects, sorts and removes capture devices. SetUp registers four devices
 * with chosen names and paths and switches the test camera off, so that the contents of the list
 * are known. Each test creates a list, fills it once with Enumerate and reads it by index. Real
 * cameras would be listed as well, so the tests that depend on exact contents skip themselves on a
 * machine that has some.
 */
#include "jovixserv/engine/capture/DeviceList.h"

#include "jovixserv/engine/capture/tests/CaptureFixture.h"
#include "platform/dshow/TestCameraSettings.h"

class DeviceListTest : public CaptureFixture {
protected:
    void SetUp() override {
        CaptureFixture::SetUp();
        TestCameraSettings settings;
        settings.enabled = false;
        ASSERT_TRUE(settings.Save());
        // The devices cannot produce a filter. Enumerate must still succeed, which shows that it
        // reads names and paths without opening a device.
        auto none = [](IBaseFilter**) { return E_FAIL; };
        // The devices are added out of order on purpose: "b cam" comes first but sorts last, and
        // "A Cam" is added before "a cam", which has the same upper-case name.
        AddDevice(L"b cam", L"@device:sw:{11111111-0000-0000-0000-000000000001}", none);
        AddDevice(L"A Cam", L"@device:sw:{F5A89F32-CD54-4CDD-9A49-6C3C88F0CC2B}", none);
        AddDevice(L"a cam", L"@device:sw:{22222222-0000-0000-0000-000000000002}", none);
        // A device without a name is left out of the list, so four registered devices give a count
        // of three.
        AddDevice(L"", L"@device:sw:nameless", none);
    }

    std::vector<std::string> Names(const CDeviceList& list) {
        std::vector<std::string> names;
        for (int i = 0; i < list.GetCount(); ++i) names.push_back(list.GetAt(i)->name);
        return names;
    }
};

TEST_F(DeviceListTest, SortedByUpperCaseNameWithEqualNamesInOrder) {
    std::unique_ptr<CDeviceList> made;
    ASSERT_EQ(CDeviceList::Create(check.get(), &made), S_OK);
    CDeviceList& list = *made;
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetAt(0), nullptr);
    ASSERT_EQ(list.Enumerate(CLSID_VideoInputDeviceCategory), S_OK);
    if (list.GetCount() != 3) GTEST_SKIP() << "this machine has cameras";
    // "A Cam" and "a cam" both sort as "A CAM", so they keep the order in which they were added.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"A Cam", "a cam", "b cam"}));
    EXPECT_EQ(list.GetAt(0)->upperName, "A CAM");
    EXPECT_EQ(list.GetAt(3), nullptr);
    // A list is filled once; the second call is refused instead of adding every device again.
    EXPECT_EQ(list.Enumerate(CLSID_VideoInputDeviceCategory), E_UNEXPECTED);
}

TEST_F(DeviceListTest, RemoveByNameTakesTheExactFirstMatch) {
    std::unique_ptr<CDeviceList> made;
    ASSERT_EQ(CDeviceList::Create(check.get(), &made), S_OK);
    CDeviceList& list = *made;
    ASSERT_EQ(list.Enumerate(CLSID_VideoInputDeviceCategory), S_OK);
    if (list.GetCount() != 3) GTEST_SKIP() << "this machine has cameras";
    EXPECT_EQ(list.RemoveByName(nullptr), E_POINTER);
    // The comparison is on the name as written, not on upperName, which is "A CAM" for two of the
    // entries.
    EXPECT_EQ(list.RemoveByName("A CAM"), S_FALSE);
    // Case matters here too: the second entry goes and "A Cam", which stands before it, stays.
    EXPECT_EQ(list.RemoveByName("a cam"), S_OK);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"A Cam", "b cam"}));
}

TEST_F(DeviceListTest, RemoveByDisplayNameTakesEveryMatch) {
    std::unique_ptr<CDeviceList> made;
    ASSERT_EQ(CDeviceList::Create(check.get(), &made), S_OK);
    CDeviceList& list = *made;
    ASSERT_EQ(list.Enumerate(CLSID_VideoInputDeviceCategory), S_OK);
    if (list.GetCount() != 3) GTEST_SKIP() << "this machine has cameras";
    EXPECT_EQ(list.RemoveByDisplayName(nullptr), E_POINTER);
    // Any part of the display name is enough to match; here only the path of "A Cam" contains this
    // text.
    EXPECT_EQ(list.RemoveByDisplayName(L"{F5A89F32-CD54-4CDD-9A49-6C3C88F0CC2B}"), S_OK);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a cam", "b cam"}));
    // Both remaining paths contain this piece, so one call removes two entries. The empty list
    // then answers S_FALSE, as nothing is left to match.
    EXPECT_EQ(list.RemoveByDisplayName(L"-0000-0000-0000-"), S_OK);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.RemoveByDisplayName(L"{"), S_FALSE);
}

TEST_F(DeviceListTest, EmptyCategoryAndMissingOwner) {
    std::unique_ptr<CDeviceList> audio;
    ASSERT_EQ(CDeviceList::Create(check.get(), &audio), S_OK);
    // For a category without devices the system's enumerator answers S_FALSE and gives no
    // enumerator. The list reports this as S_OK with a count of zero, so callers need no special
    // case.
    EXPECT_EQ(audio->Enumerate(CLSID_AudioInputDeviceCategory), S_OK);
    EXPECT_EQ(audio->GetCount(), 0);
    std::unique_ptr<CDeviceList> orphan;
    // A missing owner gives E_FAIL and a missing output pointer gives E_POINTER; a caller can tell
    // the two apart.
    EXPECT_EQ(CDeviceList::Create(nullptr, &orphan), E_FAIL);
    EXPECT_EQ(orphan, nullptr);
    EXPECT_EQ(CDeviceList::Create(check.get(), nullptr), E_POINTER);
}
