// CLibraryDlg: the window, the engine and its events, the fill of the list, the rows, sorting,
// drawing, the music folder and editing.
#include "jovixserv/app/LibraryDlg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <thread>

// The track editor runs in a program of its own: this makes its objects answer IProxyEditor
// in this program (through their IDispatch), so that a double click can create one.
#include "didi2mp3/dexoeditor/ProxyEditorRemoteProxy.h"
#include "didi2mp3/razazaza/EngineProxy.h"
#include "jovixserv/app/AppMessageBox.h"
#include "jovixserv/app/AppResources.h"
#include "jovixserv/app/DovivServApp.h"
#include "jovixserv/app/FailureReason.h"
#include "jovixserv/client/ClientHost.h"
#include "jovixserv/common/DidiFolder.h"
#include "jovixserv/common/Settings.h"
#include "jovixserv/common/TracePoint.h"
#include "platform/com/Activation.h"
#include "platform/com/ComBSTR.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Marshal.h"
#include "platform/commdlg/ShlObj.h"
#include "platform/kernel/GlobalMemory.h"
#include "platform/kernel/Text.h"
#include "platform/user/controls/HeaderDefs.h"
#include "platform/user/controls/ImageList.h"
#include "platform/user/controls/ListViewDefs.h"

namespace {

// The image list treats pixels of this colour as transparent when the row images are added with
// ImageList_AddMasked; the bitmap skin parts get the same key.
constexpr COLORREF kKey = RGB(255, 0, 255);
constexpr COLORREF kListText = RGB(0xC0, 0xC0, 0xC0);
constexpr DWORD kListExtendedStyle = LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP;
// CompareRows reads cell texts into buffers one character longer than this. Two texts that differ
// only beyond their first 255 characters therefore compare as equal.
constexpr int kMaxSortText = 255;
// Must stay the index that InitColumns gives the Time column, because CompareRows chooses the
// numeric comparison by it.
constexpr int kTimeColumn = 2;
constexpr UINT kSetRedraw = 0x000B;  // WM_SETREDRAW

// One fill runs at a time in the program.
std::mutex g_fillLock;

// The length comes from the BSTR itself, so embedded null characters survive; a null BSTR reads as
// an empty text.
std::wstring Text(BSTR text) { return text != nullptr ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// The seconds of a time column's text "m:ss"; -1 for another text.
long SecondsOf(const std::wstring& text) {
    // Example: for "3:07" the colon is at 1, the minutes are 3 and the seconds 7, so the result is
    // 3 * 60 + 7 = 187. An empty text, or one starting with the colon, gives -1.
    const auto colon = text.find(L':');
    if (colon == std::wstring::npos || colon == 0) return -1;
    wchar_t* end = nullptr;
    const long minutes = std::wcstol(text.c_str(), &end, 10);
    // The minutes must run right up to the colon; "3a:07" stops at the "a" and is refused.
    if (end != text.c_str() + colon) return -1;
    const long seconds = std::wcstol(text.c_str() + colon + 1, &end, 10);
    // Anything left after the seconds makes it no time, and CompareRows then falls back to
    // comparing texts.
    if (*end != L'\0') return -1;
    return minutes * 60 + seconds;
}

}  // namespace

// A fill's shared state. The worker holds it for its run; the window holds the running one.
struct CLibraryDlg::FillBlock {
    // Set on the UI thread before the worker starts, constant after.
    HWND list = nullptr;
    // Only the handle is kept, since the window object may be gone while the worker still runs; a
    // message to a destroyed window merely fails.
    HWND dialog = nullptr;
    // The engine handed to the worker, then each row's record handed to the window in turn;
    // null once taken. Written by the worker; the window takes it while the worker waits in
    // SendMessage, or after the worker has posted its end.
    CComPtr<IStream> stream;
    // Set by the UI thread when the library is loaded again or the window goes; the worker reads
    // it before each row.
    std::atomic<bool> cancelled{false};  // atomic
    unsigned generation = 0;  // tells the window's fills apart; set before the worker starts
    bool collected = false;  // written by the worker; read by the window after the worker's end is posted
    // The row being handed over: its texts (while the worker waits for the window, in SendMessage).
    std::wstring texts[4];
    // How many entries of texts are valid for this row. They are filled without gaps, so the index
    // of a text is also its column.
    int textCount = 0;

    // Runs on whichever thread lets go of the block last, the worker's or the window's.
    ~FillBlock() { DropHandOver(); }

    // A hand-over nobody took (the window gone before it took a record) gives its
    // interface back.
    void DropHandOver() {
        // The marshalled stream holds a reference on the object. Releasing the stream alone would
        // leave that reference behind, so the marshal data is released first.
        if (!stream) return;
        CoReleaseMarshalData(stream);
        stream.Release();
    }
};

CLibraryDlg::CLibraryDlg(CWnd* parent) : CLibraryDlg(parent, Services()) {}

// An empty folder chooser, clock, counter or frequency is replaced here once. An empty client or
// user name stays empty and is looked up at each call by Client() and UserName(), so a login after
// construction is seen.
CLibraryDlg::CLibraryDlg(CWnd* parent, Services services)
    : CSkinBaseDialog(IDD_LIBRARY, parent), m_services(std::move(services)) {
    if (!m_services.chooseFolder) {
        m_services.chooseFolder = [](HWND owner, std::wstring& folder) {
            BROWSEINFOW info{};
            info.hwndOwner = owner;
            info.lpszTitle = L"Select a directory";
            PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
            // Null means the user cancelled; folder keeps its old value.
            if (chosen == nullptr) return false;
            wchar_t path[MAX_PATH] = {};
            // Fails for a chosen item that has no place in the file system. The item list belongs
            // to the caller, so it is freed on both outcomes, after the path was read from it.
            const bool ok = SHGetPathFromIDListW(chosen, path) != FALSE;
            CoTaskMemFree(chosen);
            if (ok) folder = path;
            return ok && !folder.empty();
        };
    }
    if (!m_services.clockMs) m_services.clockMs = [] { return GetTickCount64(); };
    if (m_services.counter == nullptr) m_services.counter = &QueryPerformanceCounter;
    if (m_services.frequency == nullptr) m_services.frequency = &QueryPerformanceFrequency;
    // A failure leaves m_engine null and the object usable; OnInitDialog then refuses to set up
    // the window.
    TRACE_POINT().Check(
        CoCreateInstance(CLSID_Engine, nullptr, CLSCTX_ALL, IID_IEngine, reinterpret_cast<void**>(&m_engine)));

    MapCommand(IDC_LIBRARY_SET_FOLDER, [this] { OnSetMusicFolder(); });
    MapCommand(IDC_LIBRARY_BROWSE, [this] { OnBrowseFolder(); });
    MapCommand(IDC_LIBRARY_PUBLISH, [this] { OnPublish(); });
}

CLibraryDlg::~CLibraryDlg() {
    // The window has to be destroyed here, while the object is still a CLibraryDlg. In a base
    // destructor the virtual WindowProc would no longer reach this class, and OnDestroy would not
    // run.
    if (m_hWnd != nullptr && ::IsWindow(m_hWnd)) DestroyWindow();
    // Does nothing if OnDestroy has already ended the session.
    EndEditSession();
    // The detached worker may outlive this object. It holds its own share of the block and stops
    // before its next row.
    if (m_fill) m_fill->cancelled = true;
}

BOOL CLibraryDlg::Create(CWnd* parent) { return CDialog::Create(IDD_LIBRARY, parent); }

// The caller owns the reference it receives. S_OK does not prove there is an engine, so the
// pointer must be checked as well.
HRESULT CLibraryDlg::GetEngine(IEngine** engine) {
    if (engine == nullptr) return E_POINTER;
    *engine = m_engine;
    if (*engine != nullptr) (*engine)->AddRef();
    return S_OK;
}

HRESULT CLibraryDlg::SetNotify(ILibraryDlgNotify* notify) {
    // A plain pointer without a reference: the receiver must stay alive, or be replaced with null,
    // for as long as OnLoadFinished can arrive.
    m_notify = notify;
    return S_OK;
}

HRESULT CLibraryDlg::StopEditing() {
    EndEditSession();
    return S_OK;
}

CClientHost* CLibraryDlg::Client() const {
    // A client given in Services wins over the application's. The result may be null when there is
    // no application object, and OnRecordAdded and OnFillDone then leave out their web calls.
    if (m_services.client != nullptr) return m_services.client;
    CDovivServApp* app = DovivApp();
    return app != nullptr ? app->ClientHost() : nullptr;
}

std::wstring CLibraryDlg::UserName() const {
    if (m_services.userName) return m_services.userName();
    CDovivServApp* app = DovivApp();
    return app != nullptr ? platform::Utf8ToWide(app->m_credentials.user) : std::wstring();
}

std::wstring CLibraryDlg::FormatLength(LONG seconds) {
    wchar_t text[32] = {};
    // Examples: 187 gives "3:07" and 3725 gives "62:05", as the minutes are not carried into
    // hours. SecondsOf reads this same form back for sorting, so the two must change together.
    std::swprintf(text, 32, L"%d:%02d", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
    return text;
}

void CLibraryDlg::DoDataExchange(CDataExchange* dx) {
    CSkinBaseDialog::DoDataExchange(dx);
    // Binds m_list to the control. Before this the list has no handle, which is why the row
    // methods test GetSafeHwnd first.
    DDX_Control(dx, IDC_LIBRARY_LIST, m_list);
}

void CLibraryDlg::AddSkin() {
    // W is the x at which the right-hand pieces begin and H the y at which the bottom ones begin;
    // the stretched pieces end at these edges or a few pixels past them.
    constexpr int W = 407, H = 312;
    struct Piece {
        WORD id;
        RECT rect;
        int horizontal, vertical, hit, shaped;
    };
    const Piece kBitmaps[] = {
        {IDB_MAIN_TOP_LEFT, {0, 0, -1, -1}, SKIN_LEFT, SKIN_TOP, SKIN_MOVE, 1},
        {IDB_MAIN_TOP, {17, 0, W, -1}, SKIN_STRETCH, SKIN_TOP, SKIN_MOVE, 0},
        {IDB_MAIN_TOP_RIGHT, {W, 0, -1, -1}, SKIN_RIGHT, SKIN_TOP, SKIN_RIGHT, 1},
        {IDB_MAIN_LEFT, {0, 22, -1, H}, SKIN_LEFT, SKIN_STRETCH, SKIN_MOVE, 0},
        {IDB_MAIN_RIGHT, {W + 9, 22, -1, H}, SKIN_RIGHT, SKIN_STRETCH, SKIN_RIGHT, 0},
        {IDB_LIBRARY_BOTTOM_LEFT, {0, H, -1, -1}, SKIN_LEFT, SKIN_BOTTOM, SKIN_MOVE, 1},
        {IDB_MAIN_BOTTOM, {17, H, W, -1}, SKIN_STRETCH, SKIN_BOTTOM, SKIN_BOTTOM, 0},
        {IDB_MAIN_BOTTOM_RIGHT, {W, H, -1, -1}, SKIN_RIGHT, SKIN_BOTTOM, SKIN_BOTTOM | SKIN_RIGHT, 1},
        {IDB_MAIN_MIDDLE, {17, 22, W + 9, H}, SKIN_STRETCH, SKIN_STRETCH, SKIN_MOVE, 0},
    };
    // The same nine places as the bitmaps, but with other joins: the top strip, for example,
    // starts at x 33 here and at x 17 above.
    const Piece kImages[] = {
        {IDR_PNG_MAIN_TOP_LEFT, {0, 0, -1, -1}, SKIN_LEFT, SKIN_TOP, SKIN_MOVE, 1},
        {IDR_PNG_MAIN_TOP, {33, 0, W + 4, -1}, SKIN_STRETCH, SKIN_TOP, SKIN_MOVE, 0},
        {IDR_PNG_MAIN_TOP_RIGHT, {W + 4, 0, -1, -1}, SKIN_RIGHT, SKIN_TOP, SKIN_RIGHT, 1},
        {IDR_PNG_MAIN_LEFT, {0, 33, -1, H}, SKIN_LEFT, SKIN_STRETCH, SKIN_MOVE, 0},
        {IDR_PNG_MAIN_RIGHT, {W + 5, 33, -1, H}, SKIN_RIGHT, SKIN_STRETCH, SKIN_RIGHT, 0},
        {IDR_PNG_LIBRARY_BOTTOM_LEFT, {0, H, -1, -1}, SKIN_LEFT, SKIN_BOTTOM, SKIN_MOVE, 1},
        {IDR_PNG_MAIN_BOTTOM, {106, H, W, -1}, SKIN_STRETCH, SKIN_BOTTOM, SKIN_BOTTOM, 0},
        {IDR_PNG_MAIN_BOTTOM_RIGHT, {W, H, -1, -1}, SKIN_RIGHT, SKIN_BOTTOM, SKIN_BOTTOM | SKIN_RIGHT, 1},
        // From x 32, where the left piece of our artwork ends (no seam between the two).
        {IDR_PNG_MAIN_MIDDLE, {32, 33, W + 5, H}, SKIN_STRETCH, SKIN_STRETCH, SKIN_MOVE, 0},
    };
    for (const Piece& piece : kBitmaps)
        AddBitmapPart(piece.id, piece.rect, piece.horizontal, piece.vertical, piece.hit, piece.shaped, kKey);
    AddSkinButton(&m_browse, IDB_LIBRARY_BROWSE, 360, 310, IDC_LIBRARY_BROWSE, SKIN_RIGHT, SKIN_BOTTOM,
                  "Browse for library path ...");
    AddSkinButton(&m_publish, IDB_LIBRARY_PUBLISH, 40, 310, IDC_LIBRARY_PUBLISH, SKIN_LEFT, SKIN_BOTTOM,
                  "Upload Didi");
    for (const Piece& piece : kImages)
        AddPngImage(piece.id, piece.rect, piece.horizontal, piece.vertical, piece.hit, 0);
}

// The column order is a contract: SetRowTexts writes columns 1 to 3 by number, FillWorker fills
// its texts in the same order, and kTimeColumn names column 2.
void CLibraryDlg::InitColumns() {
    m_list.InsertColumn(0, L"Name", LVCFMT_LEFT, 130);
    m_list.InsertColumn(1, L"Artist", LVCFMT_LEFT, 100);
    m_list.InsertColumn(2, L"Time", LVCFMT_LEFT, 50);
    m_list.InsertColumn(3, L"Album", LVCFMT_LEFT, 100);
    // Each image is 16 by 16. A row's image index is a Status value, so the order of the pictures
    // in the bitmap has to follow that enum.
    if (m_rowImages.Create(16, 16, ILC_COLOR16 | ILC_MASK, 5, 5)) {
        if (HBITMAP images = LoadBitmapW(nullptr, MAKEINTRESOURCEW(IDB_LIBRARY_ROW_IMAGES))) {
            // The image list copies the pixels, so the bitmap can be deleted straight after.
            ImageList_AddMasked(m_rowImages.GetSafeHandle(), images, kKey);
            DeleteObject(images);
        }
        m_list.SetImageList(&m_rowImages, LVSIL_SMALL);
    }
}

// The order matters. Controls, list and columns must be ready before the engine's events are
// connected, and the events before the library path is set, because setting it fires
// OnLibraryUpdated and that starts a fill into the list. FALSE comes back when there is no engine
// or its events cannot be connected.
BOOL CLibraryDlg::OnInitDialog() {
    // Nothing works without the engine.
    if (!m_engine) return FALSE;
    // The controls.
    UpdateData(FALSE);
    // The skin.
    AddSkin();
    SetWindowText(L"Dezodu library");
    // The list: black, grey text, on the skin's inner area.
    ::SetWindowPos(m_list.GetSafeHwnd(), nullptr, 28, 28, 368, 278, SWP_NOZORDER | SWP_NOACTIVATE);
    // The back colour is set twice on purpose of reach: this qualified call runs CListCtrl's own
    // version, while the unqualified one below is looked up on CNoFlickerListCtrl first.
    m_list.CListCtrl::SetBkColor(RGB(0, 0, 0));
    m_list.SetTextBkColor(RGB(0, 0, 0));
    m_list.SetBkColor(RGB(0, 0, 0));
    m_list.SetTextColor(kListText);
    // Dragging a header changes only the order in which columns are shown. Their indexes stay, so
    // sorting and the row texts still address the right column.
    m_list.SetExtendedStyle(kListExtendedStyle);
    AddWindowPart(&m_list, SKIN_STRETCH, SKIN_STRETCH);
    InitColumns();
    // Without a music folder the list waits behind the button that asks for one.
    if (RegGetString(kLibraryPathValue).empty()) {
        if (CWnd* button = GetDlgItem(IDC_LIBRARY_SET_FOLDER)) {
            button->ShowWindow(SW_SHOW);
            // Over the list it asks for: the template makes it the list's lower sibling.
            ::SetWindowPos(button->GetSafeHwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            // OnSetMusicFolder enables the list again once a folder is stored.
            m_list.EnableWindow(FALSE);
            AddWindowPart(button, SKIN_STRETCH, SKIN_TOP);
        }
    }
    // The skin's own set-up (its parts placed, its region cut).
    CSkinBaseDialog::OnInitDialog();
    // The engine's events.
    if (FAILED(TRACE_POINT().Check(m_engineSink.Advise(m_engine)))) return FALSE;
    // The library file: loading it fires OnLibraryUpdated at once.
    char didiFolder[MAX_PATH] = {};
    // If the folder cannot be had, the window still opens, just without a library file.
    if (SUCCEEDED(TRACE_POINT().Check(GetDidiFolder(didiFolder)))) {
        // The file name is appended directly, so the folder text has to end in its own separator.
        const std::wstring path = platform::Utf8ToWide(std::string(didiFolder) + "library.xml");
        TRACE_POINT().Check(m_engine->put_LibraryFilePath(CComBSTR(std::wstring_view(path))));
    }
    // The music folder is indexed in the background.
    const std::string folder = RegGetString(kLibraryPathValue);
    // The setting is stored as UTF-8 by ChooseAndIndexFolder and has to be widened for the engine.
    if (!folder.empty())
        TRACE_POINT().Check(m_engine->put_IndexFolder(CComBSTR(std::wstring_view(platform::Utf8ToWide(folder)))));
    // The buttons' tooltips, the timer that keeps the Upload button's state, and the window's
    // place in the main window's z-order group.
    ToolTip().Activate(TRUE);
    ::SetTimer(m_hWnd, kPublishTimer, kPublishTimerMs, nullptr);
    AddOwnZOrderLink(1);
    return TRUE;
}

// ---- Rows ----

IRecord* CLibraryDlg::RowRecord(int row) {
    if (m_list.GetSafeHwnd() == nullptr || row < 0 || row >= m_list.GetItemCount()) return nullptr;
    // The item data is the record pointer itself, and the row owns one reference to it. AddRow and
    // OnRowRecord take that reference, ClearList gives it back.
    return reinterpret_cast<IRecord*>(m_list.GetItemData(row));
}

int CLibraryDlg::RowImage(int row) {
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    // -1 stands for a list without a window or a row that does not exist.
    if (m_list.GetSafeHwnd() == nullptr || !m_list.GetItem(&item)) return -1;
    return item.iImage;
}

// Use this instead of a bare DeleteAllItems, which would drop the pointers without releasing the
// records.
void CLibraryDlg::ClearList() {
    if (m_list.GetSafeHwnd() == nullptr) return;
    for (int row = 0; row < m_list.GetItemCount(); ++row) {
        if (IRecord* record = RowRecord(row)) {
            // The pointer is cleared before the release, so the row never refers to a record that
            // may already be gone.
            m_list.SetItemData(row, 0);
            record->Release();
        }
    }
    m_list.DeleteAllItems();
}

void CLibraryDlg::SetRowTexts(int row, IRecord* record) {
    CComBSTR artist, album;
    LONG length = 0;
    // The texts are written until the first read that fails; the columns after it stay blank.
    // FillWorker follows the same order and the same rule.
    if (FAILED(record->get_Artist(&artist))) return;
    m_list.SetItemText(row, 1, Text(artist).c_str());
    if (FAILED(record->get_Length(&length))) return;
    m_list.SetItemText(row, 2, FormatLength(length).c_str());
    if (FAILED(record->get_Album(&album))) return;
    m_list.SetItemText(row, 3, Text(album).c_str());
}

void CLibraryDlg::AddRow(IRecord* record) {
    CComBSTR title;
    // A failed read is not fatal here: the row is still made, with an empty name.
    TRACE_POINT().Check(record->get_Title(&title));
    const int row = m_list.InsertItem(LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM, m_list.GetItemCount(), Text(title).c_str(),
                                      0, 0, kNoDidi, reinterpret_cast<LPARAM>(record));
    if (row < 0) return;
    // The row's reference is taken only once the row exists; a failed insertion has returned above
    // and leaks nothing.
    record->AddRef();
    SetRowTexts(row, record);
}

// ---- Engine events ----

HRESULT CLibraryDlg::OnLibraryUpdated() {
    if (m_list.GetSafeHwnd() != nullptr) {
        // The old rows go at once, while the new ones arrive later from the worker, so the list is
        // empty in between.
        ClearList();
        StartFill();
    }
    return S_OK;
}

HRESULT CLibraryDlg::OnRecordAdded(IDispatch* dispatch) {
    if (dispatch == nullptr) return TRACE_POINT().Check(E_POINTER);
    CComPtr<IRecord> record;
    HRESULT hr = TRACE_POINT().Check(dispatch->QueryInterface(IID_IRecord, reinterpret_cast<void**>(&record)));
    if (FAILED(hr)) return hr;
    CClientHost* client = Client();
    VARIANT_BOOL registered = VARIANT_FALSE;
    // Only a track known to be unregistered is sent. If the flag cannot be read, or there is no
    // client, nothing is sent but the row is still added.
    if (client != nullptr && SUCCEEDED(record->get_Registered(&registered)) && registered == VARIANT_FALSE) {
        IRecord* const records[] = {record.p};
        TRACE_POINT().Check(client->UpdateTracks(records, NotifyTarget{m_hWnd, kCookieTracks}));
    }
    if (m_list.GetSafeHwnd() != nullptr) AddRow(record);
    // Asked after the row was added, so there is a row to show the answer on.
    RequestStatus(record);
    return S_OK;
}

HRESULT CLibraryDlg::OnLoadFinished() {
    if (m_notify) TRACE_POINT().Check(m_notify->OnLibraryLoaded());
    return S_OK;
}

// ---- Fill ----

void CLibraryDlg::StartFill() {
    // A fill still running belongs to the library before this one: it stops at its next
    // row, and whatever it still hands over is refused.
    if (m_fill) m_fill->cancelled = true;
    // Shared by window and worker, so it lives until both have let go of it, whichever ends first.
    auto block = std::make_shared<FillBlock>();
    block->list = m_list.GetSafeHwnd();
    block->dialog = m_hWnd;
    // The first fill gets 1. OnFillDone uses the number to tell this fill's end message from that
    // of an earlier one.
    block->generation = ++m_fillGeneration;
    // m_engine may not be used directly on another thread, so the worker gets it through a stream
    // written here on the UI thread.
    if (FAILED(TRACE_POINT().Check(
            CoMarshalInterThreadInterfaceInStream(IID_IEngine, m_engine, &block->stream))))
        return;
    m_fill = block;
    // Nobody joins the thread; its end is announced by WM_LIBRARY_FILL_DONE.
    std::thread(&CLibraryDlg::FillWorker, std::move(block)).detach();
}

void CLibraryDlg::FillWorker(std::shared_ptr<FillBlock> block) {
    {
        // A newer fill waits here until the cancelled one has left. The UI thread must never take
        // this lock: its holder waits in SendMessage for that very thread, and both would hang.
        // The scope ends before the final post, so lock and interfaces are released by then.
        std::lock_guard serial(g_fillLock);
        // The engine, for this thread.
        CComPtr<IEngine> engine;
        // The call releases the stream whether it succeeds or not, so the block gives up its
        // pointer with Detach; otherwise DropHandOver would release it again.
        const HRESULT unmarshalled = TRACE_POINT().Check(CoGetInterfaceAndReleaseStream(
            block->stream.Detach(), IID_IEngine, reinterpret_cast<void**>(&engine)));
        // The records, all read before any row is made.
        CComPtr<IRecords> records;
        LONG count = 0;
        bool ok = SUCCEEDED(unmarshalled) && engine && SUCCEEDED(TRACE_POINT().Check(engine->get_Records(&records))) &&
                  records && SUCCEEDED(TRACE_POINT().Check(records->get_Count(&count)));
        // A trial pass: each record is fetched once and dropped again. A single failure clears ok,
        // and then no row is made at all.
        for (LONG j = 0; ok && j < count; ++j) {
            CComPtr<IRecord> record;
            ok = SUCCEEDED(TRACE_POINT().Check(records->get_Item(j, &record))) && record;
        }
        // OnFillDone reads this to decide whether the library goes to the web service.
        block->collected = ok && !block->cancelled;
        if (block->collected) {
            // The rows, with drawing off.
            ::SendMessageW(block->list, kSetRedraw, FALSE, 0);
            // The flag is tested before each row, so a cancelled fill hands over at most the row
            // it is working on.
            for (LONG j = 0; j < count && !block->cancelled; ++j) {
                CComPtr<IRecord> record;
                // A record that fails now is left out, yet j moves on, so j can run ahead of the
                // rows in the list. OnRowRecord allows for that.
                if (FAILED(records->get_Item(j, &record)) || !record) continue;
                CComBSTR title;
                if (FAILED(record->get_Title(&title))) continue;
                block->texts[0] = Text(title);
                block->textCount = 1;
                CComBSTR artist, album;
                LONG length = 0;
                // Nested so that no gap can arise: if the length cannot be read, textCount stays 2
                // and only name and artist are shown.
                if (SUCCEEDED(record->get_Artist(&artist))) {
                    block->texts[block->textCount++] = Text(artist);
                    if (SUCCEEDED(record->get_Length(&length))) {
                        block->texts[block->textCount++] = FormatLength(length);
                        if (SUCCEEDED(record->get_Album(&album))) block->texts[block->textCount++] = Text(album);
                    }
                }
                // Clears a stream the window did not take, as when its handle was already gone.
                block->DropHandOver();
                // The message below is sent, not posted: it returns only after the window has
                // dealt with it, so the texts and the stream can be reused for the next row.
                if (FAILED(TRACE_POINT().Check(
                        CoMarshalInterThreadInterfaceInStream(IID_IRecord, record, &block->stream))))
                    continue;
                ::SendMessageW(block->dialog, WM_LIBRARY_ROW_RECORD, static_cast<WPARAM>(j),
                               reinterpret_cast<LPARAM>(block.get()));
            }
            ::SendMessageW(block->list, kSetRedraw, TRUE, 0);
        }
    }
    // Handed back in every case.
    ::PostMessageW(block->dialog, WM_LIBRARY_FILL_DONE, block->generation, reinterpret_cast<LPARAM>(block.get()));
}

LRESULT CLibraryDlg::OnRowRecord(int row, FillBlock* block) {
    CComPtr<IRecord> record;
    // The record is taken out of the stream before any check, so a refused row gives its reference
    // back too.
    const HRESULT hr = TRACE_POINT().Check(CoGetInterfaceAndReleaseStream(block->stream.Detach(), IID_IRecord,
                                                                          reinterpret_cast<void**>(&record)));
    // A fill of a library that was loaded again since is refused.
    if (FAILED(hr) || !record || block != m_fill.get() || block->cancelled || m_list.GetSafeHwnd() == nullptr) return 0;
    // The position is capped at the end of the list. Example: with records 0 to 3 shown and record
    // 4 skipped, record 5 arrives as row 5 while the list has 4 rows, and is inserted at 4.
    const int at = m_list.InsertItem(LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM, std::min(row, m_list.GetItemCount()),
                                     block->texts[0].c_str(), 0, 0, kNoDidi, reinterpret_cast<LPARAM>(record.p));
    if (at < 0) return 0;
    // This reference belongs to the row; the local pointer gives up its own on return.
    record.p->AddRef();
    for (int sub = 1; sub < block->textCount; ++sub) m_list.SetItemText(at, sub, block->texts[sub].c_str());
    return 0;
}

void CLibraryDlg::OnFillDone(unsigned generation, FillBlock* block) {
    // The block of an earlier fill may already be destroyed when its message arrives, so the
    // pointer is only compared, not followed. The generation covers a new block that happens to
    // lie at the same address.
    if (!m_fill || block != m_fill.get() || generation != m_fill->generation) return;  // an earlier fill, stopped
    // Read before the reset, which may destroy the block if the worker has already dropped its
    // share.
    const bool tell = block->collected && !block->cancelled;
    m_fill.reset();
    CClientHost* client = Client();
    if (!tell || client == nullptr || !m_engine) return;
    // The whole library goes to the web service: the track list, then the status request.
    CComPtr<IRecords> records;
    LONG count = 0;
    if (FAILED(TRACE_POINT().Check(m_engine->get_Records(&records))) || !records ||
        FAILED(TRACE_POINT().Check(records->get_Count(&count))))
        return;
    // held keeps the records alive during the calls below, which take the plain pointers in all.
    std::vector<CComPtr<IRecord>> held;
    std::vector<IRecord*> all;
    for (LONG j = 0; j < count; ++j) {
        CComPtr<IRecord> record;
        // One unreadable record stops the whole report; a partial library is not sent.
        if (FAILED(TRACE_POINT().Check(records->get_Item(j, &record))) || !record) return;
        all.push_back(record.p);
        held.push_back(std::move(record));
    }
    // Both answers come back later as WM_CLIENT_DONE; the cookie tells which call each belongs to.
    TRACE_POINT().Check(client->UpdateTracks(all, NotifyTarget{m_hWnd, kCookieTracks}));
    TRACE_POINT().Check(client->GetLibraryItemStatus(all, NotifyTarget{m_hWnd, kCookieStatus}));
}

// ---- Music folder ----

bool CLibraryDlg::ChooseAndIndexFolder() {
    std::wstring folder;
    // Cancelling leaves the stored folder and the running index as they are.
    if (!m_services.chooseFolder(m_hWnd, folder) || folder.empty()) return false;
    RegSetString(kLibraryPathValue, platform::WideToUtf8(folder).c_str());
    // The result is not passed on: true means that a folder was chosen and stored, not that the
    // engine accepted it.
    if (m_engine) TRACE_POINT().Check(m_engine->put_IndexFolder(CComBSTR(std::wstring_view(folder))));
    return true;
}

void CLibraryDlg::OnBrowseFolder() { ChooseAndIndexFolder(); }

void CLibraryDlg::OnSetMusicFolder() {
    ChooseAndIndexFolder();
    // The stored setting decides, not the result of the dialog. A folder saved earlier through the
    // browse button therefore unlocks the list even if this choice was cancelled.
    if (RegGetString(kLibraryPathValue).empty()) return;
    if (HWND button = ::GetDlgItem(m_hWnd, IDC_LIBRARY_SET_FOLDER)) ::ShowWindow(button, SW_HIDE);
    m_list.EnableWindow(TRUE);
}

// ---- Editing ----

void CLibraryDlg::EndEditSession() {
    if (!m_editor) return;
    // The sink is still connected during EndEdit, so a result fired by it reaches OnEditFinished.
    // Disconnecting needs the editor pointer, so the release comes last.
    m_editor->EndEdit();
    m_editorSink.Unadvise(m_editor);
    m_editor.Release();
}

void CLibraryDlg::OnDblClkList(int row) {
    IRecord* record = RowRecord(row);
    if (record == nullptr) return;
    // Ending the previous session can let events in, and these may clear the list and release the
    // row's record; this reference keeps it alive.
    CComPtr<IRecord> held(record);
    // One session at a time: the one held ends first (its result still arrives).
    EndEditSession();
    const HRESULT hr = StartEditSession(held);
    if (FAILED(hr)) {
        const std::string text = "Failed to start Didi Editor.\n" + FailureReason(hr);
        AppMessageBox(m_hWnd, text.c_str(), "Dezodu", MB_OK);
    }
}

HRESULT CLibraryDlg::StartEditSession(IRecord* record) {
    // The editor runs in its own process; this window hears from it through its events.
    RETURN_IF_FAILED(CoCreateInstance(CLSID_ProxyEditor, nullptr, CLSCTX_ALL, IID_IProxyEditor,
                                      reinterpret_cast<void**>(&m_editor)));
    // A failure from here on leaves m_editor set. The next EndEditSession, from another double
    // click, StopEditing or the window's end, releases it.
    CComBSTR file, id, didi;
    RETURN_IF_FAILED(record->get_FileName(&file));
    RETURN_IF_FAILED(record->get_ID(&id));
    RETURN_IF_FAILED(record->get_Didi(&didi));
    // A track without a document yet starts from an empty one.
    if (!didi) didi = CComBSTR(L"");
    // Connected before Edit is called, so that no event of the session is missed.
    RETURN_IF_FAILED(m_editorSink.Advise(m_editor));
    RETURN_IF_FAILED(m_editor->Edit(file, id, didi));
    return S_OK;
}

// A save in the middle of a session is stored exactly like a finished edit without error; the
// session itself stays open.
HRESULT CLibraryDlg::OnEditSaved(BSTR musicFile, BSTR didi) { return OnEditFinished(musicFile, didi, 0); }

HRESULT CLibraryDlg::OnEditFinished(BSTR musicFile, BSTR didi, short errorCode) {
    // A failed edit carries no document: the stored one stays.
    if (errorCode != 0 || didi == nullptr || SysStringLen(didi) == 0 || !m_engine) return S_OK;
    CComPtr<IRecords> records;
    HRESULT hr = TRACE_POINT().Check(m_engine->get_Records(&records));
    if (FAILED(hr)) return hr;
    LONG count = 0;
    if (FAILED(hr = TRACE_POINT().Check(records->get_Count(&count)))) return hr;
    // The editor reports only the file name, so the record is searched for by it rather than
    // remembered from the double click.
    const std::wstring wanted = Text(musicFile);
    for (LONG j = 0; j < count; ++j) {
        CComPtr<IRecord> record;
        if (FAILED(hr = TRACE_POINT().Check(records->get_Item(j, &record)))) return hr;
        CComBSTR file;
        if (FAILED(hr = TRACE_POINT().Check(record->get_FileName(&file)))) return hr;
        // File names on Linux differ by case: only the same name is the same file.
        if (Text(file) != wanted) continue;
        // The first record with this name gets the document and the search ends there.
        if (FAILED(hr = TRACE_POINT().Check(record->put_Didi(didi)))) return hr;
        // Rows are found by record pointer because sorting moves them; a record that has no row at
        // the moment is stored without a status request.
        for (int row = 0; row < m_list.GetItemCount(); ++row)
            if (RowRecord(row) == record.p) RequestStatus(record);
        return S_OK;
    }
    // A file that is no longer in the library is not an error.
    return S_OK;
}

// ---- Sorting ----

void CLibraryDlg::OnColumnClick(int column) {
    // A new column starts descending and a further click turns it round. Example: the first click
    // on Time puts 5:00 above 3:00, the second puts 3:00 on top.
    if (column == m_sortColumn) {
        m_sortDescending = !m_sortDescending;
    } else {
        m_sortColumn = column;
        m_sortDescending = true;
    }
    SortByColumn();
    SetSortArrows();
}

// SortItemsEx hands the comparison row indexes, where SortItems would hand it the item data.
// CompareRows needs the indexes to read the cell texts.
void CLibraryDlg::SortByColumn() { m_list.SortItemsEx(&CLibraryDlg::CompareRows, reinterpret_cast<DWORD_PTR>(this)); }

int CALLBACK CLibraryDlg::CompareRows(LPARAM first, LPARAM second, LPARAM self) {
    auto* dialog = reinterpret_cast<CLibraryDlg*>(self);
    wchar_t a[kMaxSortText + 1] = {};
    wchar_t b[kMaxSortText + 1] = {};
    dialog->m_list.GetItemText(static_cast<int>(first), dialog->m_sortColumn, a, kMaxSortText + 1);
    dialog->m_list.GetItemText(static_cast<int>(second), dialog->m_sortColumn, b, kMaxSortText + 1);
    int order = 0;
    const long secondsA = dialog->m_sortColumn == kTimeColumn ? SecondsOf(a) : -1;
    const long secondsB = dialog->m_sortColumn == kTimeColumn ? SecondsOf(b) : -1;
    // Both cells must be times. Example: "10:00" and "9:59" compare as 600 and 599, while as text
    // "10:00" would come first because "1" is below "9".
    if (secondsA >= 0 && secondsB >= 0) {
        // Times sort by their seconds, not as text.
        order = secondsA < secondsB ? -1 : (secondsA > secondsB ? 1 : 0);
    } else {
        // Compares UTF-8 bytes, so case counts: "Z" sorts before "a".
        order = std::strcmp(platform::WideToUtf8(a).c_str(), platform::WideToUtf8(b).c_str());
    }
    return dialog->m_sortDescending ? -order : order;
}

void CLibraryDlg::SetSortArrows() {
    HWND header = m_list.GetHeaderCtrl();
    if (header == nullptr) return;
    const int count = static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        // The present format is read first, so that writing it back keeps the column's alignment.
        if (!::SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item))) continue;
        // Both arrows are removed from every column it reads, then one is set on the sorted
        // column; this also clears the arrow of the column sorted before.
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (i == m_sortColumn) item.fmt |= m_sortDescending ? HDF_SORTDOWN : HDF_SORTUP;
        ::SendMessageW(header, HDM_SETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
}

// ---- Drawing ----

LRESULT CLibraryDlg::OnCustomDraw(NMLVCUSTOMDRAW* draw) {
    // Each stage is reached only if the one before asks for it: the list's prepaint asks for
    // items, and an item's prepaint asks for its sub-items.
    switch (draw->nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
            return CDRF_NOTIFYITEMDRAW;
        case CDDS_ITEMPREPAINT:
            return CDRF_NOTIFYSUBITEMDRAW;
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
            const int row = static_cast<int>(draw->nmcd.dwItemSpec);
            // A row that has only the focus is highlighted as well, not just a selected one.
            if ((m_list.GetItemState(row, LVIS_SELECTED | LVIS_FOCUSED) & (LVIS_SELECTED | LVIS_FOCUSED)) == 0)
                return CDRF_DODEFAULT;
            draw->clrTextBk = GetSysColor(COLOR_HIGHLIGHT);
            draw->clrText = GetSysColor(COLOR_HIGHLIGHTTEXT);
            RECT icon{};
            // The control still draws the text after this, with the two colours set above.
            if (m_rowImages.GetSafeHandle() != nullptr && m_list.GetItemRect(row, &icon, LVIR_ICON))
                ImageList_Draw(m_rowImages.GetSafeHandle(), RowImage(row), draw->nmcd.hdc, icon.left, icon.top,
                               ILD_TRANSPARENT);
            return CDRF_DODEFAULT;
        }
        default:
            return CDRF_DODEFAULT;
    }
}

BOOL CLibraryDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    // Notifications from other controls belong to the base class.
    if (header == nullptr || header->idFrom != static_cast<UINT_PTR>(IDC_LIBRARY_LIST))
        return CSkinBaseDialog::OnNotify(wParam, lParam, result);
    switch (header->code) {
        case NM_DBLCLK:
            // The index is -1 for a double click outside the rows; RowRecord answers null for it
            // and nothing opens.
            OnDblClkList(reinterpret_cast<NMITEMACTIVATE*>(lParam)->iItem);
            *result = 0;
            return TRUE;
        case LVN_COLUMNCLICK:
            OnColumnClick(reinterpret_cast<NMLISTVIEW*>(lParam)->iSubItem);
            *result = 0;
            return TRUE;
        case NM_CUSTOMDRAW:
            *result = OnCustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
            return TRUE;
        default:
            return CSkinBaseDialog::OnNotify(wParam, lParam, result);
    }
}

// ---- Other messages ----

void CLibraryDlg::OnGetMinMaxInfo(MINMAXINFO* info) {
    CSkinBaseDialog::OnGetMinMaxInfo(info);
    // Set after the base class has filled the structure, so these limits win.
    info->ptMinTrackSize = {150, 200};
    info->ptMaxTrackSize = {65536, 65536};
}

void CLibraryDlg::OnDestroy() {
    // The clean-up must run once only: a second run would save the rectangle of a window that is
    // going or gone.
    if (m_destroyed) return;
    m_destroyed = true;
    ::KillTimer(m_hWnd, kPublishTimer);
    RECT rect{};
    ::GetWindowRect(m_hWnd, &rect);
    // Stored as the raw bytes of a RECT, so whoever reads the value must expect that layout.
    RegSetBinary(kRectValue, &rect, sizeof rect);
    if (m_fill) m_fill->cancelled = true;
    // Disconnected before the list is cleared; otherwise a late OnLibraryUpdated could start a new
    // fill or a new record could add a row.
    if (m_engine) TRACE_POINT().Check(m_engineSink.Unadvise(m_engine));
    // The editor's events go before the editor: a late result never reaches a window that is gone.
    EndEditSession();
    // WM_DESTROY reaches a window before its children are destroyed, so the list still exists and
    // its rows can give back their records.
    ClearList();
}

LRESULT CLibraryDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DESTROY:
            OnDestroy();
            // The base class has to see the message too, after the clean-up.
            break;
        case WM_SETFOCUS: {
            const LRESULT result = CSkinBaseDialog::WindowProc(message, wParam, lParam);
            // The focus is passed on to the list, so the keyboard works there at once.
            if (m_list.GetSafeHwnd() != nullptr) ::SetFocus(m_list.GetSafeHwnd());
            return result;
        }
        case WM_TIMER:
            OnTimer(wParam);
            return 0;
        case WM_CLIENT_DONE:
            OnClientDone(reinterpret_cast<const CommandNotification*>(wParam));
            return 0;
        case WM_LIBRARY_ROW_RECORD:
            // The worker is blocked in SendMessage while this runs, which is what lets the handler
            // read the block's texts without a lock.
            return OnRowRecord(static_cast<int>(wParam), reinterpret_cast<FillBlock*>(lParam));
        case WM_LIBRARY_FILL_DONE:
            // Posted, so the worker may have ended by now; OnFillDone checks the pointer before
            // using it.
            OnFillDone(static_cast<unsigned>(wParam), reinterpret_cast<FillBlock*>(lParam));
            return 0;
        case WM_LIBRARY_ROW_STATUS:
            OnRowStatus(static_cast<int>(wParam), reinterpret_cast<StatusWork*>(lParam));
            return 0;
        case WM_LIBRARY_STATUS_DONE:
            OnStatusDone(reinterpret_cast<StatusWork*>(lParam));
            return 0;
        case WM_LIBRARY_PUBLISH_DONE:
            OnPublishDone();
            return 0;
        default:
            break;
    }
    return CSkinBaseDialog::WindowProc(message, wParam, lParam);
}
