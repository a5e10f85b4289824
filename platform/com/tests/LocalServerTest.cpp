// Activation of a class served by another process: the test program LocalServerProgram,
// registered with LocalServer32 in the test's private registry.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <latch>
#include <string>
#include <thread>

#include "platform/com/Apartment.h"
#include "platform/com/ClassRegistration.h"
#include "platform/kernel/Places.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/DispEventSink.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/LocalServer.h"
#include "platform/com/RemoteObjects.h"
#include "platform/com/RemoteProxyManager.h"
#include "platform/com/WireReader.h"
#include "platform/com/WireWriter.h"
#include "platform/com/SafeArray.h"
#include "platform/com/tests/LocalServerInterface.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/kernel/Text.h"
#include "platform/user/CrossProcess.h"
#include "testing/ForkedChild.h"

namespace {

// The command line is stored as given, so each caller decides on quoting and arguments. A test may
// call this again after SetUp: the new command line is then the one that the next activation has
// to work with.
HRESULT Register(const std::wstring& localServer) {
    platform::ClassRegistration registration;
    registration.clsid = CLSID_LocalTest;
    registration.description = L"Local test class";
    registration.localServer = localServer;
    return platform::RegisterClassKey(registration);
}

// The quotes keep a path with spaces together as one program name: /a b/server becomes "/a
// b/server" with the quotes as part of the value. Quotes inside the path itself are not escaped.
std::wstring Quoted(const char* path) { return L"\"" + platform::Utf8ToWide(path) + L"\""; }

// Only CLSCTX_LOCAL_SERVER is asked for, so an in-process implementation can never satisfy the
// request. Tests that reuse a pointer release it first, because the new reference is written
// straight into it.
HRESULT Create(CComPtr<ILocalTest>& object) {
    return CoCreateInstance(CLSID_LocalTest, nullptr, CLSCTX_LOCAL_SERVER, IID_ILocalTest,
                            reinterpret_cast<void**>(&object));
}

// The question is answered inside the serving process, so the result tells which server an object
// lives in. A failed call is recorded without ending the test, since the fatal ASSERT macros
// cannot be used in a function that returns a value; pid then stays 0 unless the call wrote to it.
LONG ServerPid(ILocalTest* object) {
    LONG pid = 0;
    EXPECT_EQ(object->ProcessId(&pid), S_OK);
    return pid;
}

// Waits for the state, not for a time: the process has ended (a generous bound keeps a
// broken build from hanging the suite).
bool Ended(LONG pid) {
    // At most 2000 rounds of 10 ms, so about 20 seconds before the wait is given up and false is
    // returned.
    for (int i = 0; i < 2000; ++i) {
        if (platform::LiveProcessDir(static_cast<pid_t>(pid)).empty()) return true;
        usleep(10000);
    }
    return false;
}

// Gives each test an apartment on the main thread and a fresh registration of the class. Objects
// held in local variables of a test body are destroyed when the body returns, before TearDown, so
// their proxies are released while the apartment still exists.
class LocalServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(Register(Quoted(LOCAL_SERVER_PATH)), S_OK);
    }
    void TearDown() override { CoUninitialize(); }
};

// Records the events it receives as one string. The dispatch sink forwards to this object through
// the pointer it gets at construction, so an EventSink must stay in place while it is advised. The
// string is declared before the sink and is therefore built first and destroyed last.
class EventSink {
public:
    HRESULT OnEvent(BSTR text) {
        // A null string is recorded as (null), which keeps it apart from an empty one, and each
        // event ends in a semicolon, so "a" followed by "b" gives "a;b;". Comparing the whole
        // string thus checks number, order and content together.
        received += text ? text : L"(null)";
        received += L";";
        return S_OK;
    }
    std::wstring received;
    // The table ties dispatch id 1 to OnEvent; the server has to fire its event under the same id
    // for it to arrive here.
    static constexpr DispMember<EventSink> kEvents[] = {DispMethod<&EventSink::OnEvent>(L"OnEvent", 1)};
    CDispEventSink<EventSink> sink{this, DIID_ILocalTestEvents, kEvents};
};

}  // namespace

TEST_F(LocalServer, StartsTheProgramAndCallsWithStringsAndNumbers) {
    CComPtr<ILocalTest> object;
    ASSERT_EQ(Create(object), S_OK);
    const LONG pid = ServerPid(object);
    EXPECT_NE(pid, static_cast<LONG>(getpid()));

    // Letters outside ASCII and a negative number show that neither the text encoding nor the sign
    // is lost on the way to the server and back.
    BSTR text = SysAllocString(L"grüße");
    BSTR echoed = nullptr;
    EXPECT_EQ(object->Echo(text, -42, &echoed), S_OK);
    EXPECT_STREQ(echoed, L"grüße:-42");
    SysFreeString(echoed);
    SysFreeString(text);

    // A second object comes from the live server.
    CComPtr<ILocalTest> second;
    ASSERT_EQ(Create(second), S_OK);
    EXPECT_EQ(ServerPid(second), pid);

    // IDispatch reaches the same object.
    CComPtr<IDispatch> dispatch;
    ASSERT_EQ(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    // GetIDsOfNames takes pointers to non-const strings, hence the cast; the name is only read.
    LPOLESTR name = const_cast<LPOLESTR>(L"ProcessId");
    DISPID id = 0;
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    EXPECT_EQ(id, 4);
    // Identity: both interfaces share one IUnknown.
    CComPtr<IUnknown> a;
    CComPtr<IUnknown> b;
    object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    dispatch->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    // COM identity is defined by the IUnknown pointer alone, so the raw pointers are compared. The
    // interface pointers themselves may differ for one and the same object.
    EXPECT_EQ(a.p, b.p);
}

TEST_F(LocalServer, CarriesTheVariantSubset) {
    CComPtr<ILocalTest> object;
    ASSERT_EQ(Create(object), S_OK);

    std::vector<VARIANT> cases(7);
    for (auto& value : cases) VariantInit(&value);
    cases[0].vt = VT_I2;
    cases[0].iVal = -7;
    cases[1].vt = VT_I4;
    cases[1].lVal = 0x12345678;
    cases[2].vt = VT_BOOL;
    cases[2].boolVal = VARIANT_TRUE;
    cases[3].vt = VT_BSTR;
    cases[3].bstrVal = SysAllocString(L"");
    cases[4].vt = VT_BSTR;
    cases[4].bstrVal = nullptr;
    cases[5].vt = VT_ARRAY | VT_BSTR;
    cases[5].parray = SafeArrayCreateVector(VT_BSTR, 0, 3);
    // Only elements 0 and 2 are filled. SafeArrayCreateVector zeroes its data, so element 1 stays
    // a null string and has to come back as null.
    auto* texts = static_cast<BSTR*>(cases[5].parray->pvData);
    texts[0] = SysAllocString(L"one");
    texts[2] = SysAllocString(L"three");
    cases[6].vt = VT_ARRAY | VT_UI1;
    cases[6].parray = SafeArrayCreateVector(VT_UI1, 0, 4);
    // The data begins with a zero byte, so a transfer that treated it as text would stop at once.
    // The explicit length of 4 leaves out the terminator of the literal.
    std::memcpy(cases[6].parray->pvData, "\x00\xff\x10\x20", 4);

    for (auto& value : cases) {
        SCOPED_TRACE(value.vt);
        VARIANT back;
        VariantInit(&back);
        ASSERT_EQ(object->Roundtrip(value, &back), S_OK);
        // This must be fatal: the switch below picks the union member of back by the type of
        // value, and reading it under another type could follow a meaningless pointer.
        ASSERT_EQ(back.vt, value.vt);
        switch (value.vt) {
            case VT_I2:
            // VARIANT_BOOL is a 16-bit integer in the same place of the union as iVal, so one
            // comparison serves both types; VARIANT_TRUE reads as -1.
            case VT_BOOL: EXPECT_EQ(back.iVal, value.iVal); break;
            case VT_I4: EXPECT_EQ(back.lVal, value.lVal); break;
            case VT_BSTR:
                EXPECT_EQ(back.bstrVal == nullptr, value.bstrVal == nullptr);  // null stays distinct from empty
                if (value.bstrVal) {
                    EXPECT_STREQ(back.bstrVal, value.bstrVal);
                }
                break;
            case VT_ARRAY | VT_BSTR: {
                ASSERT_EQ(back.parray->rgsabound[0].cElements, 3u);
                auto* got = static_cast<BSTR*>(back.parray->pvData);
                EXPECT_STREQ(got[0], L"one");
                EXPECT_EQ(got[1], nullptr);
                EXPECT_STREQ(got[2], L"three");
                break;
            }
            case VT_ARRAY | VT_UI1:
                ASSERT_EQ(back.parray->rgsabound[0].cElements, 4u);
                EXPECT_EQ(std::memcmp(back.parray->pvData, "\x00\xff\x10\x20", 4), 0);
                break;
        }
        // Sent and returned values own separate strings and arrays, so both are cleared.
        VariantClear(&back);
        VariantClear(&value);
    }
}

TEST_F(LocalServer, ObjectReferencesComeHomeAsThemselves) {
    CComPtr<ILocalTest> object;
    ASSERT_EQ(Create(object), S_OK);
    // The proxy's own IUnknown is fetched up front, as the reference against which the returned
    // object is compared.
    CComPtr<IUnknown> identity;
    ASSERT_EQ(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EventSink events;
    IDispatch* own = &events.sink;
    // The server's own object goes there and back; so does one of ours.
    for (IUnknown* sent : {static_cast<IUnknown*>(object.p), static_cast<IUnknown*>(own)}) {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_UNKNOWN;
        // The pointer is borrowed without AddRef, which is why value is never cleared. The result
        // does carry a reference of its own, and clearing back gives it up.
        value.punkVal = sent;
        VARIANT back;
        VariantInit(&back);
        ASSERT_EQ(object->Roundtrip(value, &back), S_OK);
        ASSERT_EQ(back.vt, VT_UNKNOWN);
        CComPtr<IUnknown> got;
        back.punkVal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&got));
        if (sent == own)
            EXPECT_EQ(got.p, static_cast<IUnknown*>(own));  // our object itself, not a proxy
        else
            EXPECT_EQ(got.p, identity.p);  // the same proxy identity
        VariantClear(&back);
    }
}

TEST_F(LocalServer, AFailureBringsItsErrorInformation) {
    CComPtr<ILocalTest> object;
    ASSERT_EQ(Create(object), S_OK);
    EXPECT_EQ(object->Fail(7), E_INVALIDARG);
    CComPtr<IErrorInfo> info;
    // GetErrorInfo returns S_FALSE when the calling thread has no error object, so S_OK already
    // shows that the server's error information was set on this thread.
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    BSTR description = nullptr;
    BSTR source = nullptr;
    info->GetDescription(&description);
    info->GetSource(&source);
    EXPECT_STREQ(description, L"failed 7");
    EXPECT_STREQ(source, L"LocalTest");
    SysFreeString(description);
    SysFreeString(source);

    // An unknown member comes back as the server's HRESULT.
    CComPtr<IDispatch> dispatch;
    ASSERT_EQ(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(dispatch->Invoke(99, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
}

TEST_F(LocalServer, EventsArriveWhileTheCallWaits) {
    CComPtr<ILocalTest> object;
    ASSERT_EQ(Create(object), S_OK);
    EventSink events;
    ASSERT_EQ(events.sink.Advise(object), S_OK);
    BSTR text = SysAllocString(L"ping");
    LONG sinks = 0;
    // The server calls OnEvent back in this process while this thread is still waiting for Fire to
    // return.
    EXPECT_EQ(object->Fire(text, &sinks), S_OK);
    EXPECT_EQ(sinks, 1);
    EXPECT_EQ(events.received, L"ping;");  // delivered before Fire returned
    EXPECT_EQ(events.sink.Unadvise(object), S_OK);
    EXPECT_EQ(object->Fire(text, &sinks), S_OK);
    EXPECT_EQ(sinks, 0);
    EXPECT_EQ(events.received, L"ping;");
    SysFreeString(text);
}

TEST_F(LocalServer, ServerEndsWithItsLastObjectAndIsStartedAgain) {
    CComPtr<ILocalTest> object;
    ASSERT_EQ(Create(object), S_OK);
    const LONG first = ServerPid(object);
    // This was the only object the test held, so giving it up leaves the server nothing to serve.
    // The program ends in its own time, hence the wait that follows.
    object.Release();
    ASSERT_TRUE(Ended(first));
    // Nothing of the activation stays in the runtime folder: no entry, no lock, no folder.
    EXPECT_FALSE(std::filesystem::exists(platform::RuntimeDir() / "classes"));
    ASSERT_EQ(Create(object), S_OK);
    const LONG second = ServerPid(object);
    EXPECT_NE(second, first);
}

TEST_F(LocalServer, ClientsThatStartAtOnceShareOneServer) {
    // The zeros mark clients that got no server, because a failed Create leaves its entry
    // untouched.
    LONG pids[4] = {};
    std::latch done(4);  // every client holds its object until all have asked
    std::vector<std::thread> clients;
    for (LONG& pid : pids)
        clients.emplace_back([&pid, &done] {
            CoInitialize(nullptr);
            {
                // The inner block ends before CoUninitialize, so the proxy is released while this
                // thread's apartment still exists.
                CComPtr<ILocalTest> object;
                if (SUCCEEDED(Create(object))) object->ProcessId(&pid);
                // A client arrives here even when its Create failed; otherwise the others would
                // wait forever. Without the latch an early client could release the last object
                // and let the server end, and a later client would rightly get a new one.
                done.arrive_and_wait();
            }
            CoUninitialize();
        });
    for (auto& client : clients) client.join();
    // Needed besides the comparison below: if all four clients failed, four zeros would be equal
    // too.
    EXPECT_GT(pids[0], 0);
    for (LONG pid : pids) EXPECT_EQ(pid, pids[0]);
}

TEST_F(LocalServer, AClassForOneUseStartsAServerPerClient) {
    // The variable has to be in the environment before the first Create starts a program, and it
    // stays until the second is done. Both objects are held while the ids are compared, so two
    // servers must be alive at once.
    setenv(kLocalServerModeVariable, "single", 1);
    CComPtr<ILocalTest> first;
    CComPtr<ILocalTest> second;
    ASSERT_EQ(Create(first), S_OK);
    ASSERT_EQ(Create(second), S_OK);
    unsetenv(kLocalServerModeVariable);
    EXPECT_NE(ServerPid(first), ServerPid(second));
}

TEST_F(LocalServer, AServerThatDiesFailsTheCallAndTheNextOne) {
    CComPtr<ILocalTest> object;
    ASSERT_EQ(Create(object), S_OK);
    // The server ends in the middle of this call, which gives a different error from the next
    // call, where there is no longer a server to reach.
    EXPECT_EQ(object->Crash(), RPC_E_SERVER_DIED);
    BSTR echoed = nullptr;
    EXPECT_EQ(object->Echo(nullptr, 1, &echoed), RPC_S_SERVER_UNAVAILABLE);
    EXPECT_EQ(echoed, nullptr);
    object.Release();  // giving back references to a dead server does not hang either
}

TEST_F(LocalServer, ASinkWhoseSourceDiedIsFreeToConnectToTheNextServer) {
    CComPtr<ILocalTest> object;
    ASSERT_EQ(Create(object), S_OK);
    EventSink events;
    ASSERT_EQ(events.sink.Advise(object), S_OK);
    EXPECT_EQ(object->Crash(), RPC_E_SERVER_DIED);
    // The failure is reported, and the connection is gone with the server.
    EXPECT_EQ(events.sink.Unadvise(object), RPC_S_SERVER_UNAVAILABLE);
    // S_FALSE says that there was nothing left to disconnect: the failed Unadvise before it had
    // already cleared the sink's connection.
    EXPECT_EQ(events.sink.Unadvise(object), S_FALSE);
    object.Release();

    ASSERT_EQ(Create(object), S_OK);
    ASSERT_EQ(events.sink.Advise(object), S_OK);
    BSTR text = SysAllocString(L"again");
    LONG sinks = 0;
    EXPECT_EQ(object->Fire(text, &sinks), S_OK);
    SysFreeString(text);
    EXPECT_EQ(sinks, 1);
    EXPECT_EQ(events.received, L"again;");
    EXPECT_EQ(events.sink.Unadvise(object), S_OK);
}

TEST_F(LocalServer, ARevokedClassAnswersStoppingAndANewServerIsStarted) {
    CComPtr<ILocalTest> object;
    ASSERT_EQ(Create(object), S_OK);
    // The factory is fetched before the revocation, so that the late request goes to the old
    // server rather than through a new activation.
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_LocalTest, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    const LONG first = ServerPid(object);
    ASSERT_EQ(object->Revoke(), S_OK);
    CComPtr<ILocalTest> late;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_ILocalTest, reinterpret_cast<void**>(&late)),
              CO_E_SERVER_STOPPING);
    CComPtr<ILocalTest> fresh;
    ASSERT_EQ(Create(fresh), S_OK);
    // The first object is still held and its server still runs, so a differing id means a second
    // process and not a restart of the first.
    EXPECT_NE(ServerPid(fresh), first);
}

TEST_F(LocalServer, AClientThatDiesHasItsReferencesAndLocksReleased) {
    // The return codes 1 to 4 tell which step failed in the child. On success it reports the
    // server's id and then sleeps, still holding an object, a factory and a server lock.
    testing_support::ForkedChild client([](int, int out) {
        if (FAILED(CoInitialize(nullptr))) return 1;
        CComPtr<IClassFactory> factory;
        if (FAILED(CoGetClassObject(CLSID_LocalTest, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory,
                                    reinterpret_cast<void**>(&factory))))
            return 2;
        CComPtr<ILocalTest> object;
        if (FAILED(factory->CreateInstance(nullptr, IID_ILocalTest, reinterpret_cast<void**>(&object)))) return 3;
        if (FAILED(factory->LockServer(TRUE))) return 4;
        LONG pid = 0;
        object->ProcessId(&pid);
        testing_support::ForkedChild::WriteValue(out, static_cast<uint64_t>(pid));
        pause();
        return 0;
    });
    const auto pid = static_cast<LONG>(client.Read());
    ASSERT_GT(pid, 0);
    ASSERT_LT(pid, 0x7fffffff);
    // Shows that the server is running while the client lives; without this, Ended below would
    // also pass for a server that had gone earlier.
    EXPECT_FALSE(platform::LiveProcessDir(static_cast<pid_t>(pid)).empty());
    // The child is stopped inside pause, so no destructor, no LockServer(FALSE) and no
    // CoUninitialize runs. The server has to notice the loss by itself and drop both the
    // references and the lock before it can end.
    client.Kill();
    client.Join();
    EXPECT_TRUE(Ended(pid));
}

TEST_F(LocalServer, AProgramThatCannotServeFailsTheActivation) {
    const std::wstring cases[] = {
        L"\"/bin/false\"",              // ends before it registers
        L"false",                        // not an absolute path
        L"\"/nonexistent/server\"",      // no such program
        Quoted(LOCAL_SERVER_PATH) + L" -x",  // arguments are not taken from the registry
    };
    for (const auto& server : cases) {
        SCOPED_TRACE(platform::WideToUtf8(server));
        ASSERT_EQ(Register(server), S_OK);
        CComPtr<ILocalTest> object;
        EXPECT_EQ(Create(object), CO_E_SERVER_EXEC_FAILURE);
    }
}

TEST_F(LocalServer, AProgramThatNeverRegistersTimesOut) {
    setenv(kLocalServerModeVariable, "silent", 1);
    platform::SetLocalServerStartTimeout(200);
    CComPtr<ILocalTest> object;
    EXPECT_EQ(Create(object), CO_E_SERVER_EXEC_FAILURE);
    unsetenv(kLocalServerModeVariable);
}

TEST_F(LocalServer, APeerOfAnotherUserIsRefused) {
    // Tests run as one user: the server's credentials are made to name another. Peers are
    // checked when a connection is made, so this is the first connection to the server.
    platform::SetPeerCredentialsSource([](int fd, ucred& peer) {
        socklen_t length = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
        // Only the user id is altered, for example 1000 to 1001; the rest stays as the kernel
        // reported it.
        peer.uid += 1;
        return true;
    });
    CComPtr<ILocalTest> object;
    EXPECT_EQ(Create(object), E_ACCESSDENIED);
    // Null puts the normal source of credentials back, which the second Create relies on.
    platform::SetPeerCredentialsSource(nullptr);
    ASSERT_EQ(Create(object), S_OK);  // the server that was started serves us now
    EXPECT_GT(ServerPid(object), 0);
}

TEST_F(LocalServer, DisconnectedObjectsRefuseCalls) {
    // This process serves the sink to the server: once cut off, the server's calls to it fail.
    CComPtr<ILocalTest> object;
    ASSERT_EQ(Create(object), S_OK);
    EventSink events;
    ASSERT_EQ(events.sink.Advise(object), S_OK);
    // The cast names one interface of the sink; disconnecting applies to the whole object behind
    // it.
    ASSERT_EQ(CoDisconnectObject(static_cast<IDispatch*>(&events.sink), 0), S_OK);
    BSTR text = SysAllocString(L"lost");
    LONG sinks = 0;
    EXPECT_EQ(object->Fire(text, &sinks), S_OK);  // the server ignores the failed sink
    EXPECT_EQ(events.received, L"");
    SysFreeString(text);
}

TEST_F(LocalServer, AProcessReachesOnlyObjectsItHolds) {
    CComPtr<ILocalTest> object;
    ASSERT_EQ(Create(object), S_OK);
    DWORD pid = 0;
    uint64_t oid = 0;
    // Yields the process that serves the object and the object's number there, which is all a
    // stranger needs to address it in a request.
    ASSERT_TRUE(platform::AsRemoteProxy(object, pid, oid));
    // Another process of the user that was never given the object asks for it by number.
    testing_support::ForkedChild stranger([pid, oid](int, int out) {
        // The thread captures by reference and is joined at once, so everything it uses outlives
        // it.
        std::thread([&] {
            // Builds a raw request without any proxy: magic, operation and object number come
            // first. A call then adds the interface, the method and the wanted interface id, while
            // the other operations add a single number.
            auto ask = [&](uint32_t op, bool call) {
                platform::WireWriter request;
                request.U32(platform::kRemoteMagic);
                request.U32(op);
                request.U64(oid);
                if (call) {
                    request.Guid(IID_IUnknown);
                    request.U32(platform::kQueryInterface);
                    request.Guid(IID_IDispatch);
                } else {
                    request.U32(1000);
                }
                std::vector<BYTE> reply;
                // A failed exchange becomes E_FAIL, which neither expectation below accepts, so a
                // transport error cannot pass for a refusal.
                if (platform::ExchangeBytes(pid, request.Bytes(), reply, INFINITE) != ERROR_SUCCESS) return E_FAIL;
                platform::WireReader answer(reply);
                return static_cast<HRESULT>(answer.I32());
            };
            // An HRESULT is signed, so it goes through uint32_t before it is widened to 64 bits:
            // 0x80070005 stays as it is and is not sign-extended. The reader undoes the casts in
            // reverse.
            testing_support::ForkedChild::WriteValue(out, static_cast<uint32_t>(ask(platform::kOpCall, true)));
            testing_support::ForkedChild::WriteValue(out, static_cast<uint32_t>(ask(platform::kOpAddRef, false)));
            ask(platform::kOpRelease, false);  // releases nothing: it holds nothing
        }).join();
        return 0;
    });
    // The values are read in the order in which the child wrote them: first the answer to the
    // call, then the one to AddRef.
    EXPECT_EQ(static_cast<HRESULT>(static_cast<uint32_t>(stranger.Read())), E_ACCESSDENIED);
    EXPECT_EQ(static_cast<HRESULT>(static_cast<uint32_t>(stranger.Read())), RPC_E_DISCONNECTED);
    EXPECT_EQ(stranger.Join(), 0);
    // The child has been joined, so its release request was already answered. Had that release
    // counted, this call would no longer reach the object.
    EXPECT_GT(ServerPid(object), 0);  // our reference still stands
}
