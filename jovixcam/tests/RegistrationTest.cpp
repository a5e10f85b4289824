// Registration of the plug-in through its exports, as a host loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "jovixcam/DovivCamGuids.h"
#include "platform/com/PropertyFrame.h"
#include "platform/com/Activation.h"
#include "platform/com/Apartment.h"
#include "platform/com/ClassRegistration.h"
#include "platform/com/TaskMem.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/VideoInputDevices.h"
#include "platform/user/DisplayDriver.h"
#include "platform/user/User.h"

namespace {

// Loads the plug-in as a shared library, calls its exports by name and checks what registration
// changes: the list of video input devices, the stored class entries and the objects that can then
// be created. The wrapper holds the library handle for the length of a test, and a failed load or
// a missing export comes back as E_FAIL, which the callers' checks on S_OK report. Both tests
// register before creating anything and release their objects before unregistering. The wrapper is
// a local of the test, so the library is closed only after CoUninitialize.
class Plugin {
public:
    Plugin() : m_module(dlopen(DOVIVCAM_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {}
    ~Plugin() {
        if (m_module != nullptr) dlclose(m_module);
    }
    HRESULT Call(const char* name) {
        // A null handle must not reach dlsym, which on common platforms takes it as a search
        // through the whole program and could find another module's export.
        auto function = reinterpret_cast<HRESULT (*)()>(m_module != nullptr ? dlsym(m_module, name) : nullptr);
        return function != nullptr ? function() : E_FAIL;
    }

private:
    void* m_module;
};

// Lists the devices afresh on each call, so a change in registration shows without any reset.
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
    // The starting condition: an entry left from elsewhere would make the check after registering
    // meaningless.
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
    // Also catches the case where the loop met no device of that name and left the pointer null.
    ASSERT_NE(filter, nullptr);
    CLSID clsid{};
    filter->GetClassID(&clsid);
    EXPECT_TRUE(IsEqualGUID(clsid, CLSID_DovivCam));
    // Released while the class is still registered and COM is still running.
    filter->Release();

    ASSERT_EQ(plugin.Call("DllUnregisterServer"), S_OK);
    EXPECT_FALSE(Listed(L"Dezodu"));
    EXPECT_FALSE(platform::ReadClassServers(CLSID_DovivCam, servers));
    EXPECT_FALSE(platform::ReadClassServers(CLSID_DovivCamPinPropertyPage, servers));
    // Unregistering with nothing registered still succeeds.
    EXPECT_EQ(plugin.Call("DllUnregisterServer"), S_OK);
    CoUninitialize();
}

// The pages made by the plug-in find their dialogs and titles in the plug-in itself.
TEST(DovivCamRegistration, PagesCarryTheirDialogsAndTitles) {
    platform::SelectDisplay(platform::MakeHeadlessDisplay(400, 300));
    // Needed before the "Static" window below can be created, as the control classes do not come
    // with the display.
    platform::RegisterControlClasses();
    CoInitialize(nullptr);
    Plugin plugin;
    ASSERT_EQ(plugin.Call("DllRegisterServer"), S_OK);
    HWND frame = CreateWindowExW(0, L"Static", L"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(frame, nullptr);
    // The button is one id from the page's template; finding it shows that the right dialog was
    // loaded.
    struct Page {
        CLSID clsid;
        const wchar_t* title;
        int button;
    };
    for (const Page& p : {Page{CLSID_DovivCamPropertyPage, L"Doviv Properties", 1006},
                          Page{CLSID_DovivCamPinPropertyPage, L"Doviv Pin Properties", 1008}}) {
        SCOPED_TRACE(std::string(p.title, p.title + std::wcslen(p.title)));
        IPropertyPage* page = nullptr;
        ASSERT_EQ(CoCreateInstance(p.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                   reinterpret_cast<void**>(&page)),
                  S_OK);
        PROPPAGEINFO info{};
        ASSERT_EQ(page->GetPageInfo(&info), S_OK);
        EXPECT_EQ(std::wstring(info.pszTitle), p.title);
        // The template is 176 dialog units wide, so a larger number shows that the size was
        // converted to pixels.
        EXPECT_GT(info.size.cx, 176);
        CoTaskMemFree(info.pszTitle);
        const RECT rect{0, 0, info.size.cx, info.size.cy};
        ASSERT_EQ(page->Activate(frame, &rect, FALSE), S_OK);
        // The frame has no children of its own, so its first child is the page's dialog.
        HWND dialog = GetWindow(frame, GW_CHILD);
        ASSERT_NE(dialog, nullptr);
        EXPECT_NE(GetDlgItem(dialog, p.button), nullptr);
        EXPECT_EQ(page->Deactivate(), S_OK);
        // The frame must be empty again, or the next page's lookup could pick up this dialog.
        EXPECT_EQ(GetWindow(frame, GW_CHILD), nullptr);
        page->Release();
    }
    DestroyWindow(frame);
    EXPECT_EQ(plugin.Call("DllUnregisterServer"), S_OK);
    CoUninitialize();
}

}  // namespace
