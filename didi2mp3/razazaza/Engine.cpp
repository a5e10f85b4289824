/*
 * Runs the engine object that joins a folder indexer, a look-up service and a record library, and
 * reports changes to clients as events. The indexer's finish notice is posted to a hidden window,
 * whose procedure merges the results into the records; the look-up service is started with the
 * same window, and its messages lead to records being added, saved and announced. Construction
 * builds the window first, because the service needs its handle, and destruction silences both
 * sources before the window goes. The indexer factory and look-up policy are process-wide settings
 * behind one lock, read once for each engine.
 */
#include "didi2mp3/razazaza/Engine.h"

#include <mutex>
#include <new>

#include "didi2mp3/razazaza/EngineMessages.h"
#include "jovixserv/common/TracePoint.h"
#include "outside/folderindexer/FolderIndexerInterfaces.h"
#include "platform/com/Activation.h"
#include "platform/com/ComVariant.h"

namespace {

constexpr const wchar_t* kWindowClass = L"RazazazaEngineWindow";

std::mutex g_settingsLock;
// The registered class FolderIndexer, in whatever server context it is offered.
HRESULT CreateRegisteredIndexer(IFolderIndexer** indexer) {
    return CoCreateInstance(CLSID_FolderIndexer, nullptr, CLSCTX_SERVER, IID_IFolderIndexer,
                            reinterpret_cast<void**>(indexer));
}

CEngine::FolderIndexerFactory g_indexerFactory = &CreateRegisteredIndexer;  // guarded by g_settingsLock
CMusicBrainzService::Policy g_lookupPolicy;                                 // guarded by g_settingsLock

HRESULT RegisterWindowClass(WNDPROC proc) {
    static std::once_flag once;
    static HRESULT result = S_OK;
    // The class is registered once per process, and the stored result is returned to later callers
    // too, so a failed registration is not tried again.
    std::call_once(once, [proc] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = proc;
        windowClass.lpszClassName = kWindowClass;
        if (RegisterClassW(&windowClass) == 0) result = HResultFromLastError();
    });
    return result;
}

}  // namespace

void CEngine::SetFolderIndexerFactory(FolderIndexerFactory factory) {
    std::lock_guard guard(g_settingsLock);
    // A null factory restores the registered indexer, so the pointer is never null when an engine
    // calls it.
    g_indexerFactory = factory ? factory : &CreateRegisteredIndexer;
}

void CEngine::SetLookupPolicy(const CMusicBrainzService::Policy& policy) {
    std::lock_guard guard(g_settingsLock);
    // The policy is copied into an engine during its construction, so a change here reaches only
    // engines built afterwards.
    g_lookupPolicy = policy;
}

HRESULT CEngine::CreateInstance(REFIID riid, void** object) {
    if (object == nullptr) return TRACE_POINT().Check(E_POINTER);
    *object = nullptr;
    // This local pointer keeps the engine alive during construction. If a step fails, its release
    // runs the destructor on the half-built engine; on success QueryInterface has given the caller
    // a reference of its own.
    const CComPtr<CEngine> engine = MakeComObject<CEngine>();
    if (!engine) return TRACE_POINT().Check(E_OUTOFMEMORY);
    HRESULT hr = engine->FinalConstruct();
    if (SUCCEEDED(hr)) hr = engine->QueryInterface(riid, object);
    return hr;
}

CEngine::CEngine() { RegisterConnectionPoint(&m_events); }

HRESULT CEngine::FinalConstruct() {
    HRESULT hr = TRACE_POINT().Check(RegisterWindowClass(&CEngine::WindowProc));
    if (FAILED(hr)) return hr;
    // The window has no size and is never shown; it exists to receive messages. Those sent while
    // it is being created find no user data yet and go to the default handling.
    m_window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (m_window == nullptr) return TRACE_POINT().Check(HResultFromLastError());
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    FolderIndexerFactory factory;
    CMusicBrainzService::Policy policy;
    {
        // Both settings are copied under the lock and used after it is released, so a factory that
        // calls one of the setters does not deadlock.
        std::lock_guard guard(g_settingsLock);
        factory = g_indexerFactory;
        policy = g_lookupPolicy;
    }
    hr = TRACE_POINT().Check(factory(&m_indexer));
    if (FAILED(hr)) return hr;
    if (m_indexerCookie != kNoCookie) return TRACE_POINT().Check(E_UNEXPECTED);
    hr = TRACE_POINT().Check(m_indexerSink.Advise(m_indexer));
    if (FAILED(hr)) return hr;
    // The cookie is recorded only after a successful Advise, so FinalRelease never undoes a
    // connection that was not made.
    m_indexerCookie = m_indexerSink.Cookie();
    hr = CRecords::Create(&m_records);
    if (FAILED(hr)) return hr;
    m_service.SetPolicy(policy);
    // The service starts last, when the window, indexer and records that its messages lead to
    // already exist.
    return TRACE_POINT().Check(m_service.Start(m_window));
}

void CEngine::FinalRelease() {
    // Resetting the cookie makes a second call skip the Unadvise.
    if (m_indexerCookie != kNoCookie) {
        TRACE_POINT().Check(m_indexerSink.Unadvise(m_indexer));
        m_indexerCookie = kNoCookie;
    }
    // Construction may have failed before the records existed, and without a library path there is
    // no file to save to.
    if (m_records && m_records->LibraryPath().Length() != 0) TRACE_POINT().Check(m_records->Save());
}

CEngine::~CEngine() {
    // The order matters: disconnecting the sink and stopping the service come first, because both
    // use the window destroyed below.
    FinalRelease();
    m_service.Stop();
    if (m_window != nullptr) {
        // With the user data cleared, messages sent by DestroyWindow go to the default handling
        // and not to an engine that is being torn down.
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
        m_window = nullptr;
    }
    m_records.Release();
    if (m_indexer) m_indexer->Reset();
    m_indexer.Release();
}

HRESULT CEngine::put_IndexFolder(BSTR folder) {
    try {
        // SysStringLen gives the stored length, so embedded null characters survive the copy; a
        // null BSTR counts as an empty one.
        m_indexFolder = folder ? CComBSTR(std::wstring_view(folder, SysStringLen(folder))) : CComBSTR();
    } catch (const std::bad_alloc&) {
        return TRACE_POINT().Check(E_OUTOFMEMORY);
    }
    // The indexer is reset before it starts on the new folder. A failed reset does not stop the
    // start, whose result is what the caller gets.
    TRACE_POINT().Check(m_indexer->Reset());
    return TRACE_POINT().Check(m_indexer->Start(m_indexFolder));
}

HRESULT CEngine::get_IndexFolder(BSTR* folder) {
    if (folder == nullptr) return TRACE_POINT().Check(E_POINTER);
    return TRACE_POINT().Check(m_indexFolder.CopyTo(folder));
}

HRESULT CEngine::put_LibraryFilePath(BSTR path) {
    try {
        m_libraryFilePath = path ? CComBSTR(std::wstring_view(path, SysStringLen(path))) : CComBSTR();
    } catch (const std::bad_alloc&) {
        return TRACE_POINT().Check(E_OUTOFMEMORY);
    }
    // Load gets an empty string, not a null pointer, when no path is set. Clients hear of the
    // update only after a successful load, and a failure to deliver that event does not fail the
    // call.
    const HRESULT hr = TRACE_POINT().Check(m_records->Load(m_libraryFilePath.m_str ? m_libraryFilePath.m_str : L""));
    if (FAILED(hr)) return hr;
    TRACE_POINT().Check(Fire(DISPID_ONLIBRARYUPDATED));
    return S_OK;
}

HRESULT CEngine::get_LibraryFilePath(BSTR* path) {
    if (path == nullptr) return TRACE_POINT().Check(E_POINTER);
    return TRACE_POINT().Check(m_libraryFilePath.CopyTo(path));
}

HRESULT CEngine::get_Records(IRecords** records) {
    if (records == nullptr) return TRACE_POINT().Check(E_POINTER);
    *records = m_records;
    (*records)->AddRef();
    return S_OK;
}

HRESULT CEngine::OnIndexerFinished() {
    // Posting returns at once and leaves the merge to the thread that created the window,
    // whichever thread the indexer calls on.
    if (!PostMessageW(m_window, WM_ENGINE_INDEX_DONE, 0, 0)) return TRACE_POINT().Check(HResultFromLastError());
    return S_OK;
}

HRESULT CEngine::Fire(DISPID id, const VARIANT* args, UINT count) { return m_events.FireDispatch(id, args, count); }

LRESULT CALLBACK CEngine::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The user data is zero before FinalConstruct sets it and after the destructor clears it, so
    // the engine is reached only in between.
    auto* engine = reinterpret_cast<CEngine*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (engine != nullptr) {
        switch (message) {
        case WM_ENGINE_INDEX_DONE: {
            CComPtr<IEngine> keep(engine);  // a client may release the engine inside an event
            return engine->OnIndexDone();
        }
        case WM_ENGINE_LOOKUP_RESULT: {
            CComPtr<IEngine> keep(engine);
            return engine->OnLookupResult();
        }
        case WM_ENGINE_LOOKUP_IDLE: {
            CComPtr<IEngine> keep(engine);
            TRACE_POINT().Check(engine->Fire(DISPID_ONLOADFINISHED));
            return 0;
        }
        default:
            break;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CEngine::OnIndexDone() {
    CComPtr<IFolderIndexerResults> results;
    HRESULT hr = TRACE_POINT().Check(m_indexer->GetResults(&results));
    if (FAILED(hr)) return hr;
    return TRACE_POINT().Check(m_records->Merge(results, m_service));
}

LRESULT CEngine::OnLookupResult() {
    CPtr<CRecord> record;
    // Takes results until the queue gives no more, so one message can serve several results, and a
    // later message may find nothing left.
    while (m_service.PopResult(record) == 0) {
        CPtr<CRecord> taken = std::move(record);
        // A result without an ID is dropped: it is neither added nor announced.
        if (taken->Info().ID.Length() == 0) continue;
        HRESULT hr = TRACE_POINT().Check(m_records->Add(taken));
        // One record that fails does not hold up the rest. The event follows a successful Add, so
        // clients hear only of records that are in the library.
        if (FAILED(hr)) continue;
        CComPtr<IRecord> added;
        hr = TRACE_POINT().Check(taken->QueryInterface(IID_IRecord, reinterpret_cast<void**>(&added)));
        if (FAILED(hr)) continue;
        const CComVariant argument(static_cast<IDispatch*>(added.p));
        TRACE_POINT().Check(Fire(DISPID_ONRECORDADDED, &argument, 1));
    }
    // Saving once after the loop avoids writing the library for each record.
    return TRACE_POINT().Check(m_records->Save());
}
