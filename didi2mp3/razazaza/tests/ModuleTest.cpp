/*
 * Loads the built engine library with dlopen and uses it as a COM client would, through its
 * exported functions, its class factory and its registry keys. The engine needs the folder indexer
 * plug-in to be registered, so the tests that create an engine register that library first. The
 * registration stays in the registry after the plug-in's library is closed. The second test has to
 * begin with the indexer unregistered, because it first checks the failure without it.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>

#include "didi2mp3/razazaza/Razazaza.h"
#include "platform/com/Apartment.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComBSTR.h"
#include "platform/com/ComPtr.h"
#include "platform/com/GuidText.h"
#include "platform/kernel/Text.h"
#include "platform/registry/Registry.h"

namespace {

struct Library {
    // Holds a loaded library for one scope. RTLD_NOW makes a library with unresolved functions
    // fail here and not at a later call. The handle is null on failure, so callers check it before
    // using Get.
    explicit Library(const char* path = RAZAZAZA_LIBRARY) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    // Functions and objects from the library must not be used after this, so interfaces are
    // released before the Library leaves its scope.
    ~Library() {
        if (handle) dlclose(handle);
    }
    // Null when the library does not export the name. The type F is not checked against the
    // function, so it has to be the right one.
    template <class F>
    F Get(const char* name) const {
        return reinterpret_cast<F>(dlsym(handle, name));
    }
    void* handle;
};

// The value `name` (null: the default value) of HKCR\`path`; "<none>" when missing.
std::wstring Value(const std::wstring& path, const wchar_t* name = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return L"<none>";
    wchar_t buffer[512] = {};
    // The size is in bytes, not characters, and is overwritten with the length read.
    DWORD size = sizeof(buffer);
    DWORD type = 0;
    const LSTATUS status = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::wstring(buffer) : L"<none>";
}

bool KeyExists(const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Registers the folder indexer plug-in, as its installation does.
HRESULT RegisterFolderIndexer() {
    // Closed again on return. That is enough, since registering leaves its result in the registry.
    Library indexer(FOLDERINDEXER_LIBRARY);
    if (indexer.handle == nullptr) return E_FAIL;
    const auto registerServer = indexer.Get<DllRegisterServerFn>("DllRegisterServer");
    return registerServer ? registerServer() : E_FAIL;
}

}  // namespace

TEST(RazazazaModule, ClassFactoryMakesEnginesAndTheModuleCountsThem) {
    CoInitialize(nullptr);
    // Creating an engine fails while the folder indexer is not registered.
    ASSERT_EQ(RegisterFolderIndexer(), S_OK);
    Library library;
    ASSERT_NE(library.handle, nullptr) << dlerror();
    const auto getClassObject = library.Get<DllGetClassObjectFn>("DllGetClassObject");
    const auto canUnloadNow = library.Get<DllCanUnloadNowFn>("DllCanUnloadNow");
    ASSERT_TRUE(getClassObject && canUnloadNow);
    EXPECT_EQ(library.Get<void*>("CRecords"), nullptr);  // only the four exports are visible

    void* object = nullptr;
    // An interface id stands in for a class id here: any id but the engine's own must be refused.
    EXPECT_EQ(getClassObject(IID_IEngine, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(CLSID_Engine, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    // The factory alone already keeps the module in use.
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    // Aggregation only needs some non-null outer object to be refused, and the factory serves as
    // one. It is released below so that it does not disturb the module's count.
    CComPtr<IUnknown> outer;
    factory.QueryInterface(IID_IUnknown, &outer);
    CComPtr<IEngine> engine;
    EXPECT_EQ(factory->CreateInstance(outer, IID_IEngine, reinterpret_cast<void**>(&engine)), CLASS_E_NOAGGREGATION);
    outer.Release();
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IEngine, reinterpret_cast<void**>(&engine)), S_OK);
    // Taken before the factory goes, so that from here on the lock can hold the module by itself.
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory.Release();

    CComPtr<IDispatch> dispatch;
    ASSERT_EQ(engine.QueryInterface(IID_IDispatch, &dispatch), S_OK);
    DISPID id = 0;
    LPOLESTR name = const_cast<LPOLESTR>(L"LibraryFilePath");
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    // Clients that call by name depend on this number, so it must not change.
    EXPECT_EQ(id, 2);
    CComBSTR folder;
    EXPECT_EQ(engine->get_IndexFolder(&folder), S_OK);
    // With both engine pointers gone no object of the module is left, and the next answer depends
    // on the lock alone.
    dispatch.Release();
    engine.Release();
    EXPECT_EQ(canUnloadNow(), S_FALSE);  // the lock
    // The lock belongs to the module, so a newly fetched factory can undo it. This one is a plain
    // pointer and is released by hand, otherwise the module would still count it below.
    IClassFactory* again = nullptr;
    ASSERT_EQ(getClassObject(CLSID_Engine, IID_IClassFactory, reinterpret_cast<void**>(&again)), S_OK);
    again->LockServer(FALSE);
    again->Release();
    EXPECT_EQ(canUnloadNow(), S_OK);
    CoUninitialize();
}

TEST(RazazazaModule, TheEngineCreatesTheRegisteredFolderIndexer) {
    CoInitialize(nullptr);
    Library library;
    ASSERT_NE(library.handle, nullptr) << dlerror();
    const auto getClassObject = library.Get<DllGetClassObjectFn>("DllGetClassObject");
    ASSERT_NE(getClassObject, nullptr);
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(CLSID_Engine, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);

    // Without the class FolderIndexer there is no engine.
    CComPtr<IEngine> engine;
    // The engine makes its indexer during creation, so the indexer's error becomes the result of
    // CreateInstance and no engine is handed out.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IEngine, reinterpret_cast<void**>(&engine)), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(engine, nullptr);

    ASSERT_EQ(RegisterFolderIndexer(), S_OK);
    // The registered path is the resolved one, so the expected path is made canonical too; a
    // relative path or a link would not compare equal as text.
    EXPECT_EQ(Value(L"CLSID\\{1CCFD671-7C58-4659-91E2-3933E70B617A}\\InprocServer32"),
              std::filesystem::canonical(FOLDERINDEXER_LIBRARY).wstring());
    EXPECT_EQ(Value(L"CLSID\\{1CCFD671-7C58-4659-91E2-3933E70B617A}\\InprocServer32", L"ThreadingModel"), L"Both");
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IEngine, reinterpret_cast<void**>(&engine)), S_OK);
    // The indexer answers: a folder that does not exist is refused by its Start.
    CComBSTR missing(L"/nonexistent/dezodu-music");
    // The error comes from the indexer in the other library and passes through put_IndexFolder
    // unchanged, which shows that the real one is in use.
    EXPECT_EQ(engine->put_IndexFolder(missing), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    // Both are released before COM is closed and before the library is unloaded at the end of the
    // scope.
    engine.Release();
    factory.Release();
    CoUninitialize();
}

TEST(RazazazaModule, RegistersAndUnregistersItsClassKeys) {
    Library library;
    ASSERT_NE(library.handle, nullptr) << dlerror();
    const auto registerServer = library.Get<DllRegisterServerFn>("DllRegisterServer");
    const auto unregisterServer = library.Get<DllUnregisterServerFn>("DllUnregisterServer");
    ASSERT_TRUE(registerServer && unregisterServer);
    ASSERT_EQ(registerServer(), S_OK);

    const std::wstring clsid = L"{865A19A7-09FA-4438-BAFB-2929055DA9C5}";
    const std::wstring appId = L"{AC7484AE-13D4-41D0-8C87-B699F5279F3E}";
    const std::wstring classKey = L"CLSID\\" + clsid;
    EXPECT_EQ(Value(L"AppID\\" + appId), L"Razazaza");
    // The module's file name leads to the same application id as the class does.
    EXPECT_EQ(Value(L"AppID\\Razazaza.DLL", L"AppID"), appId);
    EXPECT_EQ(Value(L"Razazaza.Engine.1"), L"Engine Class");
    EXPECT_EQ(Value(L"Razazaza.Engine.1\\CLSID"), clsid);
    EXPECT_EQ(Value(L"Razazaza.Engine"), L"Engine Class");
    EXPECT_EQ(Value(L"Razazaza.Engine\\CLSID"), clsid);
    EXPECT_EQ(Value(L"Razazaza.Engine\\CurVer"), L"Dezodu.Razazaza.Engine.1");
    EXPECT_EQ(Value(classKey), L"Engine Class");
    EXPECT_EQ(Value(classKey + L"\\ProgID"), L"Dezodu.Razazaza.Engine.1");
    EXPECT_EQ(Value(classKey + L"\\VersionIndependentProgID"), L"Dezodu.Razazaza.Engine");
    // This key is a mere marker, so its existence is tested and not a value.
    EXPECT_TRUE(KeyExists(classKey + L"\\Programmable"));
    // Compared as files, not as text, because the two paths may be spelled differently.
    const std::filesystem::path server(platform::WideToUtf8(Value(classKey + L"\\InprocServer32")));
    EXPECT_TRUE(std::filesystem::equivalent(server, RAZAZAZA_LIBRARY));
    // The key exists, as the path read above shows, but names no threading model; COM then treats
    // the class as one for the main single-threaded apartment.
    EXPECT_EQ(Value(classKey + L"\\InprocServer32", L"ThreadingModel"), L"<none>");
    EXPECT_EQ(Value(classKey, L"AppID"), appId);
    EXPECT_EQ(Value(classKey + L"\\TypeLib"), L"{CF3BA574-0934-483B-B341-7A27C7946ABA}");
    EXPECT_FALSE(KeyExists(L"Dezodu.Razazaza.Engine.1"));
    EXPECT_FALSE(KeyExists(L"Dezodu.Razazaza.Engine"));

    ASSERT_EQ(unregisterServer(), S_OK);
    EXPECT_FALSE(KeyExists(classKey));
    EXPECT_FALSE(KeyExists(L"Razazaza.Engine"));
    EXPECT_FALSE(KeyExists(L"Razazaza.Engine.1"));
    EXPECT_FALSE(KeyExists(L"AppID\\Razazaza.DLL"));
    // Only the module's own entries go. The AppID key is shared with other applications and has to
    // stay.
    EXPECT_TRUE(KeyExists(L"AppID"));
}
