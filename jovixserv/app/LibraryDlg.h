// CLibraryDlg: the music library window (dialog 193). It creates the music library engine
// (class Engine) in this process, points it at the library file and the user's music folder,
// and lists every record as a row (title, artist, time, album) with a status image. A
// double click opens the track in the track editor (class ProxyEditor, through IProxyEditor
// only); the document the editor returns is stored in the record. The window also keeps the
// rows' status images in step with the web service, registers the user's tracks as user
// tools and publishes a track's Didi document (LibraryDlgStatus.cpp, LibraryDlgPublish.cpp).
//
// The window, the engine, the records and every web call live on the UI thread. Three kinds
// of worker (the fill, the status and the publish confirmation) reach the engine and the
// records only through interfaces marshalled for them, touch nothing of the window object,
// and hand their results back by window messages to the window's handle; each kind runs one
// at a time in the program.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "didi2mp3/dexoeditor/DidiEditor.h"
#include "didi2mp3/razazaza/Razazaza.h"
#include "jovixserv/client/ClientMessages.h"
#include "jovixserv/common/MsTimer.h"
#include "jovixserv/skin/ILibraryDlgNotify.h"
#include "jovixserv/skin/NoFlickerListCtrl.h"
#include "jovixserv/skin/SkinBaseButton.h"
#include "jovixserv/skin/SkinBaseDialog.h"
#include "platform/afx/ImageList.h"
#include "platform/com/ComBSTR.h"
#include "platform/com/ComPtr.h"
#include "platform/com/DispEventSink.h"

class CClientHost;

// The window's private messages (sent or posted by its workers).
constexpr UINT WM_LIBRARY_ROW_RECORD = WM_USER + 101;
constexpr UINT WM_LIBRARY_FILL_DONE = WM_USER + 102;
constexpr UINT WM_LIBRARY_ROW_STATUS = WM_USER + 103;
constexpr UINT WM_LIBRARY_STATUS_DONE = WM_USER + 104;
constexpr UINT WM_LIBRARY_PUBLISH_DONE = WM_USER + 107;

class CLibraryDlg : public CSkinBaseDialog {
public:
    // Track status, shown as the row's image.
    enum Status { kNoDidi = 0, kOwnDidi = 1, kAuthored = 2, kBought = 3 };
    // Cookies of the asynchronous web calls.
    static constexpr std::int32_t kCookieTracks = 1;
    static constexpr std::int32_t kCookieStatus = 2;
    static constexpr std::int32_t kCookieUserTool = 3;
    static constexpr UINT_PTR kPublishTimer = 1;
    static constexpr UINT kPublishTimerMs = 50;
    static constexpr double kRepublishMs = 300000.0;
    static constexpr DWORD kConfirmWaitMs = 5000;
    static constexpr char kLibraryPathValue[] = "LibraryPath";
    static constexpr char kRectValue[] = "LibraryDlg_Rect";

    // What the window reaches outside itself; each one empty takes the program's own.
    struct Services {
        CClientHost* client = nullptr;                    // the web-service client
        std::function<std::wstring()> userName;           // the logged-in user
        // The folder browser: true and the folder's path when one was chosen.
        std::function<bool(HWND owner, std::wstring& folder)> chooseFolder;
        // The publish stopwatches' counter and its frequency.
        Wrappers::CMsTimer::CounterSource counter = nullptr;
        Wrappers::CMsTimer::CounterSource frequency = nullptr;
        std::function<ULONGLONG()> clockMs;               // the confirmation wait's monotonic clock
        DWORD confirmWaitMs = kConfirmWaitMs;
    };

    explicit CLibraryDlg(CWnd* parent = nullptr);
    CLibraryDlg(CWnd* parent, Services services);
    ~CLibraryDlg() override;

    // Makes the window (hidden), a pop-up owned by `parent`.
    BOOL Create(CWnd* parent);

    // The engine with a new reference (null when it could not be made); E_POINTER for a null out.
    HRESULT GetEngine(IEngine** engine);
    HRESULT SetNotify(ILibraryDlgNotify* notify);
    // Ends a running edit.
    HRESULT StopEditing();

    // The part count of a Didi document: the text of the first ATTRIBUTE named "Part Count"
    // under ATTRIBUTES, read as its leading decimal digits (none: 0); 0 without such an
    // element; the load failure (negative) for a document that does not load.
    static int GetPartCount(const wchar_t* didi);
    // The status reply of GetLibraryItemStatus as a map from track id to status: 3 bought, 2
    // authored by `user`, else 0; the first of a repeated id counts. Blank text between the
    // children is skipped; any other child that is no element with "client_id" fails the
    // whole reply.
    static HRESULT ReadStatusReply(const wchar_t* reply, const std::wstring& user, std::map<std::wstring, int>* statuses);
    // The time column's text of a length in seconds: "m:ss".
    static std::wstring FormatLength(LONG seconds);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

    // _IEngineEvents.
    virtual HRESULT OnLibraryUpdated();
    virtual HRESULT OnRecordAdded(IDispatch* record);
    virtual HRESULT OnLoadFinished();
    // _IProxyEditorEvents.
    virtual HRESULT OnEditFinished(BSTR musicFile, BSTR didi, short errorCode);
    virtual HRESULT OnEditSaved(BSTR musicFile, BSTR didi);

    static constexpr DispMember<CLibraryDlg> kEngineEvents[] = {
        DispMethod<&CLibraryDlg::OnLibraryUpdated>(L"OnLibraryUpdated", DISPID_ONLIBRARYUPDATED),
        DispMethod<&CLibraryDlg::OnRecordAdded>(L"OnRecordAdded", DISPID_ONRECORDADDED),
        DispMethod<&CLibraryDlg::OnLoadFinished>(L"OnLoadFinished", DISPID_ONLOADFINISHED),
    };
    static constexpr DispMember<CLibraryDlg> kEditorEvents[] = {
        DispMethod<&CLibraryDlg::OnEditFinished>(L"OnEditFinished", DISPID_ONEDITFINISHED),
        DispMethod<&CLibraryDlg::OnEditSaved>(L"OnEditSaved", DISPID_ONEDITSAVED),
    };

    // For the main window and the tests.
    CNoFlickerListCtrl& List() { return m_list; }
    CSkinBaseButton& BrowseButton() { return m_browse; }
    CSkinBaseButton& PublishButton() { return m_publish; }
    IProxyEditor* Editor() const { return m_editor; }
    int SortColumn() const { return m_sortColumn; }
    bool SortDescending() const { return m_sortDescending; }
    // The record of a row (no new reference), or null.
    IRecord* RowRecord(int row);
    int RowImage(int row);
    std::int32_t AuthorNumber() const { return m_authorNumber; }
    // Whether a fill worker is running.
    bool IsFilling() const { return m_fill != nullptr; }

    void OnBrowseFolder();
    void OnSetMusicFolder();
    void OnPublish();
    void OnColumnClick(int column);
    // A double click on `row` (-1: outside the rows).
    void OnDblClkList(int row);
    // Applies the publish rule to the publish button.
    void OnTimer(UINT_PTR id);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnGetMinMaxInfo(MINMAXINFO* info) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    struct FillBlock;
    struct StatusWork;
    struct PublishBlock;

    void AddSkin();
    void InitColumns();
    void ClearList();
    void StartFill();
    static void FillWorker(std::shared_ptr<FillBlock> block);
    LRESULT OnRowRecord(int row, FillBlock* block);
    void OnFillDone(unsigned generation, FillBlock* block);
    // Appends a row for a record of the UI thread, holding a reference.
    void AddRow(IRecord* record);
    void SetRowTexts(int row, IRecord* record);
    // Stores `folder` as the music folder and starts indexing it; false when none was chosen.
    bool ChooseAndIndexFolder();
    void SortByColumn();
    static int CALLBACK CompareRows(LPARAM first, LPARAM second, LPARAM self);
    void SetSortArrows();
    LRESULT OnCustomDraw(NMLVCUSTOMDRAW* draw);
    void OnDestroy();
    // Ends the edit session held: EndEdit, the sink disconnected, the editor released.
    void EndEditSession();
    // Opens `record` in the track editor and listens to its events.
    HRESULT StartEditSession(IRecord* record);

    // Status (LibraryDlgStatus.cpp).
    void OnClientDone(const CommandNotification* done);
    HRESULT HandleStatusReply(const wchar_t* reply);
    static void StatusWorker(std::shared_ptr<StatusWork> work);
    void OnRowStatus(int row, StatusWork* work);
    void OnStatusDone(StatusWork* work);
    void SetRowImage(int row, int status);
    // Asks the service for the status of one record.
    void RequestStatus(IRecord* record);

    // Publishing (LibraryDlgPublish.cpp).
    bool PublishAllowed();
    void Publish(IRecord* record, BSTR didi);
    // Sends the document to the service and stores the id it is kept under in the record;
    // `id` is the track's.
    HRESULT Upload(IRecord* record, BSTR didi, CComBSTR& id);
    static void PublishWait(std::shared_ptr<PublishBlock> block);
    void OnPublishDone();

    CClientHost* Client() const;
    std::wstring UserName() const;

    Services m_services;
    CNoFlickerListCtrl m_list;
    CComPtr<IEngine> m_engine;
    CComPtr<IProxyEditor> m_editor;
    ILibraryDlgNotify* m_notify = nullptr;  // not owned
    std::map<std::wstring, Wrappers::CMsTimer> m_publishTimes;  // by track id
    int m_sortColumn = -1;
    bool m_sortDescending = true;
    CImageList m_rowImages;
    CSkinBaseButton m_browse;
    CSkinBaseButton m_publish;
    std::int32_t m_authorNumber = 0;

    CDispEventSink<CLibraryDlg> m_engineSink{this, DIID__IEngineEvents, kEngineEvents};
    CDispEventSink<CLibraryDlg> m_editorSink{this, DIID__IProxyEditorEvents, kEditorEvents};
    std::shared_ptr<FillBlock> m_fill;  // the running fill
    unsigned m_fillGeneration = 0;
    std::set<std::wstring> m_userTools;  // track ids registered as user tools
    bool m_publishing = false;
    bool m_destroyed = false;
};
