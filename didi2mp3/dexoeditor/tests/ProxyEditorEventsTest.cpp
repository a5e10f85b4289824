// The editor's event proxy with in-process sinks: each event's dispid and arguments (null
// paths stay null, the error code a short), connection order, the last sink's result, and
// copies that outlive the caller's strings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "didi2mp3/dexoeditor/ProxyEditorEvents.h"
#include "platform/com/ComBSTR.h"
#include "platform/com/DispEventSink.h"
#include "platform/com/IConnectionPointContainerImpl.h"

namespace {

// The ProxyEditor object's part that matters here: a container with the proxy.
class Source final : public IConnectionPointContainerImpl {
public:
    // Lets a sink that is given only the container find the proxy; the sinks' Advise in the first
    // test is handed the Source, not its events member.
    Source() { RegisterConnectionPoint(&events); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (riid != IID_IUnknown && riid != IID_IConnectionPointContainer) return E_NOINTERFACE;
        *object = static_cast<IConnectionPointContainer*>(this);
        AddRef();
        return S_OK;
    }
    // Release never deletes, because a Source lives on the test's stack. The count starts at 1 for
    // that owner and serves only to show whether references taken were given back.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }

    ULONG refs = 1;
    CProxy_IProxyEditorEvents events{this};
};

// A null BSTR becomes a visible marker, so the log tells it from an empty string. The length comes
// from the BSTR itself, not from a terminator.
std::wstring Text(BSTR b) { return b != nullptr ? std::wstring(b, SysStringLen(b)) : L"<null>"; }

// A client like the library dialog: typed handlers by dispid.
class Client {
public:
    // Clients share the caller's log by reference, so the order of its entries is the order in
    // which the sinks were called.
    Client(std::vector<std::wstring>& log, std::wstring name) : m_log(log), m_name(std::move(name)) {}

    HRESULT OnEditStarted(BSTR file) {
        m_log.push_back(m_name + L" started " + Text(file));
        return result;
    }
    HRESULT OnEditFinished(BSTR file, BSTR xml, SHORT error) {
        m_log.push_back(m_name + L" finished " + Text(file) + L" " + Text(xml) + L" " + std::to_wstring(error));
        return result;
    }
    HRESULT OnEditSaved(BSTR file, BSTR xml) {
        m_log.push_back(m_name + L" saved " + Text(file) + L" " + Text(xml));
        return result;
    }

    // Ties each dispid to a typed handler; the sink below uses this table to turn an Invoke into a
    // call with a BSTR or SHORT argument.
    static constexpr DispMember<Client> kEvents[] = {
        DispMethod<&Client::OnEditStarted>(L"OnEditStarted", DISPID_ONEDITSTARTED),
        DispMethod<&Client::OnEditFinished>(L"OnEditFinished", DISPID_ONEDITFINISHED),
        DispMethod<&Client::OnEditSaved>(L"OnEditSaved", DISPID_ONEDITSAVED),
    };
    // Holds this Client's address, so a Client must stay where it was built while it is advised.
    CDispEventSink<Client> sink{this, DIID__IProxyEditorEvents, kEvents};
    // What each handler returns; a test changes it between events to see which sink's result the
    // proxy passes on.
    HRESULT result = S_OK;

private:
    std::vector<std::wstring>& m_log;
    std::wstring m_name;
};

TEST(ProxyEditorEvents, EveryEventReachesEverySinkInOrderWithItsArguments) {
    Source source;
    std::vector<std::wstring> log;
    Client first(log, L"a");
    Client second(log, L"b");
    ASSERT_EQ(first.sink.Advise(&source), S_OK);
    ASSERT_EQ(second.sink.Advise(&source), S_OK);

    CComBSTR path(L"/music/a-b.mp3");
    CComBSTR xml(L"<DidiResource/>");
    EXPECT_EQ(source.events.Fire_OnEditStarted(path), S_OK);
    EXPECT_EQ(source.events.Fire_OnEditSaved(path, xml), S_OK);
    second.result = E_FAIL;
    EXPECT_EQ(source.events.Fire_OnEditFinished(path, xml, 0), E_FAIL);  // the last sink's result
    // The reverse case: the first sink fails and the last succeeds, so the failure is not kept and
    // S_OK comes back.
    first.result = E_FAIL;
    second.result = S_OK;
    EXPECT_EQ(source.events.Fire_OnEditFinished(nullptr, nullptr, -3), S_OK);
    EXPECT_EQ(log, (std::vector<std::wstring>{
                       L"a started /music/a-b.mp3", L"b started /music/a-b.mp3",
                       L"a saved /music/a-b.mp3 <DidiResource/>", L"b saved /music/a-b.mp3 <DidiResource/>",
                       L"a finished /music/a-b.mp3 <DidiResource/> 0", L"b finished /music/a-b.mp3 <DidiResource/> 0",
                       L"a finished <null> <null> -3", L"b finished <null> <null> -3"}));
    first.sink.Unadvise(&source);
    second.sink.Unadvise(&source);
    EXPECT_EQ(source.events.Fire_OnEditStarted(path), S_OK);  // nobody listens
    // Back at the starting count: whatever Advise took on the source, Unadvise released.
    EXPECT_EQ(source.refs, 1u);
}

// A raw sink that checks the wire form: DISPATCH_METHOD, IID_NULL, the user's locale, and the
// arguments reversed (the last declared first) as VT_BSTR and VT_I2.
class RawSink final : public IDispatch {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != DIID__IProxyEditorEvents) return E_NOINTERFACE;
        *object = static_cast<IDispatch*>(this);
        return S_OK;
    }
    // Fixed numbers, not a count: the sink lives as long as the test's scope, whatever references
    // the connection point holds.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return platform::NoTypeInfoCount(count); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return platform::NoTypeInfo(info); }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT*,
                                     EXCEPINFO*, UINT*) override {
        dispid = id;
        nullIid = iid == IID_NULL;
        this->locale = locale;
        this->flags = flags;
        // Without this the types of an earlier event would stay in front of those of the next one.
        types.clear();
        for (UINT i = 0; i < params->cArgs; ++i) types.push_back(V_VT(&params->rgvarg[i]));
        // Only OnEditFinished has three arguments. They arrive reversed, so index 0 is the error,
        // 1 the xml and 2 the file; the strings are copied, since the caller's may be gone when
        // the test looks. Events with fewer arguments leave these three fields as they were.
        if (params->cArgs == 3) {
            error = V_I2(&params->rgvarg[0]);
            xml = Text(V_BSTR(&params->rgvarg[1]));
            file = Text(V_BSTR(&params->rgvarg[2]));
        }
        return S_OK;
    }

    DISPID dispid = 0;
    bool nullIid = false;
    LCID locale = 0;
    WORD flags = 0;
    std::vector<VARTYPE> types;
    short error = 0;
    std::wstring xml;
    std::wstring file;
};

TEST(ProxyEditorEvents, TheSinkSeesTheDispatchCallOfTheEvent) {
    Source source;
    RawSink sink;
    DWORD cookie = 0;
    // Advises on the connection point directly, without the container, so the test keeps the
    // cookie that Unadvise needs at the end.
    ASSERT_EQ(source.events.Advise(&sink, &cookie), S_OK);
    {
        // Both strings are freed at the end of this block, before the checks, which therefore read
        // the sink's own copies.
        CComBSTR path(L"song.mp3");
        CComBSTR xml(L"<x/>");
        source.events.Fire_OnEditFinished(path, xml, 7);
    }
    EXPECT_EQ(sink.dispid, DISPID_ONEDITFINISHED);
    EXPECT_TRUE(sink.nullIid);
    EXPECT_EQ(sink.locale, static_cast<LCID>(0x400));
    EXPECT_EQ(sink.flags, DISPATCH_METHOD);
    // Declared as file, xml, error; seen here from the last to the first.
    EXPECT_EQ(sink.types, (std::vector<VARTYPE>{VT_I2, VT_BSTR, VT_BSTR}));
    EXPECT_EQ(sink.file, L"song.mp3");
    EXPECT_EQ(sink.xml, L"<x/>");
    EXPECT_EQ(sink.error, 7);
    // One null argument still travels as a VT_BSTR, not as an empty variant.
    source.events.Fire_OnEditStarted(nullptr);
    EXPECT_EQ(sink.dispid, DISPID_ONEDITSTARTED);
    EXPECT_EQ(sink.types, (std::vector<VARTYPE>{VT_BSTR}));
    source.events.Unadvise(cookie);
}

}  // namespace
