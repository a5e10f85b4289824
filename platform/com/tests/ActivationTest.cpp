/*
 * Exercises class activation against the test server plug-in, from registry lookup to live
 * objects. The fixture puts the test thread in a single-threaded apartment and has the plug-in
 * register itself; the tests then reach its classes by class id, program id or class object. Where
 * a worker thread needs an object that lives on the test thread, the test thread must pump calls
 * until the worker sets its done flag, and only then join it. The last test does without the
 * fixture and enters an apartment on a thread of its own.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/com/Activation.h"
#include "platform/com/ClassRegistration.h"
#include "platform/com/ComPtr.h"
#include "platform/com/GuidText.h"
#include "platform/com/TaskMem.h"
#include "platform/com/tests/TestObjects.h"
#include "platform/kernel/Text.h"
#include "platform/registry/Registry.h"

namespace {

// Runs the plug-in's own DllRegisterServer or DllUnregisterServer, as a setup program would.
HRESULT RunRegistration(const char* function) {
    void* module = dlopen(TEST_SERVER_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!module) return E_FAIL;
    // A missing export gives E_FAIL instead of a call through null, and the module is closed on
    // either path.
    auto call = reinterpret_cast<HRESULT (*)()>(dlsym(module, function));
    const HRESULT hr = call ? call() : E_FAIL;
    dlclose(module);
    return hr;
}

// S_OK is demanded from CoInitialize because S_FALSE would mean an apartment left over from an
// earlier test. Registration is repeated for each test, since one of them unregisters the plug-in;
// TearDown leaves only the apartment, not the registry entries.
class Activation : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(RunRegistration("DllRegisterServer"), S_OK);
    }
    void TearDown() override { CoUninitialize(); }
};

// Gives the thread on which the object ran the call, which tells the apartment it lives in even
// when the caller is on another thread. Stays 0 if the call fails.
DWORD ThreadOf(ITestObject* object) {
    DWORD thread = 0;
    EXPECT_EQ(object->ThreadOf(&thread), S_OK);
    return thread;
}

}  // namespace

TEST_F(Activation, CreatesByClassIdAndUnloadsUnusedPlugins) {
    CComPtr<ITestObject> object;
    ASSERT_EQ(CoCreateInstance(CLSID_TestServerObject, nullptr, CLSCTX_ALL, IID_ITestObject,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    // The same thread id shows that the object was made in the caller's own apartment.
    EXPECT_EQ(ThreadOf(object), GetCurrentThreadId());
    LONG value = 0;
    EXPECT_EQ(object->Add(5, &value), S_OK);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(platform::LoadedInprocServers(), 1);

    CoFreeUnusedLibraries();  // an object is alive: the plug-in stays
    EXPECT_EQ(platform::LoadedInprocServers(), 1);
    // Drops the last reference, so the next CoFreeUnusedLibraries may unload the plug-in, and
    // empties the pointer for the second creation below.
    object.Release();
    CoFreeUnusedLibraries();
    EXPECT_EQ(platform::LoadedInprocServers(), 0);

    // Loaded again on demand.
    ASSERT_EQ(CoCreateInstance(CLSID_TestServerObject, nullptr, CLSCTX_INPROC_SERVER, IID_ITestObject,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    EXPECT_EQ(platform::LoadedInprocServers(), 1);
}

TEST_F(Activation, CreatesByProgramIdWithAndWithoutVersion) {
    for (const wchar_t* progId : {L"Dezodu.ComTest.1", L"Dezodu.ComTest"}) {
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_TestServerObject);
        CComPtr<ITestObject> object;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_ITestObject, reinterpret_cast<void**>(&object)),
                  S_OK);
    }
    // The way back gives the versioned id alone. The string is the caller's to free with
    // CoTaskMemFree.
    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_TestServerObject, &progId), S_OK);
    EXPECT_STREQ(progId, L"Dezodu.ComTest.1");
    CoTaskMemFree(progId);
}

TEST_F(Activation, CurVerLeadsToTheCurrentVersion) {
    // Only the versioned id names the class. Dezodu.Other has to be resolved in two steps: its
    // CurVer gives Dezodu.Other.2, whose key gives CLSID_TestServerSingle.
    ASSERT_EQ(platform::RegisterProgId(L"Dezodu.Other.2", L"Other", CLSID_TestServerSingle), S_OK);
    // A version-independent key with CurVer only.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, L"Dezodu.Other\\CurVer", 0, static_cast<LPWSTR>(nullptr), 0, KEY_WRITE,
                             nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const wchar_t target[] = L"Dezodu.Other.2";
    // The size is in bytes and includes the terminator: 14 characters and the null make 15 times
    // sizeof(wchar_t).
    ASSERT_EQ(RegSetValueEx(key, static_cast<LPCWSTR>(nullptr), 0, REG_SZ, reinterpret_cast<const BYTE*>(target),
                            sizeof target),
              ERROR_SUCCESS);
    RegCloseKey(key);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(L"Dezodu.Other", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestServerSingle);
    EXPECT_EQ(CLSIDFromProgID(L"Dezodu.Missing", &clsid), CO_E_CLASSSTRING);
    // clsid still held the class found just before, so this shows that a failed lookup overwrites
    // it.
    EXPECT_EQ(clsid, CLSID_NULL);
}

TEST_F(Activation, RefusesClassesWithoutUsableServer) {
    const CLSID unknown = {0x12345678, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
    // Starts as a non-null value, so the null check below proves that a failed creation clears the
    // result.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_ALL, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    // Registered as an in-process server but asked for a local server only.
    EXPECT_EQ(CoCreateInstance(CLSID_TestServerObject, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);
    // A plug-in path must be absolute; a missing file is no plug-in.
    for (const wchar_t* path : {L"libcom_test_server.so", L"/nonexistent/libnothing.so"}) {
        // The class is now registered, so the error changes from an unknown class to a library
        // that cannot be found. The second pass replaces the path of the first under the same
        // class id.
        ASSERT_EQ(platform::RegisterClassKey({unknown, L"Bad", path, L"Both", {}, {}, {}}), S_OK);
        EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_ALL, IID_IUnknown, &object), CO_E_DLLNOTFOUND);
    }
    // After unregistration the class is gone, and unregistering twice is fine.
    EXPECT_EQ(RunRegistration("DllUnregisterServer"), S_OK);
    EXPECT_EQ(RunRegistration("DllUnregisterServer"), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_TestServerObject, nullptr, CLSCTX_ALL, IID_IUnknown, &object),
              REGDB_E_CLASSNOTREG);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(L"Dezodu.ComTest", &clsid), CO_E_CLASSSTRING);
}

TEST_F(Activation, ClassWithoutThreadingModelLivesOnTheMainApartment) {
    const DWORD mainThread = GetCurrentThreadId();
    std::atomic<bool> done{false};
    DWORD objectThread = 0;
    DWORD bothThread = 0;
    HRESULT created = E_FAIL;
    // The worker enters no apartment of its own before it creates the objects.
    std::thread worker([&] {
        CComPtr<ITestObject> single;
        created = CoCreateInstance(CLSID_TestServerSingle, nullptr, CLSCTX_ALL, IID_ITestObject,
                                   reinterpret_cast<void**>(&single));
        if (single) single->ThreadOf(&objectThread);
        CComPtr<ITestObject> both;
        if (SUCCEEDED(CoCreateInstance(CLSID_TestServerObject, nullptr, CLSCTX_ALL, IID_ITestObject,
                                       reinterpret_cast<void**>(&both))))
            both->ThreadOf(&bothThread);
        // Released before done is set, while the test thread is still pumping.
        single.Release();
        done = true;
    });
    // Joining at once would block the thread that has to serve the worker's calls, and neither
    // would go on.
    PumpUntil([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(created, S_OK);
    EXPECT_EQ(objectThread, mainThread);      // made and called on the main STA
    EXPECT_NE(bothThread, mainThread);        // "Both": made on the calling thread
    // A failed creation would leave 0, which also differs from mainThread, so the check above is
    // not enough alone.
    EXPECT_NE(bothThread, 0u);
}

TEST_F(Activation, ClassObjectsRegisteredByTheProgram) {
    const CLSID own = {0x0badf00d, 0x1234, 0x5678, {9, 8, 7, 6, 5, 4, 3, 2}};
    // This program's class factory: the plug-in's own, taken from the plug-in.
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_TestServerObject, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    DWORD cookie = 0;
    // This class id is not in the registry, so it can be found only through this registration, and
    // not before CoResumeClassObjects.
    ASSERT_EQ(CoRegisterClassObject(own, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &cookie),
              S_OK);
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(own, nullptr, CLSCTX_ALL, IID_ITestObject, &object), REGDB_E_CLASSNOTREG);  // suspended
    ASSERT_EQ(CoResumeClassObjects(), S_OK);

    // Another thread gets the class object through a proxy; the object is made here.
    std::atomic<bool> done{false};
    DWORD objectThread = 0;
    std::thread worker([&] {
        CComPtr<ITestObject> made;
        if (SUCCEEDED(CoCreateInstance(own, nullptr, CLSCTX_ALL, IID_ITestObject, reinterpret_cast<void**>(&made))))
            made->ThreadOf(&objectThread);
        done = true;
    });
    PumpUntil([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(objectThread, GetCurrentThreadId());

    // Only the registering thread may withdraw it.
    HRESULT elsewhere = S_OK;
    // Joined within the statement, so the result is complete when it is read.
    std::thread([&] { elsewhere = CoRevokeClassObject(cookie); }).join();
    EXPECT_EQ(elsewhere, RPC_E_WRONG_THREAD);
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    // The first successful revocation used up the cookie.
    EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
    EXPECT_EQ(CoCreateInstance(own, nullptr, CLSCTX_ALL, IID_ITestObject, &object), REGDB_E_CLASSNOTREG);
}

TEST(ClassObjects, LeavingTheApartmentWithdrawsItsRegistrations) {
    const CLSID own = {0x0badf00d, 0x1234, 0x5678, {9, 8, 7, 6, 5, 4, 3, 3}};
    // The test keeps its own reference throughout, so the object outlives the registration and its
    // count can still be read.
    auto* object = new LocalTestObject;
    std::thread([&] {
        CoInitialize(nullptr);
        DWORD cookie = 0;
        EXPECT_EQ(CoRegisterClassObject(own, static_cast<ITestObject*>(object), CLSCTX_LOCAL_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
        // No CoRevokeClassObject comes first: leaving the apartment is what has to withdraw the
        // class.
        CoUninitialize();
    }).join();
    EXPECT_EQ(object->Refs(), 1u);  // the registration's reference was given back
    void* found = nullptr;
    EXPECT_EQ(CoGetClassObject(own, CLSCTX_LOCAL_SERVER, nullptr, IID_IUnknown, &found), REGDB_E_CLASSNOTREG);
    object->Release();
}
