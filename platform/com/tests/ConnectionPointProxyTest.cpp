// Events across apartments: an event source made in the program's main apartment (the
// first thread to enter a single-threaded apartment) and a client on another STA thread
// that reaches it through a proxy, asks the proxy for its connection points and advises
// its sink there, as the music library window does with the library engine.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ComVariant.h"
#include "platform/com/DispEventSink.h"
#include "platform/com/IConnectionPointContainerImpl.h"
#include "platform/com/Marshal.h"
#include "platform/com/tests/TestObjects.h"

namespace {

constexpr IID DIID_SourceEvents = {0x5d0c7e31, 0x2a4b, 0x4c8d, {0x9e, 0x11, 0x3f, 0x62, 0xa8, 0x0b, 0xc4, 0x21}};
constexpr DISPID kOnAdded = 1;  // (LONG value, IDispatch* source)

const platform::DispatchInterfaceProxyRegistration g_eventsProxy{DIID_SourceEvents};

std::atomic<int> g_sourcesAlive{0};

// Adds like any test object and fires OnAdded to its sinks during the call; also fires
// from its own thread outside any call (FireFromOwner).
class EventSource final : public ComObject<ComInterface<ITestObject, IID_ITestObject>,
                                           ComInterface<IConnectionPointContainerImpl, IID_IConnectionPointContainer>> {
public:
    EventSource() {
        ++g_sourcesAlive;
        RegisterConnectionPoint(&m_events);
    }
    ~EventSource() override { --g_sourcesAlive; }

    HRESULT STDMETHODCALLTYPE ThreadOf(DWORD* thread) override {
        *thread = GetCurrentThreadId();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Add(LONG step, LONG* value) override {
        m_value += step;
        *value = m_value;
        return Fire();
    }
    HRESULT STDMETHODCALLTYPE CallOther(ITestObject*, LONG, LONG*, ITestObject** back) override {
        *back = nullptr;
        return E_NOTIMPL;
    }
    HRESULT Fire() {
        CComVariant args[] = {CComVariant(static_cast<int>(m_value)), CComVariant(static_cast<IDispatch*>(m_dispatch))};
        return m_events.FireDispatch(kOnAdded, args, 2);
    }
    // The object a sink is handed with each event (an object of this apartment too).
    void SetArgument(IDispatch* dispatch) { m_dispatch = dispatch; }

private:
    CConnectionPointImpl m_events{this, DIID_SourceEvents};
    LONG m_value = 0;
    CComPtr<IDispatch> m_dispatch;
};

// The program's main apartment: a thread that enters its STA first, makes the source,
// hands it over marshalled and serves calls until the end.
class MainApartment {
public:
    MainApartment()
        : m_thread([this] {
              CoInitialize(nullptr);
              threadId = GetCurrentThreadId();
              CComPtr<ITestObject> held;
              held = MakeComObject<EventSource>();
              auto* source = static_cast<EventSource*>(held.p);
              auto* argument = new LocalTestObject;
              source->SetArgument(argument);
              argument->Release();
              CoMarshalInterThreadInterfaceInStream(IID_ITestObject, held, &handOver);
              m_ready.Set();
              PumpUntil([&] {
                  if (fire.exchange(false)) fired = source->Fire();
                  return m_stop.load();
              });
              held.Release();
              CoUninitialize();
          }) {}
    ~MainApartment() { End(); }

    DWORD WaitReady() { return WaitForSingleObject(m_ready, 5000); }
    void End() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }

    IStream* handOver = nullptr;
    DWORD threadId = 0;
    std::atomic<bool> fire{false};
    std::atomic<HRESULT> fired{E_PENDING};

private:
    std::atomic<bool> m_stop{false};
    TestEvent m_ready;
    std::thread m_thread;
};

// Serves this thread's messages until `done`; false when it takes unreasonably long.
bool ServeUntil(const std::function<bool()>& done) {
    for (int round = 0; round < 3000; ++round) {
        if (done()) return true;
        MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    return done();
}

// The client's sink, like the library window's.
class Client {
public:
    HRESULT OnAdded(LONG value, IDispatch* source) {
        threads.push_back(GetCurrentThreadId());
        values.push_back(value);
        // The object handed with the event is a proxy that answers on its own thread.
        CComPtr<ITestObject> test;
        if (source && SUCCEEDED(source->QueryInterface(IID_ITestObject, reinterpret_cast<void**>(&test))))
            test->ThreadOf(&argumentThread);
        return S_OK;
    }
    static constexpr DispMember<Client> kEvents[] = {DispMethod<&Client::OnAdded>(L"OnAdded", kOnAdded)};
    CDispEventSink<Client> sink{this, DIID_SourceEvents, kEvents};
    std::vector<DWORD> threads;
    std::vector<LONG> values;
    DWORD argumentThread = 0;
};

class ConnectionPointProxy : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(main.WaitReady(), WAIT_OBJECT_0);
        // This thread plays the UI thread: an apartment of its own, entered after the main one.
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(platform::MainStaThreadId(), main.threadId);
        ASSERT_EQ(CoGetInterfaceAndReleaseStream(main.handOver, IID_ITestObject, reinterpret_cast<void**>(&source)),
                  S_OK);
        ASSERT_NE(source.p, nullptr);
    }
    void TearDown() override {
        source.Release();
        main.End();
        CoUninitialize();
        EXPECT_EQ(g_sourcesAlive, 0);
        EXPECT_EQ(LocalTestObject::alive, 0);
    }

    MainApartment main;
    CComPtr<ITestObject> source;
};

}  // namespace

TEST_F(ConnectionPointProxy, TheProxyAnswersTheInterfacesTheObjectHasAndNoOthers) {
    DWORD thread = 0;
    ASSERT_EQ(source->ThreadOf(&thread), S_OK);
    EXPECT_EQ(thread, main.threadId);
    struct Case {
        const char* name;
        IID iid;
        HRESULT expected;
    };
    const Case cases[] = {
        {"container", IID_IConnectionPointContainer, S_OK},
        // A proxy exists, but the object has no such interface: asked, it says no.
        {"dispatch", IID_IDispatch, E_NOINTERFACE},
        {"point", IID_IConnectionPoint, E_NOINTERFACE},
        {"class factory", IID_IClassFactory, E_NOINTERFACE},
        // Neither the object nor the layer knows it.
        {"stream", IID_IStream, E_NOINTERFACE},
    };
    CComPtr<IUnknown> identity;
    ASSERT_EQ(source->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    for (const Case& c : cases) {
        void* got = reinterpret_cast<void*>(1);
        EXPECT_EQ(source->QueryInterface(c.iid, &got), c.expected) << c.name;
        if (c.expected != S_OK) {
            EXPECT_EQ(got, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(got, nullptr) << c.name;
        auto* itf = static_cast<IUnknown*>(got);
        CComPtr<IUnknown> same;
        EXPECT_EQ(itf->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&same)), S_OK);
        EXPECT_EQ(same.p, identity.p) << c.name << ": one identity for every interface";
        itf->Release();
    }
}

TEST_F(ConnectionPointProxy, ASinkAdvisedFromAnotherApartmentGetsTheEventsOnItsOwnThread) {
    Client client;
    ASSERT_EQ(client.sink.Advise(source), S_OK);
    EXPECT_NE(client.sink.Cookie(), 0u);

    // Fired during a call from this thread: served while this thread waits for the call.
    LONG value = 0;
    ASSERT_EQ(source->Add(2, &value), S_OK);
    EXPECT_EQ(value, 2);
    ASSERT_EQ(client.values, std::vector<LONG>{2});
    EXPECT_EQ(client.threads, std::vector<DWORD>{GetCurrentThreadId()});
    EXPECT_EQ(client.argumentThread, main.threadId);

    // Fired by the main apartment on its own: served from this thread's message loop.
    main.fire = true;
    ASSERT_TRUE(ServeUntil([&] { return client.values.size() == 2; }));
    EXPECT_EQ(client.values[1], 2);
    EXPECT_EQ(client.threads[1], GetCurrentThreadId());
    ASSERT_TRUE(ServeUntil([&] { return main.fired.load() != E_PENDING; }));
    EXPECT_EQ(main.fired.load(), S_OK);

    // Unadvised, the sink hears nothing more.
    ASSERT_EQ(client.sink.Unadvise(source), S_OK);
    ASSERT_EQ(source->Add(1, &value), S_OK);
    EXPECT_EQ(client.values.size(), 2u);
}

TEST_F(ConnectionPointProxy, ThePointCrossesWithItsInterfaceAndContainer) {
    CComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
    CComPtr<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(IID_IDispatch, &point), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point.p, nullptr);
    ASSERT_EQ(container->FindConnectionPoint(DIID_SourceEvents, &point), S_OK);
    IID iid{};
    ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, DIID_SourceEvents);
    CComPtr<IConnectionPointContainer> back;
    ASSERT_EQ(point->GetConnectionPointContainer(&back), S_OK);
    CComPtr<IUnknown> a, b;
    back->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    source->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    EXPECT_EQ(a.p, b.p);

    // A sink that does not answer the point's interface is refused; a bad cookie too.
    Client client;
    CDispEventSink<Client> wrong{&client, IID_ITestObject, Client::kEvents};
    DWORD cookie = 7;
    EXPECT_EQ(point->Advise(static_cast<IDispatch*>(&wrong), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(point->Unadvise(12345), CONNECT_E_NOCONNECTION);
    CComPtr<IEnumConnections> connections;
    EXPECT_EQ(point->EnumConnections(&connections), E_NOTIMPL);
}

TEST_F(ConnectionPointProxy, AdvisingFailsCleanlyOnceTheMainApartmentHasEnded) {
    CComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
    main.End();
    Client client;
    EXPECT_EQ(client.sink.Advise(source), RPC_E_DISCONNECTED);
    EXPECT_EQ(client.sink.Cookie(), 0u);
}
