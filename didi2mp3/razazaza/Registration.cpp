/*
 * Writes and removes the registry entries through which COM finds the Engine class. Writes go
 * through SetValue and removals through DeleteTree, which hand the platform's result to a trace
 * point. Registration stops at the first failure, while unregistration goes through its whole
 * list, so the two differ in what a failed call leaves behind.
 */
#include "didi2mp3/razazaza/Registration.h"

#include <vector>

#include "didi2mp3/razazaza/Razazaza.h"
#include "jovixserv/common/TracePoint.h"
#include "platform/com/ClassRegistration.h"
#include "platform/com/GuidText.h"
#include "platform/registry/Registry.h"

namespace razazaza {

namespace {

// Sets the value `name` (null: the key's default value) of the key `path`, creating it.
HRESULT SetValue(const std::wstring& path, const wchar_t* name, const std::wstring* value) {
    return TRACE_POINT().Check(platform::WriteClassesRootString(path, name, value));
}

HRESULT SetDefault(const std::wstring& path, const std::wstring& value) { return SetValue(path, nullptr, &value); }

HRESULT DeleteTree(const std::wstring& path) { return TRACE_POINT().Check(platform::DeleteClassesRootKey(path)); }

}  // namespace

HRESULT RegisterServer(const std::wstring& modulePath) {
    const std::wstring appId = platform::GuidString(APPID_Razazaza);
    const std::wstring clsid = platform::GuidString(CLSID_Engine);
    const std::wstring libId = platform::GuidString(LIBID_RazazazaLib);
    const std::wstring classKey = L"CLSID\\" + clsid;
    const std::wstring caption = L"Engine Class";
    HRESULT hr;
    // A failure here or in a later step returns at once and undoes nothing, so the keys written
    // before it stay until UnregisterServer runs.
    if (FAILED(hr = SetDefault(L"AppID\\" + appId, L"Razazaza"))) return hr;
    if (FAILED(hr = SetValue(L"AppID\\Razazaza.DLL", L"AppID", &appId))) return hr;
    if (FAILED(hr = SetDefault(L"Razazaza.Engine.1", caption))) return hr;
    if (FAILED(hr = SetDefault(L"Razazaza.Engine.1\\CLSID", clsid))) return hr;
    if (FAILED(hr = SetDefault(L"Razazaza.Engine", caption))) return hr;
    if (FAILED(hr = SetDefault(L"Razazaza.Engine\\CLSID", clsid))) return hr;
    if (FAILED(hr = SetDefault(L"Razazaza.Engine\\CurVer", L"Dezodu.Razazaza.Engine.1"))) return hr;
    if (FAILED(hr = SetDefault(classKey, caption))) return hr;
    if (FAILED(hr = SetDefault(classKey + L"\\ProgID", L"Dezodu.Razazaza.Engine.1"))) return hr;
    if (FAILED(hr = SetDefault(classKey + L"\\VersionIndependentProgID", L"Dezodu.Razazaza.Engine"))) return hr;
    // The key's presence is the whole message here, so no value text is passed.
    if (FAILED(hr = SetValue(classKey + L"\\Programmable", nullptr, nullptr))) return hr;
    if (FAILED(hr = SetDefault(classKey + L"\\InprocServer32", modulePath))) return hr;
    if (FAILED(hr = SetValue(classKey, L"AppID", &appId))) return hr;
    return SetDefault(classKey + L"\\TypeLib", libId);
}

HRESULT UnregisterServer() {
    HRESULT result = S_OK;
    // A failure is kept but does not end the run, so one key that cannot be deleted does not hold
    // up the others. A later failure replaces an earlier one: if the first and third removals
    // fail, the caller gets the third's code. S_OK means that none failed.
    const auto remove = [&result](const std::wstring& path) {
        const HRESULT hr = DeleteTree(path);
        if (FAILED(hr)) result = hr;
    };
    remove(L"CLSID\\" + platform::GuidString(CLSID_Engine));
    remove(L"Razazaza.Engine");
    remove(L"Razazaza.Engine.1");
    remove(L"AppID\\Razazaza.DLL");
    remove(L"AppID\\" + platform::GuidString(APPID_Razazaza));
    return result;
}

}  // namespace razazaza
