/*
 * Tests how events travel from a connection point to the sinks advised on it. Source passes an
 * event id and arguments to FireDispatch, the point calls its sinks in turn, and CDispEventSink
 * finds the id in kEvents and calls the Listener method with typed parameters, which writes to a
 * log. The tests change the set of sinks between events, during an event and while another thread
 * fires. Source and the listeners live on the stack, so every sink is unadvised before they go.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/ComVariant.h"
#include "platform/com/DispEventSink.h"
#include "platform/com/IConnectionPointContainerImpl.h"

namespace {

constexpr IID DIID_Events = {0x0B1E4F2A, 0x7C3D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};
constexpr IID DIID_Other = {0x0B1E4F2B, 0x7C3D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};

// An event source like the editor's ProxyEditor: one connection point for its dispinterface.
class Source final : public IConnectionPointContainerImpl {
public:
    Source() { RegisterConnectionPoint(&events); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (riid != IID_IUnknown && riid != IID_IConnectionPointContainer) return E_NOINTERFACE;
        *object = static_cast<IConnectionPointContainer*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Only counts and never deletes, because the source lives on the stack. The count starts at
    // one for its owner, so any value above one at the end of a test means that a reference was
    // left behind.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }

    HRESULT FireEditFinished(const wchar_t* file, const wchar_t* xml, SHORT error) {
        // The arguments stand in the order of the parameters of OnEditFinished, and 2 is the id
        // under which kEvents lists that handler.
        const CComVariant args[] = {CComVariant(file), CComVariant(xml), CComVariant(error)};
        return events.FireDispatch(2, args, 3);
    }
    // Id 1 has no entry in kEvents, so a Listener accepts this event without running any of its
    // methods.
    HRESULT FireStarted() { return events.FireDispatch(1); }

    std::atomic<ULONG> refs{1};
    CConnectionPointImpl events{this, DIID_Events};
};

// A sink like the library dialog's: handlers with typed parameters.
class Listener {
public:
    explicit Listener(std::vector<std::wstring>& log, std::wstring name) : m_log(log), m_name(std::move(name)) {}

    HRESULT OnEditFinished(BSTR file, BSTR xml, SHORT error) {
        // The marker keeps a null string apart from an empty one in the log.
        m_log.push_back(m_name + L":" + (file ? file : L"<null>") + L"," + (xml ? xml : L"<null>") + L"," +
                        std::to_wstring(error));
        // Runs after the entry is written, so whatever the callback does to the other sinks shows
        // up behind this line of the log.
        if (onEvent) onEvent();
        return m_result;
    }
    HRESULT OnEditSaved(BSTR, BSTR) { return S_OK; }

    static constexpr DispMember<Listener> kEvents[] = {
        DispMethod<&Listener::OnEditFinished>(L"OnEditFinished", 2),
        DispMethod<&Listener::OnEditSaved>(L"OnEditSaved", 3),
    };
    // Holds the address of this Listener, which therefore has to stay where it is and outlive the
    // connection.
    CDispEventSink<Listener> sink{this, DIID_Events, kEvents};
    std::function<void()> onEvent;
    HRESULT m_result = S_OK;

private:
    std::vector<std::wstring>& m_log;
    std::wstring m_name;
};

// A sink that leaves during the event it gets and, when its last reference goes, asks the
// point once more, as a sink that unadvises on its way out does.
class LeavingSink final : public ComObject<ComInterface<IDispatch, IID_IDispatch, DIID_Events>> {
public:
    LeavingSink(IConnectionPoint* point, HRESULT& lastWord) : m_point(point), m_lastWord(lastWord) {}

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        // Drops the point's reference to this object while its own method is still running, so the
        // caller must hold another reference until the call returns.
        return m_point->Unadvise(cookie);
    }

    DWORD cookie = 0;

private:
    // The cookie is already used up when the sink has left during its event, so this second call
    // must be able to enter the point and be told that there is no such connection.
    ~LeavingSink() override { m_lastWord = m_point->Unadvise(cookie); }

    IConnectionPoint* m_point;
    // Refers to a variable of the test, because the result arises in the destructor, when the
    // object itself can no longer be asked.
    HRESULT& m_lastWord;
};

}  // namespace

TEST(ConnectionPoint, SinkWhoseLastReferenceGoesAfterItsEventMayCallThePoint) {
    Source source;
    HRESULT lastWord = S_OK;
    {
        const CComPtr<LeavingSink> sink = MakeComObject<LeavingSink>(&source.events, lastWord);
        ASSERT_TRUE(sink);
        // After this scope the connection holds the only reference to the sink. The cookie is
        // written into the object itself, since Invoke needs it to leave.
        ASSERT_EQ(source.events.Advise(static_cast<IDispatch*>(sink), &sink->cookie), S_OK);
    }
    // The event walk holds the last reference once the sink has left; it lets go of it
    // outside the point's lock.
    EXPECT_EQ(source.FireStarted(), S_OK);
    // Shows two things: the sink was destroyed before FireStarted returned, and the Unadvise made
    // during the event had already removed the connection.
    EXPECT_EQ(lastWord, CONNECT_E_NOCONNECTION);
}

TEST(ConnectionPoint, SinksAreCalledInConnectionOrderWithTypedArguments) {
    Source source;
    std::vector<std::wstring> log;
    Listener a(log, L"a"), b(log, L"b"), c(log, L"c");
    // The order b, a, c differs from the order of declaration, so the log shows that the order of
    // the Advise calls decides.
    ASSERT_EQ(b.sink.Advise(&source), S_OK);
    ASSERT_EQ(a.sink.Advise(&source), S_OK);
    ASSERT_EQ(c.sink.Advise(&source), S_OK);
    EXPECT_NE(a.sink.Cookie(), b.sink.Cookie());
    // A sink object keeps one cookie, so a second Advise is refused while the first connection
    // stands; otherwise that connection could no longer be ended.
    EXPECT_EQ(a.sink.Advise(&source), E_UNEXPECTED);

    c.m_result = E_FAIL;
    EXPECT_EQ(source.FireEditFinished(L"song.mp3", nullptr, 0), E_FAIL);  // the last sink's result
    EXPECT_EQ(log, (std::vector<std::wstring>{L"b:song.mp3,<null>,0", L"a:song.mp3,<null>,0",
                                              L"c:song.mp3,<null>,0"}));
    // An event without a handler is accepted by every sink.
    EXPECT_EQ(source.FireStarted(), S_OK);

    log.clear();
    ASSERT_EQ(a.sink.Unadvise(&source), S_OK);
    EXPECT_EQ(a.sink.Unadvise(&source), S_FALSE);
    // Now the failing sink comes first and the last one succeeds. The result is S_OK and c is
    // still called, so an earlier failure neither stops the walk nor shows in the result.
    b.m_result = E_FAIL;
    c.m_result = S_OK;
    EXPECT_EQ(source.FireEditFinished(L"f", L"<x/>", 3), S_OK);
    EXPECT_EQ(log, (std::vector<std::wstring>{L"b:f,<x/>,3", L"c:f,<x/>,3"}));
    b.sink.Unadvise(&source);
    c.sink.Unadvise(&source);
    EXPECT_EQ(source.FireStarted(), S_OK);  // no sinks
    EXPECT_EQ(source.refs, 1u);             // nothing left referenced
}

TEST(ConnectionPoint, SinkThatLeavesDuringAnEventIsNotCalledAfterwards) {
    Source source;
    std::vector<std::wstring> log;
    Listener a(log, L"a"), b(log, L"b"), late(log, L"late");
    ASSERT_EQ(a.sink.Advise(&source), S_OK);
    ASSERT_EQ(b.sink.Advise(&source), S_OK);
    // Changes the set while the point is walking it: b, which would be next, leaves, and late
    // joins at the end.
    a.onEvent = [&] {
        b.sink.Unadvise(&source);
        late.sink.Advise(&source);
    };
    source.FireEditFinished(L"x", L"", 1);
    // Late is called within the same event and b no longer is, so the walk follows the current set
    // of sinks and not a copy taken when the event began.
    EXPECT_EQ(log, (std::vector<std::wstring>{L"a:x,,1", L"late:x,,1"}));
    a.onEvent = nullptr;
    log.clear();
    source.FireEditFinished(L"y", L"", 2);
    EXPECT_EQ(log, (std::vector<std::wstring>{L"a:y,,2", L"late:y,,2"}));
    a.sink.Unadvise(&source);
    late.sink.Unadvise(&source);
}

TEST(ConnectionPoint, ContainerAndCookies) {
    Source source;
    CComPtr<IConnectionPoint> point;
    EXPECT_EQ(source.FindConnectionPoint(DIID_Other, &point), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(source.FindConnectionPoint(DIID_Events, &point), S_OK);
    IID iid{};
    ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, DIID_Events);

    std::vector<std::wstring> log;
    Listener wrong(log, L"w");
    // This sink answers to DIID_Other while the point asks for DIID_Events, so Advise has to
    // refuse it and reset the cookie from 5 to 0.
    CDispEventSink<Listener> otherSink{&wrong, DIID_Other, Listener::kEvents};
    DWORD cookie = 5;
    EXPECT_EQ(point->Advise(static_cast<IDispatch*>(&otherSink), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
    // Zero is what a refused Advise leaves in the cookie, so it must not name a connection.
    EXPECT_EQ(point->Unadvise(0), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Unadvise(12345), CONNECT_E_NOCONNECTION);

    Listener a(log, L"a"), b(log, L"b");
    ASSERT_EQ(a.sink.Advise(&source), S_OK);
    ASSERT_EQ(b.sink.Advise(&source), S_OK);
    CComPtr<IEnumConnections> connections;
    ASSERT_EQ(point->EnumConnections(&connections), S_OK);
    CONNECTDATA data[3]{};
    ULONG fetched = 0;
    // Three entries are asked for and two exist, so Next returns S_FALSE and reports 2 in fetched;
    // the third entry must not be used.
    EXPECT_EQ(connections->Next(3, data, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(data[0].dwCookie, a.sink.Cookie());
    EXPECT_EQ(data[1].dwCookie, b.sink.Cookie());
    // Each returned pUnk carries a reference that belongs to the caller. Without these releases
    // the sinks would stay counted after they are unadvised.
    for (ULONG i = 0; i < fetched; ++i) data[i].pUnk->Release();
    connections.Release();
    // A cookie is never given twice, also after its connection is gone.
    const DWORD old = a.sink.Cookie();
    a.sink.Unadvise(&source);
    EXPECT_EQ(point->Unadvise(old), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(a.sink.Advise(&source), S_OK);
    EXPECT_NE(a.sink.Cookie(), old);
    a.sink.Unadvise(&source);
    b.sink.Unadvise(&source);
    // Let go before the count is checked, so that no pointer held by the test itself can account
    // for a reference above one.
    point.Release();
    EXPECT_EQ(source.refs, 1u);
}

TEST(ConnectionPoint, AdviseAndUnadviseWhileAnotherThreadFires) {
    Source source;
    std::vector<std::wstring> quietLog;
    std::atomic<bool> done{false};
    std::atomic<int> calls{0};
    Listener steady(quietLog, L"s");
    steady.onEvent = [&] { ++calls; };
    ASSERT_EQ(steady.sink.Advise(&source), S_OK);
    // The sinks are not counted: they outlive the firing thread.
    std::vector<std::wstring> log;
    Listener passing[2] = {Listener(log, L"p"), Listener(log, L"q")};
    std::thread firer([&] {
        while (!done) source.FireStarted();
    });
    for (int i = 0; i < 2000; ++i) {
        // Two sinks take turns, each leaving before the other joins, so over 2000 rounds the set
        // keeps growing and shrinking between one and two sinks while the other thread walks it.
        ASSERT_EQ(passing[i % 2].sink.Advise(&source), S_OK);
        ASSERT_EQ(passing[i % 2].sink.Unadvise(&source), S_OK);
    }
    done = true;
    // Once the thread has ended no event can be under way, so the listeners may be used and
    // destroyed without regard to it.
    firer.join();
    // Only the steady sink is left; it still gets every event.
    const int before = calls;
    // The other thread fired just the event without a handler, so this is the first call to reach
    // onEvent, and it raises the counter by exactly one.
    source.FireEditFinished(L"a", L"b", 0);
    EXPECT_EQ(calls, before + 1);
    steady.sink.Unadvise(&source);
    EXPECT_EQ(source.refs, 1u);
}
