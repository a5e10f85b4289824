// CClientHost: the program's one way to the web service. Commands run one after another
// on the host's worker thread, in the executor window (CClientExecutor), which owns the
// SOAP client block. A caller either waits for its command (Execute without a target:
// the wait pumps messages, so the UI keeps running and re-entrant calls work) or is told
// at a window of its own (WM_CLIENT_DONE with a CommandNotification).
//
// Threads: the host, its window, the pending list and every notification belong to the
// thread that made the host (the UI thread); only the executor runs on the worker.
//
// Shut-down is bounded: the worker stops taking commands at once, and one that is still
// in a web call after the stop time-out is abandoned (as CThreadBase does). What such a
// worker may still touch (the executor, its block, the commands it holds) is then handed
// to it and freed by the worker itself when it finally ends.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "jovixserv/client/ClientExecutor.h"
#include "jovixserv/client/IClientCommand.h"
#include "jovixserv/client/ListItem.h"
#include "jovixserv/client/LoginCredentials.h"
#include "jovixserv/client/RegistrationInfo.h"
#include "platform/com/Bstr.h"
#include "jovixserv/common/ThreadBase.h"
#include "platform/com/ComPtr.h"

struct IRecord;

class CClientHost final : public Wrappers::CThreadBase {
public:
    static constexpr DWORD kStopTimeoutMs = 30000;

    // Creates the host window as a child of `parent` (the desktop window; null makes a
    // message-only window), which starts the worker. `driverFactory` makes the worker's
    // SOAP client block; without one every command fails with E_INVALIDARG.
    explicit CClientHost(HWND parent, SoapClientDriverFactory driverFactory = {},
                         DWORD stopTimeoutMs = kStopTimeoutMs);
    ~CClientHost() override;

    // Runs `command` synchronously when `target` is null, else asynchronously; `out`
    // (asynchronous calls only) receives the command with one more reference.
    // E_POINTER for a null command and while the executor window does not exist (before
    // the worker made it, after Shutdown). A synchronous call returns the command's result,
    // or a failure when the host is shut down (E_ABORT) or the wait fails before the
    // command completes.
    HRESULT Execute(IClientCommand* command, const NotifyTarget* target, IClientCommand** out = nullptr);
    // Posts the command again, asynchronously, to the notify target stored in it.
    HRESULT Resubmit(IClientCommand* command);
    // Cancels every pending asynchronous command; each still completes (with result 1).
    HRESULT CancelAll();
    // Ends the worker and destroys the host window. A second call does nothing.
    HRESULT Shutdown();

    // The web service's operations (ClientHostOperations.cpp). Synchronous ones return the
    // command's result and copy its outputs only when it succeeded; asynchronous ones
    // return S_OK or the posting failure.
    // 0 connected, 1 the SOAP client cannot be made, else the SOAP client's failure.
    HRESULT Connect();
    HRESULT Login(const LoginCredentials& credentials);
    HRESULT Logout();
    // `answer`: 0 registered, any other value the user name is taken.
    HRESULT Register(const RegistrationInfo& info, std::int32_t* answer);
    HRESULT GetMandVer(std::string& mandatoryVersion, std::string& mandatoryLink, std::string& optionalVersion,
                       std::string& optionalLink);
    HRESULT IAmAlive(const NotifyTarget& target);
    HRESULT HasVirtualAccessory(bool* answer);
    // The notification's data is the std::vector<CListItem> of the list.
    HRESULT GetAccessoriesAsync(const std::string& folder, const NotifyTarget& target);
    HRESULT DownloadAccessory(const std::string& folder, const std::string& sysname, CListItem* item);
    // Downloads a copy of `item`; the notification's data is the filled CListItem.
    HRESULT DownloadAccessoryAsync(const CListItem& item, const NotifyTarget& target, IClientCommand** command = nullptr);
    HRESULT StartProgram(const std::string& program);
    HRESULT FinishProgram(const std::string& program);
    // 0 when the service has no author numbers.
    HRESULT AddAuthor(std::int32_t* authorId);

    // The music library's tracks documents (ClientHostTracks.cpp, library dezodu_client_tracks).
    // The asynchronous ones return the first failure while building the document (and post
    // nothing), else the posting result; the notification's data is the reply (a BSTR the
    // receiver frees) or null.
    HRESULT UpdateTracks(std::span<IRecord* const> records, const NotifyTarget& target);
    HRESULT GetLibraryItemStatus(std::span<IRecord* const> records, const NotifyTarget& target);
    HRESULT AddUserTool(BSTR tagHash, const NotifyTarget& target);
    // Saves the Didi document ("customDidi"), then maps the track to it. `outServerId` is
    // set from the saved document as soon as it is saved; 0 when both calls succeed.
    HRESULT SaveTrackMap(BSTR tagHash, std::int32_t serverId, std::int32_t authorId, const std::string& didi,
                         std::int32_t* outServerId);

    HWND GetWindow() const { return m_hwnd; }
    // The executor window, or null while commands cannot be posted.
    HWND GetExecutorWindow() const;
    // Waits up to `milliseconds` for the worker to make the executor window, serving this
    // thread's messages; a WM_QUIT that comes meanwhile is in the queue again afterwards.
    // True when commands can be posted.
    bool WaitUntilReady(DWORD milliseconds);
    size_t GetPendingCount() const { return m_pending.size(); }

protected:
    DWORD Run() override;

private:
    // What the worker shares with the host; outlives the host when the worker is abandoned.
    struct WorkerContext {
        // Set on the host's thread before the worker starts, constant after.
        SoapClientDriverFactory driverFactory;
        HWND hostWindow = nullptr;
        HANDLE stopEvent = nullptr;
        std::atomic<bool> stopping{false};          // atomic
        std::atomic<HWND> executorWindow{nullptr};  // atomic
        std::mutex lock;
        std::unique_ptr<CClientExecutor> executor;            // guarded by lock
        std::vector<CComPtr<IClientCommand>> abandoned;       // guarded by lock
    };

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void OnDone(WPARAM wParam, LPARAM lParam);
    HRESULT Post(IClientCommand* command, bool async);
    HRESULT WaitFor(IClientCommand* command);
    bool TakeRemembered(IClientCommand* command);
    void DropSyncReference(IClientCommand* command);

    std::shared_ptr<WorkerContext> m_context;  // made by the constructor, constant after
    // The host's thread alone, from here on.
    std::list<CComPtr<IClientCommand>> m_pending;           // asynchronous, in posting order
    std::vector<CComPtr<IClientCommand>> m_syncInFlight;    // synchronous commands not completed yet
    std::vector<IClientCommand*> m_remembered;              // synchronous completions for outer waits
    HWND m_hwnd = nullptr;
    bool m_shutDown = false;
};
