// Objects and helpers shared by the activation and marshalling tests.
#pragma once

#include <atomic>
#include <functional>

#include "platform/com/Apartment.h"
#include "platform/com/tests/TestServerInterface.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Handle.h"
#include "platform/kernel/Thread.h"
#include "platform/kernel/Wait.h"
#include "platform/user/Messages.h"

// Being inline, this is one object for the whole program however many sources include the header,
// so the proxy is registered once, during static initialization.
inline const platform::ProxyRegistration<CTestObjectProxy> g_testObjectProxy{IID_ITestObject};

// An ITestObject (and IDispatch: dispid 1 answers the thread, dispid 2 the object itself
// as VT_DISPATCH) that counts live instances.
class LocalTestObject final : public ITestObject, public IDispatch {
public:
    // Raised by the constructor and lowered by the destructor, so a test can tell whether all
    // references to its objects were given back.
    static inline std::atomic<int> alive{0};
    // Set by the test to see on which nesting level of the owner's pump a call ran.
    static inline std::atomic<int> pumpDepth{0};
    // ThreadOf copies pumpDepth here when it runs; -1 means that no such call has arrived yet.
    static inline std::atomic<int> depthSeen{-1};

    LocalTestObject() { ++alive; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        // The class has two IUnknown bases. IUnknown is answered through ITestObject every time,
        // because COM identity is decided by comparing these pointers.
        if (riid == IID_IUnknown || riid == IID_ITestObject) {
            *object = static_cast<ITestObject*>(this);
        } else if (riid == IID_IDispatch) {
            *object = static_cast<IDispatch*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The new count is kept in a local because the object, and m_refs with it, may be gone by
        // the return.
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    ULONG Refs() const { return m_refs; }

    HRESULT STDMETHODCALLTYPE ThreadOf(DWORD* thread) override {
        depthSeen = pumpDepth.load();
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
        lastOther = other;
        if (!other) return E_POINTER;
        const HRESULT hr = other->Add(step, value);
        // The caller gets a reference of its own with `back` and must release it, even when Add
        // failed. With a null `other` it gets null and E_POINTER, and `value` is not written.
        other->AddRef();
        *back = other;
        return hr;
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return DISP_E_BADINDEX; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                                     UINT*) override {
        // Callers pass the ids directly, since GetIDsOfNames knows no names.
        if (id == 1) {
            result->vt = VT_I4;
            result->lVal = static_cast<LONG>(GetCurrentThreadId());
            return S_OK;
        }
        if (id == 2) {
            result->vt = VT_DISPATCH;
            result->pdispVal = static_cast<IDispatch*>(this);
            // This reference belongs to the result variant; clearing that variant gives it back.
            AddRef();
            return S_OK;
        }
        if (id == 3 && params && params->cArgs == 1 && params->rgvarg[0].vt == VT_DISPATCH) {
            // Answers whether the argument is this very object.
            result->vt = VT_BOOL;
            // The comparison is by address, so it is true only if the argument arrives as the
            // original pointer and not as a proxy for it.
            result->boolVal = static_cast<IDispatch*>(this) == params->rgvarg[0].pdispVal ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

    ITestObject* lastOther = nullptr;  // not referenced; compared only

private:
    // Private, so that instances live on the heap and end through Release.
    ~LocalTestObject() { --alive; }
    // Starts at 1: whoever creates the object owns that reference and has to release it.
    std::atomic<ULONG> m_refs{1};
    LONG m_value = 0;
};

// Serves the calling thread's queue (as a message loop does) until `done` says so.
inline void PumpUntil(const std::function<bool()>& done) {
    while (!done()) {
        // Waits at most 10 ms, so `done` is asked again even if another thread makes it true
        // without posting a message. MWMO_INPUTAVAILABLE also ends the wait for messages that were
        // already seen but are still in the queue.
        MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
}

// A manual-reset event for the tests' threads.
class TestEvent {
public:
    TestEvent() : m_handle(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~TestEvent() { CloseHandle(m_handle); }
    // A copy would close the same handle a second time.
    TestEvent(const TestEvent&) = delete;
    TestEvent& operator=(const TestEvent&) = delete;
    void Set() { SetEvent(m_handle); }
    operator HANDLE() const { return m_handle; }

private:
    HANDLE m_handle;
};
