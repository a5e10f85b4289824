// Registration of the plug-in through its exports, as a host loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "jovixcam/DovivCamGuids.h"
#include "platform/com/Activation.h"
#include "platform/com/Apartment.h"
#include "platform/com/ClassRegistration.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/VideoInputDevices.h"

namespace {

class Plugin {
public:
    Plugin() : m_module(dlopen(DOVIVCAM_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {}
    ~Plugin() {
        if (m_module != nullptr) dlclose(m_module);
    }
    HRESULT Call(const char* name) {
        auto function = reinterpret_cast<HRESULT (*)()>(m_module != nullptr ? dlsym(m_module, name) : nullptr);
        return function != nullptr ? function() : E_FAIL;
    }

private:
    void* m_module;
};

std::vector<std::wstring> DeviceNames() {
    std::vector<std::wstring> names;
    for (const auto& device : platform::ListVideoInputDevices()) names.push_back(device.friendlyName);
    return names;
}

bool Listed(const std::wstring& name) {
    const auto names = DeviceNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(DovivCamRegistration, RoundTripThroughTheDeviceList) {
    CoInitialize(nullptr);
    Plugin plugin;
    EXPECT_FALSE(Listed(L"Dezodu"));
    ASSERT_EQ(plugin.Call("DllRegisterServer"), S_OK);
    EXPECT_TRUE(Listed(L"Dezodu"));
    platform::ClassServers servers;
    ASSERT_TRUE(platform::ReadClassServers(CLSID_DovivCam, servers));
    EXPECT_EQ(servers.threadingModel, L"Both");
    EXPECT_TRUE(platform::ReadClassServers(CLSID_DovivCamPropertyPage, servers));
    EXPECT_TRUE(platform::ReadClassServers(CLSID_DovivCamPinPropertyPage, servers));
    // Registering again keeps one entry.
    ASSERT_EQ(plugin.Call("DllRegisterServer"), S_OK);
    const auto names = DeviceNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), std::wstring(L"Dezodu")), 1);

    // Any program of ours opens it through the enumerator: a filter with one capture pin.
    IBaseFilter* filter = nullptr;
    for (const auto& device : platform::ListVideoInputDevices())
        if (device.friendlyName == L"Dezodu") {
            ASSERT_EQ(device.create(&filter), S_OK);
        }
    ASSERT_NE(filter, nullptr);
    CLSID clsid{};
    filter->GetClassID(&clsid);
    EXPECT_TRUE(IsEqualGUID(clsid, CLSID_DovivCam));
    filter->Release();

    ASSERT_EQ(plugin.Call("DllUnregisterServer"), S_OK);
    EXPECT_FALSE(Listed(L"Dezodu"));
    EXPECT_FALSE(platform::ReadClassServers(CLSID_DovivCam, servers));
    EXPECT_FALSE(platform::ReadClassServers(CLSID_DovivCamPinPropertyPage, servers));
    EXPECT_EQ(plugin.Call("DllUnregisterServer"), S_OK);
    CoUninitialize();
}

}  // namespace
