/*
 * Keeps the tool list, starts and stops tools in the 3D engine and answers the peer's tool
 * requests. Init creates a window and asks the client for the catalogue; the answer reaches
 * OnCommandDone through the window, and workers do the long part. A worker does not touch the list
 * itself: it sends messages to the window, so the list changes on the UI thread. Clicks and
 * accepted peer requests meet in Activate, which leads to StartItem and StopItem. m_catalogue,
 * m_suspended and m_starting decide what these paths may do, and m_stopping shuts them off during
 * destruction.
 */
#include "jovixserv/engine/tools/JovManager.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "didi2mp3/razazaza/EngineProxy.h"
#include "jovixserv/client/AccessoryNames.h"
#include "jovixserv/client/ClientHost.h"
#include "jovixserv/common/DidiFolder.h"
#include "jovixserv/common/FileFinder.h"
#include "jovixserv/common/TracePoint.h"
#include "jovixserv/engine/link/DidiCommunication.h"
#include "jovixserv/engine/tools/BackJov.h"
#include "jovixserv/engine/tools/ConnectingJov.h"
#include "jovixserv/engine/tools/DownloadingJov.h"
#include "jovixserv/engine/tools/GetNewToolsJov.h"
#include "jovixserv/engine/tools/StandardJov.h"
#include "jovixserv/engine/tools/ToolManagerMessages.h"
#include "jovixserv/engine/tools/ToolNames.h"
#include "jovixserv/engine/tools/ToolWorker.h"
#include "platform/afx/MessageBox.h"
#include "platform/com/BstrText.h"
#include "platform/com/ComBSTR.h"
#include "platform/com/Marshal.h"
#include "platform/kernel/GlobalMemory.h"
#include "platform/kernel/Text.h"
#include "platform/resource/Resource.h"
#include "platform/shell/ShellApi.h"

namespace {

constexpr const wchar_t* kClassName = L"DezoduJovManager";
// AddToEngine refuses a path of this length or more, so the longest accepted path has 499
// characters.
constexpr std::size_t kMaxAccessoryPath = 500;

// These entries have no installed tool behind them, so a refresh does not remove them, and the
// library link and the clean-up of old versions pass them over.
bool IsFixedOrDownloading(int type) {
    return type == JOV_DOWNLOADING || type == JOV_GET_NEW_TOOLS || type == JOV_CONNECTING || type == JOV_BACK;
}

// Tool names are matched without regard to case throughout the list, so a catalogue name and a
// folder name that differ in case are one tool.
bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// A string resource with "%s" replaced by `name` (the text is taken as it is, never as a format).
std::string Question(UINT id, const char* fallback, const std::string& name) {
    // The fallback text is used when the resource cannot be loaded. The buffer cuts a loaded text
    // at 511 characters.
    char buffer[512] = {};
    std::string text = LoadStringA(nullptr, id, buffer, sizeof buffer) > 0 ? buffer : fallback;
    // Only the first "%s" is replaced and the result is not searched again, so a "%s" inside the
    // name stays as plain text.
    const auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, name);
    return text;
}

// The refresh workers, the music-path workers and the library-link workers each run one at a time.
std::mutex g_refreshLock;
std::mutex g_musicPathLock;
// Held across the test and the write of a record's server ID, so that a second worker for the same
// track sees the number the first one wrote.
std::mutex g_libraryLinkLock;

// The engine for a worker thread: `stream` (marshalled on the UI thread) is used up.
HRESULT EngineFromStream(CComPtr<IStream>& stream, CComPtr<IEngine>& engine) {
    // The call releases the stream even when it fails. Detach gives up the smart pointer's
    // reference first, or the stream would be released twice.
    return TRACE_POINT().Check(
        CoGetInterfaceAndReleaseStream(stream.Detach(), IID_IEngine, reinterpret_cast<void**>(&engine)));
}

// Calls `visit` for each record of the engine's library until it answers true; false when a
// call fails.
template <class Visit>
bool WalkRecords(IEngine* engine, Visit&& visit) {
    CComPtr<IRecords> records;
    if (FAILED(TRACE_POINT().Check(engine->get_Records(&records))) || !records) return false;
    LONG count = 0;
    if (FAILED(TRACE_POINT().Check(records->get_Count(&count)))) return false;
    // The count is read once. A record that cannot be fetched ends the whole walk with false
    // instead of being skipped.
    for (LONG index = 0; index < count; ++index) {
        CComPtr<IRecord> record;
        if (FAILED(TRACE_POINT().Check(records->get_Item(index, &record))) || !record) return false;
        CComBSTR id;
        if (FAILED(TRACE_POINT().Check(record->get_ID(&id)))) return false;
        if (visit(record.p, platform::BstrToUtf8(id))) return true;
    }
    // Reaching the end without a match also answers true: the result says that no call failed, not
    // that a record was found.
    return true;
}

}  // namespace

// Either pointer may be null: without a client nothing is fetched, and without a link a game
// cannot be started. The message box, the clock and the engine calls are held as members, so they
// can be exchanged without touching the code that uses them.
CJovManager::CJovManager(CClientHost* client, CDidiCommunication* link, std::string userName)
    : m_client(client),
      m_link(link),
      m_userName(std::move(userName)),
      m_messageBox([](HWND, const char* text, UINT type) { return AfxMessageBox(text, type); }),
      m_clock([] { return std::time(nullptr); }),
      m_engineCalls(AccessoryEngineCalls::Engine()) {}

CJovManager::~CJovManager() {
    // Set before the first wait: SendToWindow then answers false, so a worker returns at its next
    // message instead of going through the rest of its list.
    m_stopping = true;
    // Each worker is waited for while this thread serves messages: a worker may be sending
    // to the window (the handlers ignore it now) or calling the music library's engine.
    while (!m_workers.empty()) {
        // The worker leaves the list before it is destroyed, so nothing that runs while messages
        // are served finds it there half gone.
        std::unique_ptr<CToolWorker> worker = std::move(m_workers.front());
        m_workers.pop_front();
        worker.reset();
    }
    // The window goes last, because workers send and post to it until they have ended. A parent
    // may already have destroyed it as its child, hence the IsWindow test.
    if (m_hwnd != nullptr && IsWindow(m_hwnd)) DestroyWindow(m_hwnd);
}

// Must run on the UI thread before anything else is called. The list starts with the connecting
// entry, which stays until a catalogue arrives or the request fails. A failed request is returned
// to the caller, but the lists are still filled with the entries that need no catalogue.
HRESULT CJovManager::Init(HWND parent, IEngine* engine, IJovList* listener) {
    if (listener == nullptr) return TRACE_POINT().Check(E_POINTER);
    m_engine = engine;
    m_listener = listener;
    // AnswerOnUiThread compares with this to decide between a direct call and a message.
    m_uiThread = GetCurrentThreadId();
    static std::once_flag registered;
    // A window class is registered per process, so further managers share this one registration.
    std::call_once(registered, [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &CJovManager::WindowProc;
        wc.lpszClassName = kClassName;
        RegisterClassW(&wc);
    });
    if (m_hwnd == nullptr) {
        // With a real parent the window is a child, which lets Ask find the top-level window to
        // own its message boxes; otherwise it is a message-only window.
        const bool child = parent != nullptr && parent != HWND_MESSAGE;
        // The last argument reaches WindowProc in WM_NCCREATE, which stores it as the window's
        // manager.
        m_hwnd = CreateWindowExW(0, kClassName, nullptr, child ? WS_CHILD : 0, 0, 0, 0, 0,
                                 child ? parent : HWND_MESSAGE, nullptr, nullptr, this);
        if (m_hwnd == nullptr) return TRACE_POINT().Check(HResultFromLastError());
    }
    m_items.clear();

    CComPtr<CJovItem> connecting = MakeComObject<CConnectingJov>();
    AddItem(connecting);
    TRACE_POINT().Check(m_listener->OnItemActivated(connecting));

    m_catalogue = Catalogue::Missing;

    if (m_client == nullptr) return S_OK;  // no web service: nothing is listed
    bool several = false;
    // This is the number of tools of one type that may be active together, enforced in Activate.
    // If the query fails, the limit stays as it was.
    if (SUCCEEDED(TRACE_POINT().Check(m_client->HasVirtualAccessory(&several)))) m_perTypeLimit = several ? 3 : 1;
    const HRESULT hr = RequestCatalogue();
    // A request that fails here brings no notification, so the connecting entry has to be replaced
    // now.
    if (FAILED(hr)) ShowWithoutCatalogue();
    return hr;
}

// The caller must have checked m_client. The answer comes later, as a notification with the cookie
// TOOLMGR_NOTIFY_LIST.
HRESULT CJovManager::RequestCatalogue() {
    // Set before the call: set afterwards, it could overwrite the state that OnCommandDone stores
    // if the answer came during the call.
    m_catalogue = Catalogue::Asked;
    const HRESULT hr =
        TRACE_POINT().Check(m_client->GetAccessoriesAsync(DidiFolder(), NotifyTarget{m_hwnd, TOOLMGR_NOTIFY_LIST}));
    if (FAILED(hr)) m_catalogue = Catalogue::Missing;
    return hr;
}

// The connecting entry marks a list that was never filled. When a retry from "Get New Tools!"
// fails as well, that entry is gone already, so the two entries are not added a second time.
void CJovManager::ShowWithoutCatalogue() {
    const bool connecting = std::any_of(m_items.begin(), m_items.end(),
                                        [](const auto& item) { return item->GetType() == JOV_CONNECTING; });
    if (!connecting) return;  // shown already
    TRACE_POINT().Check(m_listener->Clear());
    m_items.clear();
    AddItem(MakeComObject<CBackJov>());
    AddItem(MakeComObject<CGetNewToolsJov>());
}

// An unknown folder gives an empty text, which FindInstalled rejects, so no installed tool is
// found then.
std::string CJovManager::DidiFolder() {
    char path[MAX_PATH] = {};
    if (FAILED(GetDidiFolder(path))) return {};
    return path;
}

// Ended workers are taken out first; otherwise one that has finished but was not yet collected
// would count as busy.
bool CJovManager::IsIdle() {
    ReapWorkers();
    return m_workers.empty();
}

LRESULT CALLBACK CJovManager::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    // Messages that come before WM_NCCREATE find no manager and get the default handling. After
    // WM_NCDESTROY the pointer is cleared, so a late message cannot reach a manager that is gone.
    // The manager's own messages must lie at WM_USER or above to get past the test below.
    auto* self = reinterpret_cast<CJovManager*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == WM_NCDESTROY) SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    if (self == nullptr || message < WM_USER) return DefWindowProcW(hwnd, message, wParam, lParam);
    return self->OnMessage(message, wParam, lParam);
}

// The pointers in the manager's own messages are borrowed: the sender waits in SendMessage, which
// keeps its item, record or name alive until the handler returns. Such a message must therefore
// never be posted; the two that are posted carry no pointer.
LRESULT CJovManager::OnMessage(UINT message, WPARAM wParam, LPARAM) {
    if (m_stopping) return 0;  // going: what the workers still send is dropped
    switch (message) {
    case WM_CLIENT_DONE:
        if (wParam != 0) OnCommandDone(*reinterpret_cast<const CommandNotification*>(wParam));
        return 0;
    case WM_TOOLMGR_ADD_ITEM: AddItem(reinterpret_cast<CJovItem*>(wParam)); return 0;
    case WM_TOOLMGR_ACTIVATE_ITEM: TRACE_POINT().Check(StartItem(reinterpret_cast<CJovItem*>(wParam))); return 0;
    case WM_TOOLMGR_LINK_LIBRARY:
        if (wParam != 0) LinkLibrary(*reinterpret_cast<const CListItem*>(wParam));
        return 0;
    case WM_TOOLMGR_LIST_COMPLETE: OnListComplete(); return 0;
    case WM_TOOLMGR_ITEM_REMOVED: RemoveListed(reinterpret_cast<CJovItem*>(wParam)); return 0;
    case WM_TOOLMGR_FREE_MARSHAL:
    case WM_TOOLMGR_FREE_WORKER_DATA: ReapWorkers(); return 0;
    case WM_TOOLMGR_DOWNLOAD_ITEM:
        if (wParam != 0) DownloadInBackground(*reinterpret_cast<const CListItem*>(wParam));
        return 0;
    case WM_TOOLMGR_START_TOOL: return StartToolHere(reinterpret_cast<const char*>(wParam));
    case WM_TOOLMGR_STOP_TOOL: StopToolHere(reinterpret_cast<const char*>(wParam)); return 0;
    default: return DefWindowProcW(m_hwnd, message, wParam, 0);
    }
}

// False means that the manager is being destroyed, and the worker must return at once. It is
// tested again after the send because destruction may begin while the worker waits.
bool CJovManager::SendToWindow(UINT message, WPARAM wParam) {
    if (m_stopping) return false;
    SendMessageW(m_hwnd, message, wParam, 0);
    return !m_stopping;
}

// The worker list has no lock, so workers are started and collected on the UI thread.
void CJovManager::StartWorker(std::function<void()> work) {
    ReapWorkers();
    m_workers.push_back(std::make_unique<CToolWorker>(std::move(work)));
}

// Only ended workers are erased, because destroying a running one would make the UI thread wait
// for it. A worker posts its last message from inside its work, so it may still count as running
// when that message is handled; the next StartWorker or IsIdle then collects it.
void CJovManager::ReapWorkers() {
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if ((*it)->IsDone())
            it = m_workers.erase(it);  // ended: the join returns at once
        else
            ++it;
    }
}

// The cookie tells which request has ended and what the data points to: a vector of records for
// the two catalogue requests, a single record for a download.
void CJovManager::OnCommandDone(const CommandNotification& notification) {
    const bool firstCatalogue = notification.cookie == TOOLMGR_NOTIFY_LIST;
    // A cancelled request is no error and the listener hears nothing. The first catalogue goes
    // back to Missing, or Refresh would wait for it for good.
    if (notification.result == kCommandCancelled) {
        if (firstCatalogue) m_catalogue = Catalogue::Missing;
        return;
    }
    // The first catalogue must bring data, since the list is built from it. The other requests may
    // succeed without data and then change nothing.
    if (FAILED(notification.result) || (firstCatalogue && notification.data == nullptr)) {
        TRACE_POINT().Check(FAILED(notification.result) ? notification.result : E_UNEXPECTED);
        if (firstCatalogue) {
            // The lists stay usable, and the next refresh asks for the first catalogue again.
            m_catalogue = Catalogue::Missing;
            ShowWithoutCatalogue();
        }
        TRACE_POINT().Check(m_listener->OnError());
        return;
    }
    if (notification.data == nullptr) return;
    switch (notification.cookie) {
    case TOOLMGR_NOTIFY_LIST: {
        // Set before the worker has filled the list, so a refresh from now on is handled as a
        // comparison with the listed items.
        m_catalogue = Catalogue::Listed;
        TRACE_POINT().Check(m_listener->Clear());
        m_items.clear();
        AddItem(MakeComObject<CBackJov>());
        std::vector<std::string> installed;
        // The mask asks for two underscores: a folder Hat_Bob_1 fits, a folder Hat_1 does not.
        FindInstalled(DidiFolder(), "*_*_*", installed);
        // The worker gets its own copy, as it goes on after this handler has returned; it also
        // erases records from it.
        auto catalogue = *static_cast<const std::vector<CListItem>*>(notification.data);
        StartWorker([this, catalogue = std::move(catalogue), installed = std::move(installed)]() mutable {
            // The installed tools that the catalogue lists, in folder order.
            for (const std::string& name : installed) {
                const auto record = std::find_if(catalogue.begin(), catalogue.end(),
                                                 [&](const CListItem& r) { return SameName(r.sysname, name); });
                // An installed folder that the catalogue does not name is left out of the list.
                if (record == catalogue.end()) continue;
                CComPtr<CJovItem> item = MakeComObject<CStandardJov>(*record);
                if (!SendToWindow(WM_TOOLMGR_LINK_LIBRARY, reinterpret_cast<WPARAM>(&*record))) return;
                if (!SendToWindow(WM_TOOLMGR_ADD_ITEM, reinterpret_cast<WPARAM>(item.p))) return;
                // The start follows the add, so the listener knows the item before it hears that
                // it is active.
                if (item->GetType() == JOV_DANCE && !SendToWindow(WM_TOOLMGR_ACTIVATE_ITEM, reinterpret_cast<WPARAM>(item.p)))
                    return;
                // What is left in the copy afterwards is what has to be downloaded. With a
                // catalogue of A, B and C and folders C and A, the list becomes Back, C, A, then B
                // as a downloading entry, then "Get New Tools!". The erase comes last because the
                // messages above point into the record.
                catalogue.erase(record);
            }
            // The rest are downloaded.
            for (const CListItem& record : catalogue)
                if (!SendToWindow(WM_TOOLMGR_DOWNLOAD_ITEM, reinterpret_cast<WPARAM>(&record))) return;
            CComPtr<CJovItem> getNew = MakeComObject<CGetNewToolsJov>();
            if (!SendToWindow(WM_TOOLMGR_ADD_ITEM, reinterpret_cast<WPARAM>(getNew.p))) return;
            if (!SendToWindow(WM_TOOLMGR_LIST_COMPLETE, 0)) return;
            // Posted, not sent: the handler collects ended workers, and this one could not end
            // while it waited for an answer.
            PostMessageW(m_hwnd, WM_TOOLMGR_FREE_WORKER_DATA, 0, 0);
        });
        return;
    }
    case TOOLMGR_NOTIFY_REFRESH: {
        // Names and types are read here on the UI thread, so the worker calls no item. The
        // references keep the items alive until their pointers have been sent, even if they leave
        // the list meanwhile.
        struct Listed {
            CComPtr<CJovItem> item;
            std::string name;
            int type;
        };
        std::vector<Listed> listed;
        for (const auto& item : m_items) listed.push_back({item, item->GetName(), item->GetType()});
        auto catalogue = *static_cast<const std::vector<CListItem>*>(notification.data);
        StartWorker([this, catalogue = std::move(catalogue), listed = std::move(listed)] {
            // The worker holds this lock while it waits for the UI thread to answer its messages,
            // so the UI thread must never take it: both would wait for each other.
            std::lock_guard serial(g_refreshLock);
            const auto inCatalogue = [&](const std::string& name) {
                return std::any_of(catalogue.begin(), catalogue.end(),
                                   [&](const CListItem& r) { return SameName(r.sysname, name); });
            };
            // Tools that left the catalogue go (the window takes them out of the list).
            for (const Listed& entry : listed)
                if (!IsFixedOrDownloading(entry.type) && !inCatalogue(entry.name) &&
                    !SendToWindow(WM_TOOLMGR_ITEM_REMOVED, reinterpret_cast<WPARAM>(entry.item.p)))
                    return;
            // New tools are downloaded.
            for (const CListItem& record : catalogue) {
                if (!SendToWindow(WM_TOOLMGR_LINK_LIBRARY, reinterpret_cast<WPARAM>(&record))) return;
                // Downloading entries count as known too, so a tool whose download has not
                // finished is not requested a second time.
                const bool known = std::any_of(listed.begin(), listed.end(),
                                               [&](const Listed& entry) { return SameName(entry.name, record.sysname); });
                if (!known && !SendToWindow(WM_TOOLMGR_DOWNLOAD_ITEM, reinterpret_cast<WPARAM>(&record))) return;
            }
            PostMessageW(m_hwnd, WM_TOOLMGR_FREE_WORKER_DATA, 0, 0);
        });
        return;
    }
    case TOOLMGR_NOTIFY_DOWNLOAD:
        InstallDownloaded(*static_cast<const CListItem*>(notification.data));
        return;
    default:
        return;
    }
}

// The entry is added only when the client has taken the request. When the download ends,
// InstallDownloaded exchanges the entry; when it fails, the entry stays and keeps its command, so
// Download can retry.
HRESULT CJovManager::DownloadInBackground(const CListItem& record) {
    if (m_client == nullptr) return TRACE_POINT().Check(E_POINTER);
    CComPtr<IClientCommand> command;
    HRESULT hr = TRACE_POINT().Check(
        m_client->DownloadAccessoryAsync(record, NotifyTarget{m_hwnd, TOOLMGR_NOTIFY_DOWNLOAD}, &command));
    if (FAILED(hr)) return hr;
    return AddItem(MakeComObject<CDownloadingJov>(record, command));
}

// The new item is in the list before the folders of older versions are deleted, and a dance is
// started last, once it is listed.
void CJovManager::InstallDownloaded(const CListItem& record) {
    LinkLibrary(record);
    CComPtr<CJovItem> fresh = MakeComObject<CStandardJov>(record);
    ReplaceOrAdd(fresh);
    TRACE_POINT().Check(DeleteOlderVersions(fresh));
    if (fresh->GetType() == JOV_DANCE) TRACE_POINT().Check(StartItem(fresh));
}

// A tool of the same name is exchanged in place, so it keeps its position in the lists; this is
// how a downloading entry becomes an installed tool.
void CJovManager::ReplaceOrAdd(CJovItem* fresh) {
    const std::string name = fresh->GetName();
    for (auto& listed : m_items) {
        if (!SameName(listed->GetName(), name)) continue;
        // Keeps the old item alive for the listener, since the next line drops the list's
        // reference to it.
        CComPtr<CJovItem> old = listed;
        listed = fresh;
        TRACE_POINT().Check(m_listener->OnItemReplaced(old, fresh));
        return;
    }
    AddItem(fresh);
}

// An item that is no longer in the list is ignored, for example one that was replaced after the
// refresh worker copied the list.
void CJovManager::RemoveListed(CJovItem* item) {
    const auto it = std::find_if(m_items.begin(), m_items.end(), [&](const auto& listed) { return listed.p == item; });
    if (it == m_items.end()) return;
    CComPtr<CJovItem> keep = *it;
    // A tool that goes is taken off first: nothing would be left to take it off with.
    if (keep->IsActive()) TRACE_POINT().Check(StopItem(keep));
    m_items.erase(std::find_if(m_items.begin(), m_items.end(), [&](const auto& listed) { return listed.p == item; }));
    TRACE_POINT().Check(m_listener->OnItemRemoved(keep));
}

// The item is in the list before the listener is told, so a listener that asks for it by name or
// position finds it. A failing listener is logged and the item stays.
HRESULT CJovManager::AddItem(CJovItem* item) {
    if (item == nullptr) return TRACE_POINT().Check(E_POINTER);
    m_items.emplace_back(item);
    TRACE_POINT().Check(m_listener->OnItemAdded(item));
    return S_OK;
}

// Only a listed catalogue can be compared with a new one. While the first is missing, the first
// request is made again, because its handler is the one that builds the whole list.
HRESULT CJovManager::Refresh() {
    if (m_client == nullptr) return TRACE_POINT().Check(E_POINTER);
    if (m_catalogue == Catalogue::Asked) return S_FALSE;  // the first catalogue is on its way
    if (m_catalogue == Catalogue::Missing) return RequestCatalogue();
    return TRACE_POINT().Check(m_client->GetAccessoriesAsync(DidiFolder(), NotifyTarget{m_hwnd, TOOLMGR_NOTIFY_REFRESH}));
}

HRESULT CJovManager::GetItemByName(const char* name, CJovItem** item) {
    if (item == nullptr) return TRACE_POINT().Check(E_POINTER);
    *item = nullptr;
    if (name == nullptr) return E_INVALIDARG;
    for (const auto& listed : m_items) {
        if (!SameName(listed->GetName(), name)) continue;
        *item = listed;
        (*item)->AddRef();
        return S_OK;
    }
    return E_INVALIDARG;
}

// For an index past the end, the caller's pointer is left as it was.
HRESULT CJovManager::GetItemAt(unsigned int index, CJovItem** item) {
    if (item == nullptr) return TRACE_POINT().Check(E_POINTER);
    if (index >= m_items.size()) return E_INVALIDARG;
    *item = m_items[index];
    (*item)->AddRef();
    return S_OK;
}

// The match is by name and not by pointer, so a view that still holds a downloading entry gets the
// position of the installed tool that replaced it.
HRESULT CJovManager::PositionOf(CJovItem* item, int* position) {
    if (item == nullptr || position == nullptr) return TRACE_POINT().Check(E_POINTER);
    const std::string name = item->GetName();
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (SameName(m_items[i]->GetName(), name)) {
            *position = static_cast<int>(i);
            return S_OK;
        }
    }
    *position = -1;
    return E_INVALIDARG;
}

// A click switches a tool: an active one is stopped, an inactive one is started once room is made
// for it. Items that are not enabled, such as the fixed and downloading entries, do nothing and
// answer S_OK.
HRESULT CJovManager::Activate(CJovItem* item) {
    if (item == nullptr) return TRACE_POINT().Check(E_POINTER);
    // "Get New Tools!" while the first catalogue is missing asks for it at once.
    if (item->GetType() == JOV_GET_NEW_TOOLS && m_catalogue == Catalogue::Missing && m_client != nullptr)
        return TRACE_POINT().Check(RequestCatalogue());
    if (!item->IsEnabled()) return S_OK;
    if (m_starting) {
        // A click while a start waits for the music library: the first start goes on alone.
        LogError(TRACE_POINT(), E_PENDING, L"A tool is being started; the click is ignored");
        return S_FALSE;
    }
    // Holds the item through the listener calls, message boxes and served messages below, any of
    // which may drop the list's reference.
    CComPtr<CJovItem> keep(item);
    if (m_suspended) {
        // Cleared before the listener is told, so a call to ResumeAccessories from there does
        // nothing. Suspended items still count as active although the engine has dropped them.
        // Without clearing these marks, a click on such an item would stop it instead of starting
        // it.
        m_suspended = false;
        for (const auto& listed : m_items) listed->SetActive(false);
        TRACE_POINT().Check(m_listener->OnResumeRequested());
    }
    const int type = item->GetType();
    // An animation is played and never marked active, so it does not count towards the limit and
    // each click plays it again.
    if (type == JOV_ANIMATION) {
        const int result = m_engineCalls.animate(item->GetName().c_str());
        return result < 0 ? TRACE_POINT().Check(static_cast<HRESULT>(result)) : S_OK;
    }
    if (type == JOV_DANCE) return S_OK;
    if (item->IsActive()) return StopItem(item);

    const std::string key = item->GetKey();
    const std::vector<CComPtr<CJovItem>> items = m_items;  // StopItem tells the listener
    // Active tools of this type with the same key are replaced whatever the limit is. Those with
    // another key are counted, and the one furthest down the list is remembered, whenever it was
    // started.
    int others = 0;
    CComPtr<CJovItem> last;
    for (const auto& listed : items) {
        if (listed.p == item || !listed->IsActive() || listed->GetType() != type) continue;
        if (listed->GetKey() == key) {
            const HRESULT hr = StopItem(listed);
            if (FAILED(hr)) return hr;
        } else {
            ++others;
            last = listed;
        }
    }
    // With a limit of 3 and two others active, 3 < 3 is false and all stay; with three others, 3 <
    // 4 stops the last listed one. With a limit of 1, a single other tool is stopped.
    if (m_perTypeLimit < others + 1 && last) {
        const HRESULT hr = StopItem(last);
        if (FAILED(hr)) return hr;
    }
    return StartItem(item);
}

HRESULT CJovManager::Animate(CJovItem* item) {
    if (item == nullptr) return TRACE_POINT().Check(E_POINTER);
    if (!item->IsEnabled()) return S_OK;
    const int result = m_engineCalls.animate(item->GetName().c_str());
    return result < 0 ? TRACE_POINT().Check(static_cast<HRESULT>(result)) : S_OK;
}

// Only a downloading entry holds a command to submit again; any other item is refused with
// E_INVALIDARG.
HRESULT CJovManager::Download(CJovItem* item) {
    if (item == nullptr) return TRACE_POINT().Check(E_POINTER);
    auto* downloading = dynamic_cast<CDownloadingJov*>(item);
    if (downloading == nullptr) return TRACE_POINT().Check(E_INVALIDARG);
    if (m_client == nullptr) return TRACE_POINT().Check(E_POINTER);
    CComPtr<IClientCommand> command;
    HRESULT hr = TRACE_POINT().Check(downloading->GetCommand(&command));
    if (FAILED(hr)) return hr;
    return TRACE_POINT().Check(m_client->Resubmit(command));
}

AccessoryParams CJovManager::MakeParams(CJovItem* item, std::int32_t flags) {
    // The bytes not written here stay zero. That gives an empty music path, which FindMusicPath
    // fills for track tools, and the caption's final NUL: of a 600-byte caption 511 bytes are
    // copied.
    AccessoryParams params{};
    params.flags = flags;
    const std::string caption = item->GetCaption();
    // A caption longer than the field is cut (the field always ends with a NUL).
    std::memcpy(params.caption, caption.data(), std::min(caption.size(), sizeof params.caption - 1));
    params.score = item->GetScore();
    return params;
}

// S_OK does not mean that a path was found: when the track is missing or its path too long,
// musicPath stays empty and the caller must test its first character.
HRESULT CJovManager::FindMusicPath(CJovItem* item, AccessoryParams& params) {
    if (!m_engine) return TRACE_POINT().Check(E_ABORT);
    CComPtr<IStream> stream;
    // The engine's pointer belongs to this thread's apartment, so the worker has to get its own
    // through the stream.
    HRESULT hr = TRACE_POINT().Check(CoMarshalInterThreadInterfaceInStream(IID_IEngine, m_engine, &stream));
    if (FAILED(hr)) return hr;
    const std::string trackId = item->GetTrackId();
    std::string found;
    {
        // The flag makes Activate and StartToolHere refuse another start while messages are
        // served. The earlier value is put back rather than false, so a nested call does not end
        // the guard of an outer one.
        const bool outer = m_starting;
        m_starting = true;
        // The worker captures this method's variables by reference. That holds because it is
        // destroyed at the end of the block, before the found path is read.
        CToolWorker worker([&] {
            std::lock_guard serial(g_musicPathLock);
            CComPtr<IEngine> engine;
            if (FAILED(EngineFromStream(stream, engine))) return;
            WalkRecords(engine, [&](IRecord* record, const std::string& id) {
                // The first record with this ID ends the walk, even when its file name cannot be
                // read; the path is then empty.
                if (id != trackId) return false;
                CComBSTR file;
                if (SUCCEEDED(TRACE_POINT().Check(record->get_FileName(&file))))
                    found = platform::BstrToUtf8(file);
                return true;
            });
        });
        // The worker's calls to the marshalled engine may have to run on this thread. Serving
        // messages lets them through, where a plain wait could block both threads.
        worker.WaitServing();
        m_starting = outer;
    }
    // The field has 260 bytes including the NUL, so 259 bytes still fit and 260 do not.
    if (found.size() >= sizeof params.musicPath) {
        // The engine's field cannot hold it: the tool is not started without its music.
        LogError(TRACE_POINT(), E_INVALIDARG, L"The music file's path is too long for the 3D engine");
        found.clear();
    }
    std::memcpy(params.musicPath, found.data(), found.size());
    return S_OK;
}

// The folder ends with a separator, so the two parts are simply joined. A negative result of the
// engine is passed on as an HRESULT.
HRESULT CJovManager::AddToEngine(CJovItem* item, const AccessoryParams& params) {
    const std::string path = item->GetFolder() + item->GetName();
    if (path.size() >= kMaxAccessoryPath) return TRACE_POINT().Check(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
    const int result = m_engineCalls.add(path.c_str(), &params);
    if (result < 0) return TRACE_POINT().Check(static_cast<HRESULT>(result));
    return S_OK;
}

// A game is first agreed with the peer, and when that fails nothing is changed here. The item is
// marked active before the engine call and unmarked if the engine refuses it; the listener hears
// of it only after the engine has accepted it. S_OK can also mean that the track was not found, so
// a caller that must know tests IsActive.
HRESULT CJovManager::StartItem(CJovItem* item) {
    if (item == nullptr) return TRACE_POINT().Check(E_POINTER);
    CComPtr<CJovItem> keep(item);
    if (item->GetType() == JOV_GAME) {
        const HRESULT hr = StartGame(item);
        if (FAILED(hr)) return hr;
    }
    AccessoryParams params = MakeParams(item, AccessoryParams::kFlagsStarted);
    if (item->GetType() == JOV_TRACK_TOOL) {
        const HRESULT hr = FindMusicPath(item, params);
        if (FAILED(hr)) return hr;
        if (params.musicPath[0] == '\0') {
            // The track is not in the music library: nothing is started.
            item->SetActive(false);
            return S_OK;
        }
    }
    HRESULT hr = TRACE_POINT().Check(item->SetActive(true));
    if (FAILED(hr)) return hr;
    hr = AddToEngine(item, params);
    if (FAILED(hr)) {
        item->SetActive(false);  // the engine does not show it
        return hr;
    }
    TRACE_POINT().Check(m_listener->OnItemActivated(item));
    return S_OK;
}

// Trouble in ending a game on the link is reported to the user and logged, but the tool is still
// taken off here.
HRESULT CJovManager::StopItem(CJovItem* item) {
    if (item == nullptr) return TRACE_POINT().Check(E_POINTER);
    CComPtr<CJovItem> keep(item);
    if (item->GetType() == JOV_GAME) TRACE_POINT().Check(StopGame());
    HRESULT hr = TRACE_POINT().Check(item->SetActive(false));
    if (FAILED(hr)) return hr;
    const int result = m_engineCalls.remove(item->GetName().c_str());
    if (result < 0) return TRACE_POINT().Check(static_cast<HRESULT>(result));
    TRACE_POINT().Check(m_listener->OnItemDeactivated(item));
    return S_OK;
}

// Unlike StopItem, this leaves the items marked active: the marks are how ResumeAccessories knows
// what to put back. Dances keep running, and an engine call that fails does not keep the other
// tools from being taken off.
HRESULT CJovManager::SuspendAccessories() {
    if (m_suspended) return S_FALSE;
    m_suspended = true;
    // The loops here and in ResumeAccessories run over a copy, because the listener and the served
    // messages may change the list meanwhile.
    const std::vector<CComPtr<CJovItem>> items = m_items;
    for (const auto& item : items) {
        if (!item->IsActive() || item->GetType() == JOV_DANCE) continue;
        if (item->GetType() == JOV_GAME) TRACE_POINT().Check(StopGame());
        const int result = m_engineCalls.remove(item->GetName().c_str());
        if (result < 0) TRACE_POINT().Check(static_cast<HRESULT>(result));
        TRACE_POINT().Check(m_listener->OnItemDeactivated(item));
    }
    return S_OK;
}

// Puts back the items that are still marked active, with the flags of a resumed tool. A failure
// with one item is logged and the others go on; a game is shown again even if the peer link does
// not restart it.
HRESULT CJovManager::ResumeAccessories() {
    if (!m_suspended) return S_FALSE;
    m_suspended = false;
    const std::vector<CComPtr<CJovItem>> items = m_items;
    for (const auto& item : items) {
        if (!item->IsActive() || item->GetType() == JOV_DANCE) continue;
        if (item->GetType() == JOV_GAME) TRACE_POINT().Check(StartGame(item));
        AccessoryParams params = MakeParams(item, AccessoryParams::kFlagsResumed);
        // A track tool plays its music again; one whose track has left the library stays off.
        if (item->GetType() == JOV_TRACK_TOOL &&
            (FAILED(TRACE_POINT().Check(FindMusicPath(item, params))) || params.musicPath[0] == '\0')) {
            item->SetActive(false);
            continue;
        }
        TRACE_POINT().Check(AddToEngine(item, params));
        TRACE_POINT().Check(m_listener->OnItemActivated(item));
    }
    return S_OK;
}

// The box is owned by the top-level window above the manager's window. When the manager's window
// is itself the root, there is no such window and the box has no owner.
int CJovManager::Ask(const char* text, UINT type) {
    const HWND owner = m_hwnd != nullptr ? GetAncestor(m_hwnd, GA_ROOT) : nullptr;
    return m_messageBox(owner == m_hwnd ? nullptr : owner, text, type);
}

// Without a link this reports the same error as a link without a callback. The user is told the
// reason, and the failure goes back to StartItem, which then starts nothing.
HRESULT CJovManager::StartGame(CJovItem* item) {
    if (item == nullptr) return TRACE_POINT().Check(E_POINTER);
    const HRESULT hr = m_link != nullptr ? m_link->StartTool(item->GetName().c_str()) : DIDI_E_NO_CALLBACK;
    if (SUCCEEDED(hr)) return hr;
    TRACE_POINT().Check(hr);
    switch (hr) {
    case DIDI_E_WRONG_STATE: Ask("Cannot start the game. Didi is not running", MB_OK); break;
    case DIDI_E_TOOL_CURRENT: Ask("Cannot start the game. Another tool is running", MB_OK); break;
    case DIDI_E_NO_CALLBACK: Ask("Cannot start the game. No ToolStatusCallback was specified", MB_OK); break;
    default: Ask("Error starting the game", MB_OK); break;
    }
    return hr;
}

// The callers only log the result, so telling the user is done here.
HRESULT CJovManager::StopGame() {
    const HRESULT hr = m_link != nullptr ? m_link->StopTool() : DIDI_E_NO_CALLBACK;
    if (SUCCEEDED(hr)) return hr;
    TRACE_POINT().Check(hr);
    switch (hr) {
    case DIDI_E_WRONG_STATE: Ask("Error stopping the game. Didi is not running", MB_OK); break;
    case DIDI_E_NO_CALLBACK: Ask("Error stopping the game. No ToolStatusCallback was specified", MB_OK); break;
    default: Ask("Error stopping the game", MB_OK); break;
    }
    return hr;
}

// Must not send to the window when already on its thread's side of the call, so OnMessage is
// called directly there. Another thread waits for the answer, which also keeps the name alive; 0
// stands for a refusal, or for a manager that has no window or is going.
int CJovManager::AnswerOnUiThread(UINT message, const char* tool) {
    if (GetCurrentThreadId() == m_uiThread) return static_cast<int>(OnMessage(message, reinterpret_cast<WPARAM>(tool), 0));
    if (m_stopping || m_hwnd == nullptr) return 0;
    // The link's thread waits; the UI thread answers (and asks the user) meanwhile.
    return static_cast<int>(SendMessageW(m_hwnd, message, reinterpret_cast<WPARAM>(tool), 0));
}

// Answers 1 when the tool runs here afterwards and 0 when it was refused or failed.
int CJovManager::OnStartTool(const char* tool, int) { return AnswerOnUiThread(WM_TOOLMGR_START_TOOL, tool); }

void CJovManager::OnStopTool(const char* tool, int) { AnswerOnUiThread(WM_TOOLMGR_STOP_TOOL, tool); }

int CJovManager::StartToolHere(const char* tool) {
    // The name comes from the peer: it must be a tool's name before it names a download,
    // a folder or a mask.
    if (tool == nullptr || !IsToolName(tool)) {
        LogError(TRACE_POINT(), E_INVALIDARG, L"The peer asked for a tool with an unfit name");
        return 0;
    }
    if (m_starting) {
        LogError(TRACE_POINT(), E_PENDING, L"A tool is being started; the peer's request is refused");
        return 0;
    }
    const std::string name = tool;
    CComPtr<CJovItem> item;
    // A downloading entry can carry the name too, but it is not enabled, so it takes the download
    // branch and is replaced by the installed tool.
    if (SUCCEEDED(GetItemByName(tool, &item)) && item->IsEnabled()) {
        if (Ask(Question(211, "Do you want to run the tool %s?", name).c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES)
            return 0;
    } else {
        // DownloadAndAdd overwrites the pointer without releasing it, so a reference to a disabled
        // item has to be given up first.
        item.Release();
        if (Ask(Question(210, "Do you want to download and run the tool %s?", name).c_str(),
                MB_YESNO | MB_ICONQUESTION) != IDYES)
            return 0;
        if (FAILED(TRACE_POINT().Check(DownloadAndAdd(tool, false, &item))) || !item) return 0;
    }
    // The question and the download take time, and destruction of the manager may have begun
    // meanwhile.
    if (m_stopping) return 0;
    // A tool that is already active counts as running and is left alone, because Activate would
    // switch it off. S_FALSE, the answer to an ignored click, does not count as running.
    HRESULT hr = S_OK;
    if (!item->IsActive()) hr = TRACE_POINT().Check(Activate(item));
    // Running means on the face (an animation has played): a failed start answers 0.
    const bool runs = hr == S_OK && (item->IsActive() || item->GetType() == JOV_ANIMATION);
    return runs ? 1 : 0;
}

// The user is not asked. A tool that is not listed or not active needs no stopping, and the name
// is only compared with the list.
void CJovManager::StopToolHere(const char* tool) {
    if (tool == nullptr || *tool == '\0') return;
    CComPtr<CJovItem> item;
    if (SUCCEEDED(GetItemByName(tool, &item)) && item->IsActive()) TRACE_POINT().Check(StopItem(item));
}

// Waits for the download, unlike DownloadInBackground, because the caller wants to start the tool
// next. Whatever goes wrong in the download is answered with kDownloadFailed.
HRESULT CJovManager::DownloadAndAdd(const char* name, bool, CJovItem** item) {
    if (item == nullptr) return TRACE_POINT().Check(E_POINTER);
    *item = nullptr;
    if (name == nullptr || !IsToolName(name)) return TRACE_POINT().Check(E_INVALIDARG);
    if (m_client == nullptr) return TRACE_POINT().Check(E_POINTER);
    CListItem record;
    if (FAILED(TRACE_POINT().Check(m_client->DownloadAccessory(DidiFolder(), name, &record)))) return kDownloadFailed;
    // The list takes its own reference in ReplaceOrAdd; Detach then hands this one to the caller.
    CComPtr<CJovItem> fresh = MakeComObject<CStandardJov>(record);
    ReplaceOrAdd(fresh);
    TRACE_POINT().Check(DeleteOlderVersions(fresh));
    *item = fresh.Detach();
    return S_OK;
}

// Deletes the folders of the same tool whose version is lower than the item's. For an item of
// version 2, version 1 goes and version 3 stays. A folder that cannot be deleted is logged and the
// next one is tried.
HRESULT CJovManager::DeleteOlderVersions(CJovItem* item) {
    if (item == nullptr) return TRACE_POINT().Check(E_POINTER);
    if (IsFixedOrDownloading(item->GetType())) return S_OK;
    const std::string name = item->GetName();
    std::string base, version;
    if (!SplitToolVersion(name, base, version)) return TRACE_POINT().Check(E_UNEXPECTED);
    // Only names of the tool form with a numeric version are compared, and only such names
    // ever reach a mask or a delete.
    if (!IsToolName(name) || !IsNumericVersion(version)) return S_OK;
    const std::string folder = item->GetFolder();
    std::vector<std::string> found;
    // The mask is wider than the tool: Hat_* also finds Hat_Bob_1. The base of each found name is
    // therefore compared exactly before anything is deleted.
    FindInstalled(folder, base + "_*", found);
    for (const std::string& other : found) {
        if (other == name || !IsToolName(other)) continue;
        std::string otherBase, otherVersion;
        if (!SplitToolVersion(other, otherBase, otherVersion) || otherBase != base || !IsNumericVersion(otherVersion))
            continue;
        if (CompareVersions(otherVersion, version) < 0) TRACE_POINT().Check(DeleteFolder(folder + other));
    }
    return S_OK;
}

// Adds installed tools whose names end in today's local date and "TEST". The date is day, month
// and year in 2, 2 and 4 digits, which with its NUL takes 9 of the 16 bytes.
HRESULT CJovManager::OnListComplete() {
    char date[16] = {};
    const std::time_t now = m_clock();
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%d%m%Y", &local);
    const std::string folder = DidiFolder();
    std::vector<std::string> names;
    FindInstalled(folder, std::string("*_*-") + date + "TEST", names);
    // At most the first four in the finder's order are listed.
    if (names.size() > 4) names.resize(4);
    for (const std::string& name : names) {
        // These tools get a record made from the folder name instead of one from the catalogue.
        // The kind has to be set before the key, which is worked out from both.
        CListItem record;
        record.folder = folder;
        record.sysname = name;
        record.colorIcon = name + "_Color50.bmp";
        record.grayIcon = name + "_Gray50.bmp";
        record.animatedIcon = name + "_Color50.gif";
        record.kind = GetToolTypeFromName(name);
        record.key = GetKeyFromName(name, record.kind);
        CComPtr<CJovItem> item = MakeComObject<CStandardJov>(record);
        AddItem(item);
        if (item->GetType() == JOV_DANCE) TRACE_POINT().Check(StartItem(item));
    }
    return S_OK;
}

// Found names are added to what `names` already holds; an empty folder text is refused before any
// search.
HRESULT CJovManager::FindInstalled(const std::string& baseFolder, const std::string& mask,
                                   std::vector<std::string>& names) {
    if (baseFolder.empty()) return E_INVALIDARG;
    CFileFinder finder;
    finder.FindFolders(baseFolder, mask, false);
    for (int i = 0; i < finder.GetFileCount(); ++i) {
        // Trailing separators have to go first, or the name after the last one would be empty:
        // /data/Hat_Bob_1/ gives Hat_Bob_1. Without a separator, rfind's npos plus 1 is 0 and the
        // whole path is the name.
        std::string path = finder.GetFilePath(i).GetFullPath();
        while (!path.empty() && path.back() == '/') path.pop_back();
        // The folder's own name, whatever the folders above it are called.
        const std::string name = path.substr(path.rfind('/') + 1);
        if (name.find('_') != std::string::npos) names.push_back(name);
    }
    return S_OK;
}

// Writes the tool's server ID into the music-library record of its track, for tools whose author
// is this user. Where there is nothing to link the answer is S_OK, and the work itself is done
// later by a worker.
HRESULT CJovManager::LinkLibrary(const CListItem& record) {
    if (IsFixedOrDownloading(record.kind) || record.author != m_userName || !m_engine || record.trackId.empty())
        return S_OK;
    CComPtr<IStream> stream;
    HRESULT hr = TRACE_POINT().Check(CoMarshalInterThreadInterfaceInStream(IID_IEngine, m_engine, &stream));
    if (FAILED(hr)) return hr;
    // Copied because the record belongs to the sender of the message and may be gone when the
    // worker runs.
    const std::string trackId = record.trackId;
    const LONG serverId = record.id;
    StartWorker([this, stream, trackId, serverId]() mutable {
        {
            // The lock and the worker's engine pointer are released at the end of this block,
            // before the message that says the worker is finished.
            std::lock_guard serial(g_libraryLinkLock);
            CComPtr<IEngine> engine;
            if (SUCCEEDED(EngineFromStream(stream, engine))) {
                WalkRecords(engine, [&](IRecord* r, const std::string& id) {
                    // A server ID of 0 marks a record not linked yet: 0 with the right track ID is
                    // written and ends the walk, while a record that already has a number is left
                    // alone. Starting at -1 keeps a value that was never filled in from passing as
                    // 0.
                    LONG current = -1;
                    if (FAILED(TRACE_POINT().Check(r->get_DidiServerID(&current))) || current != 0 || id != trackId)
                        return false;
                    TRACE_POINT().Check(r->put_DidiServerID(serverId));
                    return true;
                });
            }
        }
        PostMessageW(m_hwnd, WM_TOOLMGR_FREE_MARSHAL, 0, 0);
    });
    return S_OK;
}

// Deletes without asking the user and, as undo is not requested, without the recycle bin. A path
// that does not exist gives S_FALSE, which the callers' checks take as success.
HRESULT CJovManager::DeleteFolder(const std::string& path) {
    std::string list = path;
    list.push_back('\0');  // the list ends with an empty name
    SHFILEOPSTRUCTA operation{};
    operation.hwnd = m_hwnd;
    operation.wFunc = FO_DELETE;
    operation.pFrom = list.c_str();
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
    const int result = SHFileOperationA(&operation);
    if (result == 0) return S_OK;
    if (result == DE_PATH_NOT_FOUND) return S_FALSE;
    return TRACE_POINT().Check(E_FAIL);
}
