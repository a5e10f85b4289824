// A local server for the activation tests: serves CLSID_LocalTest when started with
// "-Embedding" (and only then), and ends when its last object and lock are gone.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPointImpl.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/IConnectionPointContainerImpl.h"
#include "platform/com/IDispatchImpl.h"
#include "platform/com/Apartment.h"
#include "platform/com/tests/LocalServerInterface.h"
#include "platform/user/Messages.h"

namespace {

int g_locks = 0;  // objects and server locks; main thread only
// The registration of the class object; 0 means none is active, which keeps it from being revoked
// twice.
DWORD g_cookie = 0;
constexpr UINT kMaybeEnd = WM_APP + 1;

void Lock() { ++g_locks; }
// The server ends without a lock: it revokes its class first, so that a client that got
// the class object meanwhile is told CO_E_SERVER_STOPPING and starts a new server.
void Unlock() {
    // Posts instead of quitting here, because this runs inside a Release or LockServer call that
    // still has to return. The message loop looks at the count again, so an object made in the
    // meantime keeps the server running.
    if (--g_locks == 0) PostMessageW(nullptr, kMaybeEnd, 0, 0);
}

class LocalTest;
constexpr DispMember<ILocalTest> kMembers[] = {
    DispMethodRetval<&ILocalTest::Echo>(L"Echo", 1),
    DispMethod<&ILocalTest::Fail>(L"Fail", 2),
    DispMethodRetval<&ILocalTest::Fire>(L"Fire", 3),
    DispMethodRetval<&ILocalTest::ProcessId>(L"ProcessId", 4),
    DispMethod<&ILocalTest::Crash>(L"Crash", 5),
    DispMethodRetval<&ILocalTest::Roundtrip>(L"Roundtrip", 6),
    DispMethod<&ILocalTest::Revoke>(L"Revoke", 7),
};

class LocalTest final
    : public ComObject<ComInterface<IDispatchImpl<ILocalTest, kMembers>, IID_ILocalTest, IID_IDispatch>,
                       ComInterface<IConnectionPointContainerImpl, IID_IConnectionPointContainer>> {
public:
    LocalTest() {
        RegisterConnectionPoint(&m_events);
        // Each object holds one lock from here until its destructor, so the server cannot end
        // while a client still has one.
        Lock();
    }
    HRESULT STDMETHODCALLTYPE Echo(BSTR text, LONG number, BSTR* result) override {
        const std::wstring made = std::wstring(text ? text : L"") + L":" + std::to_wstring(number);
        *result = SysAllocString(made.c_str());
        return S_OK;
    }
    // The HRESULT carries no text, so the details go into the thread's error information first.
    // SetErrorInfo keeps its own reference, and both local ones are released.
    HRESULT STDMETHODCALLTYPE Fail(SHORT code) override {
        ICreateErrorInfo* info = nullptr;
        if (SUCCEEDED(CreateErrorInfo(&info))) {
            const std::wstring text = L"failed " + std::to_wstring(code);
            info->SetSource(const_cast<LPOLESTR>(L"LocalTest"));
            info->SetDescription(const_cast<LPOLESTR>(text.c_str()));
            IErrorInfo* error = nullptr;
            info->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&error));
            SetErrorInfo(0, error);
            error->Release();
            info->Release();
        }
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE Fire(BSTR text, LONG* sinks) override {
        LONG count = 0;
        size_t index = 0;
        CComPtr<IUnknown> sink;
        // Counts the sinks in a pass of its own before firing. NextSink moves index on, and the
        // sink is released each time so that the pointer is empty for the next one.
        while (m_events.NextSink(index, sink)) {
            ++count;
            sink.Release();
        }
        // Borrows the caller's string for the length of the call, so it must not be cleared here.
        VARIANT arg;
        arg.vt = VT_BSTR;
        arg.bstrVal = text;
        m_events.FireDispatch(1, &arg, 1);
        *sinks = count;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ProcessId(LONG* pid) override {
        *pid = static_cast<LONG>(getpid());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Crash() override {
        kill(getpid(), SIGKILL);
        // Keeps the call from returning a normal answer should the signal take a moment to arrive.
        pause();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Roundtrip(VARIANT value, VARIANT* result) override {
        // VariantCopy clears its destination first, so result must come in as an initialised
        // variant.
        return VariantCopy(result, &value);
    }
    HRESULT STDMETHODCALLTYPE Revoke() override {
        if (g_cookie == 0) return S_FALSE;
        const HRESULT hr = CoRevokeClassObject(g_cookie);
        // Forgotten even if revoking failed, so neither a second Revoke, which gives S_FALSE, nor
        // the end of the program tries it again.
        g_cookie = 0;
        return hr;
    }

private:
    ~LocalTest() override { Unlock(); }
    CConnectionPointImpl m_events{this, DIID_ILocalTestEvents};
};

// The factory itself takes no lock: a client that holds just the class object must call LockServer
// to keep the server running.
class Factory final : public ComObject<ComInterface<IClassFactory, IID_IClassFactory>> {
public:
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        // Holds the new object during QueryInterface. If the interface is not supported, this last
        // reference destroys the object, and its Unlock may then bring the server to its end.
        const CComPtr<LocalTest> made = MakeComObject<LocalTest>();
        if (!made) return E_OUTOFMEMORY;
        return made->QueryInterface(riid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock)
            Lock();
        else
            Unlock();
        return S_OK;
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Started by activation with exactly one argument.
    if (argc != 2 || std::strcmp(argv[1], "-Embedding") != 0) return 2;
    const char* mode = std::getenv(kLocalServerModeVariable);
    if (mode && std::strcmp(mode, "silent") == 0) {
        // The process stays alive without offering its class, so a client can be watched waiting
        // for a server that never registers.
        std::this_thread::sleep_for(std::chrono::seconds(30));
        return 0;
    }
    if (FAILED(CoInitialize(nullptr))) return 1;
    // The events go to sinks of the client process through IDispatch.
    platform::RegisterDispatchInterfaceProxy(DIID_ILocalTestEvents);
    const DWORD use = mode && std::strcmp(mode, "single") == 0 ? REGCLS_SINGLEUSE : REGCLS_MULTIPLEUSE;
    {
        const CComPtr<Factory> factory = MakeComObject<Factory>();
        // Registered suspended, so that no client gets in before the cookie is stored;
        // CoResumeClassObjects then opens the class.
        if (FAILED(CoRegisterClassObject(CLSID_LocalTest, factory, CLSCTX_LOCAL_SERVER, use | REGCLS_SUSPENDED,
                                         &g_cookie)) ||
            FAILED(CoResumeClassObjects()))
            return 1;
    }
    MSG msg;
    // GetMessageW gives 0 for the quit message and -1 for an error, and both end the loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == kMaybeEnd && msg.hwnd == nullptr) {
            // A client may have created an object after the message was posted. In that case
            // nothing is done, and the next drop to zero posts again.
            if (g_locks == 0) {
                if (g_cookie) CoRevokeClassObject(g_cookie);
                g_cookie = 0;
                PostQuitMessage(0);
            }
            continue;
        }
        DispatchMessageW(&msg);
    }
    // Still set only when the loop ended without passing through the branch above or a Revoke
    // call.
    if (g_cookie) CoRevokeClassObject(g_cookie);
    CoUninitialize();
    return 0;
}
