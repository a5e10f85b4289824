// A small in-process server for the activation tests: two classes of ITestObject, one
// registered with ThreadingModel "Both", one without a threading model.
#include <atomic>

#include "platform/com/ClassRegistration.h"
#include "platform/com/ComObject.h"
#include "platform/com/InprocServer.h"
#include "platform/com/tests/TestServerInterface.h"
#include "platform/kernel/Thread.h"

namespace {

// Live TestObject instances; g_locks below counts factory references and server locks together.
// The module may be unloaded only while both are zero.
std::atomic<int> g_objects{0};
std::atomic<int> g_locks{0};

// Reference counting and QueryInterface come from the ComObject base; the constructor and
// destructor add the module-wide count.
class TestObject final : public ComObject<ComInterface<ITestObject, IID_ITestObject>> {
public:
    TestObject() { ++g_objects; }
    HRESULT STDMETHODCALLTYPE ThreadOf(DWORD* thread) override {
        *thread = GetCurrentThreadId();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Add(LONG step, LONG* value) override {
        m_value += step;
        *value = m_value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CallOther(ITestObject* other, LONG step, LONG* value, ITestObject** back) override {
        *back = nullptr;
        if (!other) return E_POINTER;
        const HRESULT hr = other->Add(step, value);
        // The pointer handed back carries its own reference, whatever Add answered.
        other->AddRef();
        *back = other;
        return hr;
    }

private:
    ~TestObject() { --g_objects; }
    LONG m_value = 0;
};

// One static, stateless instance serves both classes. Its reference count is the module's lock
// count, so a client that holds only the factory still keeps the module loaded.
class Factory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            AddRef();
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The factories are static: a reference counts as a lock of the module.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++g_locks); }
    // Reaching zero deletes nothing, as the factory has static storage.
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--g_locks); }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        const CComPtr<TestObject> made = MakeComObject<TestObject>();
        if (!made) return E_OUTOFMEMORY;
        // The reference in `made` ends with this call. After success the caller's reference from
        // QueryInterface keeps the object alive; after E_NOINTERFACE nothing does, and the object
        // is destroyed on return.
        return made->QueryInterface(riid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        // Each TRUE has to be paired with one FALSE, or the count never returns to zero.
        if (lock)
            ++g_locks;
        else
            --g_locks;
        return S_OK;
    }
};

Factory g_factory;

}  // namespace

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Both class ids lead to the same factory and the same kind of object; they differ only in how
    // they are registered.
    if (!(clsid == CLSID_TestServerObject) && !(clsid == CLSID_TestServerSingle)) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, object);
}

// For example, one object left alive after its factory was released gives counts of 1 and 0, hence
// S_FALSE.
HRESULT DllCanUnloadNow() { return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE; }

HRESULT DllRegisterServer() {
    // The path is found from the address of a function in this module, so the registration names
    // the file that is actually loaded, wherever it lies.
    const std::wstring path = platform::ModulePathOfAddress(reinterpret_cast<const void*>(&DllGetClassObject));
    platform::ClassRegistration both{CLSID_TestServerObject, L"Test Object", path, L"Both", {}, L"Dezodu.ComTest.1",
                                     L"Dezodu.ComTest"};
    platform::ClassRegistration single{CLSID_TestServerSingle, L"Test Single", path, {}, {}, {}, {}};
    // Each step runs only if the ones before it succeeded. The first failure is returned, and
    // entries already written stay.
    HRESULT hr = platform::RegisterClassKey(both);
    if (SUCCEEDED(hr)) hr = platform::RegisterClassKey(single);
    // The versioned id comes first, because the version-independent one registered next refers to
    // it.
    if (SUCCEEDED(hr)) hr = platform::RegisterProgId(L"Dezodu.ComTest.1", L"Test Object", CLSID_TestServerObject);
    if (SUCCEEDED(hr))
        hr = platform::RegisterProgId(L"Dezodu.ComTest", L"Test Object", CLSID_TestServerObject, L"Dezodu.ComTest.1");
    return hr;
}

HRESULT DllUnregisterServer() {
    // Goes in the reverse order of registration, so that no id is left naming a class that has
    // already been removed. It too stops at the first failure.
    HRESULT hr = platform::UnregisterProgId(L"Dezodu.ComTest");
    if (SUCCEEDED(hr)) hr = platform::UnregisterProgId(L"Dezodu.ComTest.1");
    if (SUCCEEDED(hr)) hr = platform::UnregisterClassKey(CLSID_TestServerSingle);
    if (SUCCEEDED(hr)) hr = platform::UnregisterClassKey(CLSID_TestServerObject);
    return hr;
}
