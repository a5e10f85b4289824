/*
 * Checks the video input category as an application sees it: through the system device enumerator,
 * its monikers and their property bags. A shared helper turns one enumeration into a list of names
 * and monikers, and the tests search that list for the test camera, for devices registered at run
 * time, or for nothing at all.
 */
#include <gtest/gtest.h>

#include "platform/dshow/DShow.h"
#include "platform/dshow/TestCameraSettings.h"
#include "platform/dshow/V4l2Devices.h"
#include "platform/dshow/VideoInputDevices.h"
#include "platform/com/TaskMem.h"
#include "platform/dshow/tests/TestFilters.h"

using namespace testing_support;

namespace {

// Takes a fresh snapshot on each call, so a test calls it again after changing the registrations;
// `result`, if given, gets the code of CreateClassEnumerator.
std::vector<std::pair<std::wstring, CComPtr<IMoniker>>> Enumerate(HRESULT* result = nullptr) {
    std::vector<std::pair<std::wstring, CComPtr<IMoniker>>> found;
    CComPtr<ICreateDevEnum> devices;
    DShowCreateInstance(CLSID_SystemDeviceEnum, nullptr, IID_ICreateDevEnum, reinterpret_cast<void**>(&devices));
    CComPtr<IEnumMoniker> monikers;
    HRESULT hr = devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0);
    if (result != nullptr) *result = hr;
    // An empty category answers S_FALSE, which is a success code, and gives no enumerator; a
    // SUCCEEDED test would go on to use a null pointer.
    if (hr != S_OK) return found;
    IMoniker* moniker = nullptr;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        CComPtr<IMoniker> held;
        // Next hands over a reference, and Attach takes it without adding another; assigning the
        // pointer would leak one for each device.
        held.Attach(moniker);
        CComPtr<IPropertyBag> bag;
        held->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag));
        VARIANT name{};
        bag->Read(L"FriendlyName", &name, nullptr);
        // The wide string copies the text, so the BSTR can be freed right after.
        found.emplace_back(name.bstrVal, held);
        SysFreeString(name.bstrVal);
    }
    return found;
}

}  // namespace

TEST(DeviceEnum, TestCameraIsListedAndBinds) {
    auto devices = Enumerate();
    auto camera = std::find_if(devices.begin(), devices.end(), [](auto& d) { return d.first == L"Dezodu Test Camera"; });
    ASSERT_NE(camera, devices.end());
    CComPtr<IBaseFilter> filter;
    ASSERT_EQ(camera->second->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
    CLSID clsid{};
    filter->GetClassID(&clsid);
    EXPECT_TRUE(IsEqualGUID(clsid, CLSID_DezoduTestCamera));
    LPOLESTR displayName = nullptr;
    ASSERT_EQ(camera->second->GetDisplayName(nullptr, nullptr, &displayName), S_OK);
    EXPECT_NE(std::wstring(displayName).find(L"{3A0E5C61-7D2B-4E59-9B1F-528C4D136A01}"), std::wstring::npos);
    CoTaskMemFree(displayName);
}

TEST(DeviceEnum, DisabledTestCameraLeavesCategoryEmpty) {
    TestCameraSettings settings;
    settings.enabled = false;
    ASSERT_TRUE(settings.Save());
    // Real cameras share the category, so it can only be empty on a machine without them.
    if (!platform::ListV4l2Devices().empty()) GTEST_SKIP() << "this machine has cameras";
    HRESULT hr = S_OK;
    EXPECT_TRUE(Enumerate(&hr).empty());
    EXPECT_EQ(hr, S_FALSE);
}

TEST(DeviceEnum, RegisteredDeviceAppearsUntilRevoked) {
    platform::VideoInputDevice device;
    device.friendlyName = L"Plug-in camera";
    device.displayName = L"@device:sw:plugin";
    // Detach gives the filter's reference to the caller; otherwise the smart pointer would release
    // it before the caller could use it.
    device.create = [](IBaseFilter** filter) {
        *filter = MakeFilter<CRecordingRenderer>(nullptr).Detach();
        return S_OK;
    };
    DWORD cookie = platform::RegisterVideoInputDevice(device);
    auto devices = Enumerate();
    EXPECT_TRUE(std::any_of(devices.begin(), devices.end(), [](auto& d) { return d.first == L"Plug-in camera"; }));
    platform::RevokeVideoInputDevice(cookie);
    devices = Enumerate();
    EXPECT_FALSE(std::any_of(devices.begin(), devices.end(), [](auto& d) { return d.first == L"Plug-in camera"; }));
}

TEST(DeviceEnum, MonikersOfTheSameDeviceAreEqual) {
    platform::VideoInputDevice other;
    other.friendlyName = L"Other camera";
    other.displayName = L"@device:sw:other";
    // The extra device makes sure that there are at least two entries, and so pairs that must
    // differ.
    const DWORD cookie = platform::RegisterVideoInputDevice(std::move(other));
    auto first = Enumerate();
    auto second = Enumerate();
    // Revoked before the assertions, since a failing one returns at once and would leave the
    // device registered for later tests.
    platform::RevokeVideoInputDevice(cookie);
    ASSERT_EQ(first.size(), second.size());
    ASSERT_GE(first.size(), 2u);
    for (size_t i = 0; i < first.size(); ++i)
        for (size_t j = 0; j < second.size(); ++j) {
            SCOPED_TRACE(testing::Message() << i << " " << j);
            EXPECT_EQ(first[i].second->IsEqual(second[j].second), i == j ? S_OK : S_FALSE);
            DWORD a = 0, b = 0;
            ASSERT_EQ(first[i].second->Hash(&a), S_OK);
            ASSERT_EQ(second[j].second->Hash(&b), S_OK);
            // Equal monikers must have equal hashes, but different ones may collide, so nothing is
            // expected of the other pairs.
            if (i == j) {
                EXPECT_EQ(a, b);
            }
        }
    CComPtr<IMoniker> item;
    // A moniker of another kind is not equal to a device moniker, even when its text is a device's
    // display name.
    ASSERT_EQ(CreateItemMoniker(L"!", L"@device:sw:other", &item), S_OK);
    EXPECT_EQ(first[0].second->IsEqual(item), S_FALSE);
}
