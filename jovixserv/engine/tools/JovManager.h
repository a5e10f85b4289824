// CJovManager: the tool manager. It keeps the list of tools shown in the icon lists,
// built from the web service's catalogue and the tool folders installed in the Didi data
// folder; downloads missing and new tools in the background; puts tools on and takes
// them off through the 3D engine; starts and stops shared games through the peer link;
// and tells one listener (IJovList) of every change.
//
// Threads: everything runs on the UI thread that calls Init (the thread of the manager's
// window): every IJovManager call, every change of the item list and every 3D engine
// call. The list, refresh, music-path and library-link workers work on copies and hand
// their results to the window by messages; the music library's engine reaches them only
// marshalled. The peer link calls IToolStatusCB on its own thread: those calls are sent
// to the window and answered on the UI thread. The workers are waited for (serving
// messages) before the manager goes.
//
// The members of the application it uses are handed in: the web-service client, the peer
// link and the logged-in user's name. The owner clears the link's tool-status callback
// before releasing the manager.
#pragma once

#include <atomic>
#include <ctime>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "didi2mp3/razazaza/Razazaza.h"
#include "jovixserv/client/ListItem.h"
#include "jovixserv/engine/link/IToolStatusCB.h"
#include "jovixserv/engine/records/AccessoryParams.h"
#include "jovixserv/engine/tools/AccessoryEngineCalls.h"
#include "jovixserv/engine/tools/IJovList.h"
#include "jovixserv/engine/tools/IJovManager.h"
#include "platform/com/ComPtr.h"
#include "platform/user/WinDef.h"

class CClientHost;
class CDidiCommunication;
class CToolWorker;
struct CommandNotification;

class CJovManager final : public IToolStatusCB, public IJovManager {
public:
    // Shows a message box: the text and MB_* type; the answer is IDYES, IDNO, IDOK...
    using MessageBoxFunction = std::function<int(HWND owner, const char* text, UINT type)>;
    // The current time (for the dates of the local test tools).
    using Clock = std::function<std::time_t()>;

    // `client`, `link` may be null (no catalogue, no games); `userName` is the logged-in user.
    CJovManager(CClientHost* client, CDidiCommunication* link, std::string userName);
    ~CJovManager() override;

    // The program's defaults: real message boxes with the program's name, the system clock
    // and the 3D engine. Call before Init.
    void SetMessageBox(MessageBoxFunction function) { m_messageBox = std::move(function); }
    void SetClock(Clock clock) { m_clock = std::move(clock); }
    void SetEngineCalls(AccessoryEngineCalls calls) { m_engineCalls = std::move(calls); }

    // Creates the manager's window (a child of `parent`; null: a message-only window),
    // shows the connecting entry and asks for the catalogue. E_POINTER without a listener.
    HRESULT Init(HWND parent, IEngine* engine, IJovList* listener);
    HWND GetWindow() const { return m_hwnd; }
    // The music library's engine given to Init (no new reference), or null.
    IEngine* GetLibraryEngine() const { return m_engine; }
    int GetPerTypeLimit() const { return m_perTypeLimit; }
    size_t GetCount() const { return m_items.size(); }
    // True while no worker runs (every started worker has ended and been joined).
    bool IsIdle();

    // The main window's Stop and Play. S_FALSE when already suspended / not suspended.
    HRESULT SuspendAccessories();
    HRESULT ResumeAccessories();

    // IJovManager
    // Asks for the catalogue again; while the first catalogue is missing (its request failed),
    // asks for that one instead, and S_FALSE while its answer is still pending.
    HRESULT Refresh() override;
    HRESULT GetItemByName(const char* name, CJovItem** item) override;
    HRESULT GetItemAt(unsigned int index, CJovItem** item) override;
    HRESULT PositionOf(CJovItem* item, int* position) override;
    HRESULT Activate(CJovItem* item) override;
    HRESULT Animate(CJovItem* item) override;
    HRESULT Download(CJovItem* item) override;

    // IToolStatusCB, on the peer link's thread (answered on the UI thread).
    int OnStartTool(const char* tool, int reserved) override;
    void OnStopTool(const char* tool, int reserved) override;
    void OnToolReserved() override {}

    // The steps below are the manager's own; public for its tests.
    HRESULT StartItem(CJovItem* item);
    HRESULT StopItem(CJovItem* item);
    HRESULT StartGame(CJovItem* item);
    HRESULT StopGame();
    HRESULT AddItem(CJovItem* item);
    // What DownloadAndAdd answers when the download itself failed (the service's error is
    // in the log).
    static constexpr HRESULT kDownloadFailed = static_cast<HRESULT>(-1);
    // Downloads the tool `name` and lists it; `unused` is not read.
    HRESULT DownloadAndAdd(const char* name, bool unused, CJovItem** item);
    HRESULT DeleteOlderVersions(CJovItem* item);
    HRESULT OnListComplete();
    // The names of the folders directly in `baseFolder` that match `mask`, in folder order.
    static HRESULT FindInstalled(const std::string& baseFolder, const std::string& mask,
                                 std::vector<std::string>& names);
    HRESULT LinkLibrary(const CListItem& record);
    HRESULT DeleteFolder(const std::string& path);
    void OnCommandDone(const CommandNotification& notification);

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

    int StartToolHere(const char* tool);
    void StopToolHere(const char* tool);
    int AnswerOnUiThread(UINT message, const char* tool);

    // Asks the web service for the first catalogue (cookie TOOLMGR_NOTIFY_LIST).
    HRESULT RequestCatalogue();
    // The first catalogue did not come: the connecting entry gives way to "Back" and
    // "Get New Tools!", so that the lists stay usable until a later request brings it.
    void ShowWithoutCatalogue();
    HRESULT DownloadInBackground(const CListItem& record);
    void InstallDownloaded(const CListItem& record);
    // Puts `fresh` in the place of the listed item of the same name (OnItemReplaced), or adds it.
    void ReplaceOrAdd(CJovItem* fresh);
    void RemoveListed(CJovItem* item);
    AccessoryParams MakeParams(CJovItem* item, std::int32_t flags);
    // Looks the item's track up in the music library (on a worker, through the marshalled
    // engine, while this thread serves messages) and writes its music file into `params`.
    HRESULT FindMusicPath(CJovItem* item, AccessoryParams& params);
    HRESULT AddToEngine(CJovItem* item, const AccessoryParams& params);
    int Ask(const char* text, UINT type);
    void StartWorker(std::function<void()> work);
    void ReapWorkers();
    // Sends a worker's message to the window; false once the manager is going.
    bool SendToWindow(UINT message, WPARAM wParam);
    std::string DidiFolder();

    // Set by the constructor, constant after.
    CClientHost* const m_client;
    CDidiCommunication* const m_link;
    const std::string m_userName;
    // UI thread only (the workers work on copies), down to m_catalogue.
    MessageBoxFunction m_messageBox;
    Clock m_clock;
    AccessoryEngineCalls m_engineCalls;

    IJovList* m_listener = nullptr;
    CComPtr<IEngine> m_engine;
    std::vector<CComPtr<CJovItem>> m_items;
    bool m_suspended = false;
    int m_perTypeLimit = 1;
    // Where the first catalogue stands: asked for (its answer pending), missing (never asked,
    // or its request failed: the next Refresh asks for it again), or listed.
    enum class Catalogue { Missing, Asked, Listed };
    Catalogue m_catalogue = Catalogue::Missing;

    // Set by Init, before any worker starts or the link is given this manager; constant
    // until the destructor (read by the workers and the link's thread too).
    HWND m_hwnd = nullptr;
    DWORD m_uiThread = 0;
    bool m_starting = false;  // UI thread only: a start waits for its music-path worker
    std::atomic<bool> m_stopping{false};  // atomic
    std::list<std::unique_ptr<CToolWorker>> m_workers;  // UI thread only
};
