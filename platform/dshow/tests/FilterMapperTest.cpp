// Device registrations through the filter mapper, as the device list sees them.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/com/ComPtr.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/VideoInputDevices.h"

namespace {

constexpr CLSID kSomeFilter = {0x1F2E3D4C, 0x5B6A, 0x4978, {0x86, 0x95, 0xA4, 0xB3, 0xC2, 0xD1, 0xE0, 0xF0}};

// Name, class id and display name must all agree, so another device that happens to have the same
// friendly name does not count.
bool Listed(const std::wstring& name) {
    const auto devices = platform::ListVideoInputDevices();
    return std::any_of(devices.begin(), devices.end(), [&](const auto& d) {
        return d.friendlyName == name && IsEqualGUID(d.clsid, kSomeFilter) &&
               d.displayName == platform::SoftwareDeviceDisplayName(kSomeFilter);
    });
}

TEST(FilterMapper, RegistersAndRemovesAVideoInputDevice) {
    CComPtr<IFilterMapper2> mapper;
    ASSERT_EQ(DShowCreateInstance(CLSID_FilterMapper2, nullptr, IID_IFilterMapper2, reinterpret_cast<void**>(&mapper)),
              S_OK);
    // GUID_NULL as the subtype leaves it open: the pin gives video of some kind.
    const REGPINTYPES types[] = {{&MEDIATYPE_Video, &GUID_NULL}};
    const REGFILTERPINS2 pins[] = {{REG_PINFLAG_B_OUTPUT, 0, 1, types, 0, nullptr, &PIN_CATEGORY_CAPTURE}};
    // The leading 2 is the structure version, which says that the pins are REGFILTERPINS2 entries;
    // the 1 is their count.
    const REGFILTER2 data{2, MERIT_DO_NOT_USE, 1, pins};
    // Looked up first, so that an entry left from before cannot make the later check pass.
    EXPECT_FALSE(Listed(L"Some camera"));
    ASSERT_EQ(mapper->RegisterFilter(kSomeFilter, L"Some camera", nullptr, &CLSID_VideoInputDeviceCategory, nullptr,
                                     &data),
              S_OK);
    EXPECT_TRUE(Listed(L"Some camera"));
    // Another category is not the device list.
    ASSERT_EQ(mapper->RegisterFilter(kSomeFilter, L"Some microphone", nullptr, &CLSID_AudioInputDeviceCategory,
                                     nullptr, &data),
              S_OK);
    EXPECT_FALSE(Listed(L"Some microphone"));

    // Removal goes by category and class id; the friendly name plays no part.
    EXPECT_EQ(mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, nullptr, kSomeFilter), S_OK);
    EXPECT_FALSE(Listed(L"Some camera"));
    // Nothing is left to remove the second time, and that is reported as an error rather than as
    // success.
    EXPECT_EQ(mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, nullptr, kSomeFilter),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

    // The older structure version is refused even though it lists no pins.
    const REGFILTER2 version1{1, MERIT_DO_NOT_USE, 0, nullptr};
    EXPECT_EQ(mapper->RegisterFilter(kSomeFilter, L"Old", nullptr, &CLSID_VideoInputDeviceCategory, nullptr,
                                     &version1),
              E_INVALIDARG);
}

}  // namespace
