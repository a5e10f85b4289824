#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/com/ComPtr.h"
#include "platform/com/Marshal.h"
#include "platform/com/tests/TestObjects.h"


namespace {

LARGE_INTEGER Start() { return LARGE_INTEGER{}; }

// Another thread as a single-threaded apartment that owns a test object, hands it over
// marshalled in `handOver` and serves calls until End (which leaves the apartment).
class OwnerThread {
public:
    OwnerThread()
        : m_thread([this] {
              CoInitialize(nullptr);
              threadId = GetCurrentThreadId();
              auto* object = new LocalTestObject;
              CoMarshalInterThreadInterfaceInStream(IID_ITestObject, static_cast<ITestObject*>(object), &handOver);
              object->Release();
              m_ready.Set();
              PumpUntil([this] { return m_stop.load(); });
              CoUninitialize();
          }) {}
    ~OwnerThread() { End(); }

    DWORD WaitReady() { return WaitForSingleObject(m_ready, 5000); }
    void End() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }

    IStream* handOver = nullptr;
    DWORD threadId = 0;

private:
    std::atomic<bool> m_stop{false};
    TestEvent m_ready;
    std::thread m_thread;
};

// The main test thread is the owner: a single-threaded apartment with a test object.
class Marshalling : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        object = new LocalTestObject;  // the test's own reference
        memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 0xFFFF);
        ASSERT_EQ(CreateStreamOnHGlobal(memory, FALSE, &stream), S_OK);
    }
    void TearDown() override {
        stream.Release();
        GlobalFree(memory);
        if (object) object->Release();
        CoUninitialize();
        EXPECT_EQ(LocalTestObject::alive, 0);
    }

    // Runs `work` on a new thread (in no apartment) while this thread pumps messages.
    void OnWorker(const std::function<void()>& work) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            done = true;
        });
        PumpUntil([&] { return done.load(); });
        worker.join();
        PumpUntil([] { return true; });
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }

    void Rewind() { ASSERT_EQ(stream->Seek(Start(), STREAM_SEEK_SET, nullptr), S_OK); }

    LocalTestObject* object = nullptr;
    HGLOBAL memory = nullptr;
    CComPtr<IStream> stream;
};

}  // namespace

TEST_F(Marshalling, WorkerCallsRunOnTheOwnerThread) {
    IStream* handOver = nullptr;
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_ITestObject, static_cast<ITestObject*>(object), &handOver),
              S_OK);
    const DWORD owner = GetCurrentThreadId();
    OnWorker([&] {
        CComPtr<ITestObject> proxy;
        ASSERT_EQ(CoGetInterfaceAndReleaseStream(handOver, IID_ITestObject, reinterpret_cast<void**>(&proxy)), S_OK);
        EXPECT_NE(proxy.p, static_cast<ITestObject*>(object));
        DWORD thread = 0;
        EXPECT_EQ(proxy->ThreadOf(&thread), S_OK);
        EXPECT_EQ(thread, owner);
        LONG value = 0;
        EXPECT_EQ(proxy->Add(3, &value), S_OK);
        EXPECT_EQ(proxy->Add(4, &value), S_OK);
        EXPECT_EQ(value, 7);
        // The proxy answers the identity and the interfaces the object has, and no others.
        CComPtr<IUnknown> identity;
        EXPECT_EQ(proxy->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
        CComPtr<IDispatch> dispatch;
        EXPECT_EQ(proxy->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
        CComPtr<IUnknown> identity2;
        EXPECT_EQ(dispatch->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity2)), S_OK);
        EXPECT_EQ(identity.p, identity2.p);
        void* none = nullptr;
        EXPECT_EQ(proxy->QueryInterface(IID_IStream, &none), E_NOINTERFACE);
    });
    // Every reference the worker held has been given back.
    EXPECT_EQ(object->Refs(), 1u);
}

TEST_F(Marshalling, CallsAreServedFromANestedPump) {
    IStream* handOver = nullptr;
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_ITestObject, static_cast<ITestObject*>(object), &handOver),
              S_OK);
    std::atomic<bool> done{false};
    TestEvent nested;
    std::thread worker([&] {
        CComPtr<ITestObject> proxy;
        if (SUCCEEDED(CoGetInterfaceAndReleaseStream(handOver, IID_ITestObject, reinterpret_cast<void**>(&proxy)))) {
            WaitForSingleObject(nested, 5000);  // call only once the owner is in its nested loop
            DWORD thread = 0;
            proxy->ThreadOf(&thread);
        }
        done = true;
    });
    // The outer loop handles one posted message, whose handling runs a loop of its own
    // (as a modal dialog does) until the worker is done.
    PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        if (msg.message != WM_APP) {
            DispatchMessageW(&msg);
            continue;
        }
        LocalTestObject::pumpDepth = 1;
        nested.Set();
        PumpUntil([&] { return done.load(); });
        LocalTestObject::pumpDepth = 0;
        break;
    }
    worker.join();
    EXPECT_EQ(LocalTestObject::depthSeen, 1);
}

TEST_F(Marshalling, OwnerServesCallsWhileItWaitsInACallOfItsOwn) {
    // A second single-threaded apartment with an object of its own.
    OwnerThread second;
    ASSERT_EQ(second.WaitReady(), WAIT_OBJECT_0);
    CComPtr<ITestObject> secondsObject;
    ASSERT_EQ(
        CoGetInterfaceAndReleaseStream(second.handOver, IID_ITestObject, reinterpret_cast<void**>(&secondsObject)),
        S_OK);
    // This thread calls the second apartment's object, passing its own object, which the
    // second apartment calls back while this thread still waits for its call's reply.
    LONG value = 0;
    CComPtr<ITestObject> back;
    ASSERT_EQ(secondsObject->CallOther(static_cast<ITestObject*>(object), 5, &value, &back), S_OK);
    EXPECT_EQ(value, 5);
    // What came back is this thread's own object, not a proxy for it.
    EXPECT_EQ(back.p, static_cast<ITestObject*>(object));
    DWORD thread = 0;
    ASSERT_EQ(secondsObject->ThreadOf(&thread), S_OK);
    EXPECT_EQ(thread, second.threadId);
    back.Release();
    secondsObject.Release();
    second.End();
    EXPECT_EQ(object->Refs(), 1u);
}

TEST_F(Marshalling, TableStrongDataIsUnmarshalledTwiceAndKeepsTheObject) {
    ASSERT_EQ(CoMarshalInterface(stream, IID_ITestObject, static_cast<ITestObject*>(object), MSHCTX_LOCAL, nullptr,
                                 MSHLFLAGS_TABLESTRONG),
              S_OK);
    object->Release();  // only the marshal data holds it now
    object = nullptr;
    EXPECT_EQ(LocalTestObject::alive, 1);
    OnWorker([&] {
        for (LONG round = 1; round <= 2; ++round) {
            Rewind();
            CComPtr<ITestObject> proxy;
            ASSERT_EQ(CoUnmarshalInterface(stream, IID_ITestObject, reinterpret_cast<void**>(&proxy)), S_OK);
            LONG value = 0;
            EXPECT_EQ(proxy->Add(1, &value), S_OK);
            EXPECT_EQ(value, round);  // the same object both times
        }
    });
    EXPECT_EQ(LocalTestObject::alive, 1);
    Rewind();
    EXPECT_EQ(CoReleaseMarshalData(stream), S_OK);
    EXPECT_EQ(LocalTestObject::alive, 0);
    Rewind();
    void* again = nullptr;
    EXPECT_EQ(CoUnmarshalInterface(stream, IID_ITestObject, &again), CO_E_OBJNOTCONNECTED);
    Rewind();
    EXPECT_EQ(CoReleaseMarshalData(stream), CO_E_OBJNOTCONNECTED);  // released already
}

TEST_F(Marshalling, TableWeakDataDoesNotKeepTheObject) {
    ASSERT_EQ(CoMarshalInterface(stream, IID_ITestObject, static_cast<ITestObject*>(object), MSHCTX_LOCAL, nullptr,
                                 MSHLFLAGS_TABLEWEAK),
              S_OK);
    OnWorker([&] {
        Rewind();
        CComPtr<ITestObject> proxy;
        ASSERT_EQ(CoUnmarshalInterface(stream, IID_ITestObject, reinterpret_cast<void**>(&proxy)), S_OK);
        LONG value = 0;
        EXPECT_EQ(proxy->Add(2, &value), S_OK);
    });
    EXPECT_EQ(object->Refs(), 1u);  // the weak data holds nothing
    object->Release();
    object = nullptr;
    EXPECT_EQ(LocalTestObject::alive, 0);
    OnWorker([&] {
        Rewind();
        void* late = nullptr;
        EXPECT_EQ(CoUnmarshalInterface(stream, IID_ITestObject, &late), CO_E_OBJNOTCONNECTED);
        EXPECT_EQ(late, nullptr);
    });
    Rewind();
    EXPECT_EQ(CoReleaseMarshalData(stream), S_OK);
}

TEST_F(Marshalling, ReleasingNormalDataThatWasNeverUnmarshalled) {
    ASSERT_EQ(CoMarshalInterface(stream, IID_ITestObject, static_cast<ITestObject*>(object), MSHCTX_INPROC, nullptr,
                                 MSHLFLAGS_NORMAL),
              S_OK);
    object->Release();
    object = nullptr;
    EXPECT_EQ(LocalTestObject::alive, 1);
    OnWorker([&] {  // released on another thread: the object goes on its own thread
        Rewind();
        EXPECT_EQ(CoReleaseMarshalData(stream), S_OK);
    });
    EXPECT_EQ(LocalTestObject::alive, 0);

    // Bytes that are no marshal data.
    Rewind();
    const char junk[40] = "not marshal data at all";
    ASSERT_EQ(stream->Write(junk, sizeof junk, nullptr), S_OK);
    Rewind();
    EXPECT_EQ(CoReleaseMarshalData(stream), RPC_E_INVALID_OBJREF);
    Rewind();
    void* none = nullptr;
    EXPECT_EQ(CoUnmarshalInterface(stream, IID_NULL, &none), RPC_E_INVALID_OBJREF);
}

TEST_F(Marshalling, NormalDataIsUnmarshalledOnceAndOnTheOwnerIsTheObject) {
    ASSERT_EQ(CoMarshalInterface(stream, IID_ITestObject, static_cast<ITestObject*>(object), MSHCTX_INPROC, nullptr,
                                 MSHLFLAGS_NORMAL),
              S_OK);
    Rewind();
    ITestObject* same = nullptr;
    ASSERT_EQ(CoUnmarshalInterface(stream, IID_NULL, reinterpret_cast<void**>(&same)), S_OK);
    EXPECT_EQ(same, static_cast<ITestObject*>(object));
    same->Release();
    Rewind();
    EXPECT_EQ(CoUnmarshalInterface(stream, IID_NULL, reinterpret_cast<void**>(&same)), CO_E_OBJNOTCONNECTED);
    EXPECT_EQ(object->Refs(), 1u);
}

TEST_F(Marshalling, ObjectsOfNoApartmentCrossAsThemselves) {
    LocalTestObject* free = nullptr;
    IStream* handOver = nullptr;
    std::thread([&] {
        free = new LocalTestObject;
        CoMarshalInterThreadInterfaceInStream(IID_ITestObject, static_cast<ITestObject*>(free), &handOver);
    }).join();
    ITestObject* received = nullptr;
    ASSERT_EQ(CoGetInterfaceAndReleaseStream(handOver, IID_ITestObject, reinterpret_cast<void**>(&received)), S_OK);
    EXPECT_EQ(received, static_cast<ITestObject*>(free));
    received->Release();
    free->Release();
}

TEST_F(Marshalling, InterfaceArgumentsCrossBothWays) {
    IStream* handOver = nullptr;
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_ITestObject, static_cast<ITestObject*>(object), &handOver),
              S_OK);
    OnWorker([&] {
        CComPtr<ITestObject> proxy;
        ASSERT_EQ(CoGetInterfaceAndReleaseStream(handOver, IID_ITestObject, reinterpret_cast<void**>(&proxy)), S_OK);
        // The worker's own object (no apartment) reaches the owner as itself.
        auto* mine = new LocalTestObject;
        LONG value = 0;
        CComPtr<ITestObject> back;
        ASSERT_EQ(proxy->CallOther(static_cast<ITestObject*>(mine), 2, &value, &back), S_OK);
        EXPECT_EQ(object->lastOther, static_cast<ITestObject*>(mine));
        EXPECT_EQ(value, 2);
        // Handed back out by the owner it is the owner's to give: it returns as a proxy
        // whose calls still reach the worker's object.
        ASSERT_NE(back.p, nullptr);
        EXPECT_EQ(back->Add(1, &value), S_OK);
        EXPECT_EQ(value, 3);
        back.Release();
        mine->Release();
        // The owner's object passed back in through its proxy arrives as the object itself.
        ASSERT_EQ(proxy->CallOther(proxy, 1, &value, &back), S_OK);
        EXPECT_EQ(object->lastOther, static_cast<ITestObject*>(object));
        EXPECT_EQ(value, 1);
        EXPECT_EQ(back.p, proxy.p);  // and returns to the worker as the same proxy
    });
    EXPECT_EQ(object->Refs(), 1u);
}

TEST_F(Marshalling, DispatchProxyCarriesInvokeAndInterfaceResults) {
    IStream* handOver = nullptr;
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IDispatch, static_cast<IDispatch*>(object), &handOver), S_OK);
    const DWORD owner = GetCurrentThreadId();
    OnWorker([&] {
        CComPtr<IDispatch> proxy;
        ASSERT_EQ(CoGetInterfaceAndReleaseStream(handOver, IID_IDispatch, reinterpret_cast<void**>(&proxy)), S_OK);
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        VARIANT result;
        VariantInit(&result);
        ASSERT_EQ(proxy->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
                  S_OK);
        EXPECT_EQ(result.vt, VT_I4);
        EXPECT_EQ(static_cast<DWORD>(result.lVal), owner);
        // An interface result crosses as a proxy of the same identity.
        ASSERT_EQ(proxy->Invoke(2, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
                  S_OK);
        ASSERT_EQ(result.vt, VT_DISPATCH);
        EXPECT_EQ(result.pdispVal, proxy.p);
        // An interface argument crosses back as the object itself.
        VARIANT arg = result;
        DISPPARAMS one{&arg, nullptr, 1, 0};
        VARIANT same;
        VariantInit(&same);
        ASSERT_EQ(proxy->Invoke(3, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &one, &same, nullptr, nullptr),
                  S_OK);
        EXPECT_EQ(same.vt, VT_BOOL);
        EXPECT_EQ(same.boolVal, VARIANT_TRUE);
        VariantClear(&result);
        EXPECT_EQ(proxy->Invoke(9, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
                  DISP_E_MEMBERNOTFOUND);
    });
    EXPECT_EQ(object->Refs(), 1u);
}

TEST(MarshallingOwnerGone, CallsFailInsteadOfHanging) {
    OwnerThread owner;
    ASSERT_EQ(owner.WaitReady(), WAIT_OBJECT_0);
    CComPtr<ITestObject> proxy;
    ASSERT_EQ(CoGetInterfaceAndReleaseStream(owner.handOver, IID_ITestObject, reinterpret_cast<void**>(&proxy)), S_OK);
    LONG value = 0;
    EXPECT_EQ(proxy->Add(1, &value), S_OK);
    owner.End();
    EXPECT_EQ(LocalTestObject::alive, 0);  // leaving the apartment released what the proxy held
    EXPECT_EQ(proxy->Add(1, &value), RPC_E_DISCONNECTED);
    void* other = nullptr;
    EXPECT_EQ(proxy->QueryInterface(IID_IDispatch, &other), RPC_E_DISCONNECTED);
}

TEST(MarshallingOwnerGone, ACallWaitingWhenTheOwnerEndsFails) {
    TestEvent ready;
    std::atomic<bool> callArrived{false};
    IStream* handOver = nullptr;
    std::thread owner([&] {
        CoInitialize(nullptr);
        auto* object = new LocalTestObject;
        CoMarshalInterThreadInterfaceInStream(IID_ITestObject, static_cast<ITestObject*>(object), &handOver);
        object->Release();
        ready.Set();
        // Waits until the call has arrived, never serves it, and ends without
        // CoUninitialize; the time-out only guards against a hang.
        callArrived = MsgWaitForMultipleObjects(0, nullptr, FALSE, 30000, QS_SENDMESSAGE) == WAIT_OBJECT_0;
    });
    ASSERT_EQ(WaitForSingleObject(ready, 5000), WAIT_OBJECT_0);
    CComPtr<ITestObject> proxy;
    ASSERT_EQ(CoGetInterfaceAndReleaseStream(handOver, IID_ITestObject, reinterpret_cast<void**>(&proxy)), S_OK);
    LONG value = 0;
    EXPECT_EQ(proxy->Add(1, &value), RPC_E_DISCONNECTED);
    owner.join();
    EXPECT_TRUE(callArrived) << "the call was waiting in the owner's queue when the owner ended";
    EXPECT_EQ(value, 0);
    EXPECT_EQ(LocalTestObject::alive, 0);
}
