#include "didi2mp3/dexoeditor/EditorRegistration.h"

#include "didi2mp3/dexoeditor/DidiEditor.h"
#include "jovixserv/common/TracePoint.h"
#include "platform/com/ClassRegistration.h"
#include "platform/com/GuidText.h"
#include "platform/registry/Registry.h"

namespace {

constexpr wchar_t kAppName[] = L"DidiEditor";
constexpr wchar_t kAppExeKey[] = L"AppID\\DidiEditor.EXE";

// Sets the value `name` (null: the key's default value) of the key `path`, creating it; no
// value when `value` is null (the key alone).
HRESULT SetValue(const std::wstring& path, const wchar_t* name, const std::wstring* value) {
    return TRACE_POINT().Check(platform::WriteClassesRootString(path, name, value));
}

HRESULT SetDefault(const std::wstring& path, const std::wstring& value) { return SetValue(path, nullptr, &value); }

// Removes the key with everything below it; a missing key is no error.
HRESULT DeleteTree(const std::wstring& path) { return TRACE_POINT().Check(platform::DeleteClassesRootKey(path)); }

HRESULT RegisterApplication() {
    const std::wstring appId = platform::GuidString(APPID_DidiEditor);
    HRESULT hr = SetDefault(L"AppID\\" + appId, kAppName);
    if (SUCCEEDED(hr)) hr = SetValue(kAppExeKey, L"AppID", &appId);
    return hr;
}

HRESULT RegisterClass(const std::wstring& programPath) {
    const std::wstring appId = platform::GuidString(APPID_DidiEditor);
    const std::wstring clsid = platform::GuidString(CLSID_ProxyEditor);
    const std::wstring classKey = L"CLSID\\" + clsid;
    const std::wstring description = kProxyEditorDescription;
    const std::wstring progId = kProxyEditorProgId;
    const std::wstring versionIndependent = kProxyEditorVersionIndependentProgId;
    HRESULT hr;
    if (FAILED(hr = SetDefault(progId, description))) return hr;
    if (FAILED(hr = SetDefault(progId + L"\\CLSID", clsid))) return hr;
    if (FAILED(hr = SetDefault(versionIndependent, description))) return hr;
    if (FAILED(hr = SetDefault(versionIndependent + L"\\CLSID", clsid))) return hr;
    if (FAILED(hr = SetDefault(versionIndependent + L"\\CurVer", progId))) return hr;
    // The class key is replaced as a whole: nothing of an earlier registration stays.
    if (FAILED(hr = DeleteTree(classKey))) return hr;
    if (FAILED(hr = SetDefault(classKey, description))) return hr;
    if (FAILED(hr = SetDefault(classKey + L"\\ProgID", progId))) return hr;
    if (FAILED(hr = SetDefault(classKey + L"\\VersionIndependentProgID", versionIndependent))) return hr;
    if (FAILED(hr = SetValue(classKey + L"\\Programmable", nullptr, nullptr))) return hr;
    // Quoted, so that a path with blanks stays one path.
    if (FAILED(hr = SetDefault(classKey + L"\\LocalServer32", L"\"" + programPath + L"\""))) return hr;
    if (FAILED(hr = SetValue(classKey, L"AppID", &appId))) return hr;
    return SetDefault(classKey + L"\\TypeLib", platform::GuidString(LIBID_DidiEditorLib));
}

}  // namespace

HRESULT RegisterEditorServer(const std::wstring& programPath) {
    if (programPath.empty() || programPath.front() != L'/' || programPath.find(L'"') != std::wstring::npos)
        return TRACE_POINT().Check(E_INVALIDARG);
    RegisterApplication();  // as the class's registration reports only its own result
    return RegisterClass(programPath);
}

HRESULT UnregisterEditorServer() {
    HRESULT result = S_OK;
    const auto remove = [&result](const std::wstring& path) {
        const HRESULT hr = DeleteTree(path);
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    };
    remove(L"AppID\\" + platform::GuidString(APPID_DidiEditor));
    remove(kAppExeKey);
    remove(L"CLSID\\" + platform::GuidString(CLSID_ProxyEditor));
    remove(kProxyEditorProgId);
    remove(kProxyEditorVersionIndependentProgId);
    return result;
}
