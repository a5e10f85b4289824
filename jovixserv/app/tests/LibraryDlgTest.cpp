// The music library window on the headless display, with the real library engine (made by
// class, its look-ups answered by a fake MusicBrainz service), the real folder indexer on
// generated tagged files, and the local web service. The track editor is a fake class
// registered in this process.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "didi2mp3/razazaza/Engine.h"
#include "didi2mp3/razazaza/EngineFactory.h"
#include "jovixserv/app/AppResources.h"
#include "jovixserv/app/AppSettings.h"
#include "jovixserv/app/DovivDlg.h"
#include "jovixserv/client/AccessoryInstall.h"
#include "platform/dshow/TestCameraSettings.h"
#include "jovixserv/app/LibraryDlg.h"
#include "jovixserv/app/tests/DialogScript.h"
#include "jovixserv/client/ClientHost.h"
#include "jovixserv/common/DidiFolder.h"
#include "jovixserv/common/TracePoint.h"
#include "outside/folderindexer/FolderIndexer.h"
#include "outside/folderindexer/tests/TaggedFiles.h"
#include "platform/com/Activation.h"
#include "platform/com/ComObject.h"
#include "platform/com/ConnectionPointImpl.h"
#include "platform/com/IConnectionPointContainerImpl.h"
#include "platform/com/IDispatchImpl.h"
#include "platform/musicbrainz/tests/FakeMusicBrainz.h"
#include "platform/user/controls/HeaderDefs.h"
#include "platform/user/controls/ListViewDefs.h"
#include "platform/user/tests/TestWindow.h"
#include "platform/user/DisplayDriver.h"

using namespace app_testing;
using namespace std::chrono_literals;
using testing_support::PumpUntil;
namespace fs = std::filesystem;

namespace {

// ---- Clocks the tests move ----

std::atomic<LONGLONG> g_counterMs{1000000};
// The window gets this in place of the system's performance counter, so the five-minute rest after
// a publish passes when a test adds to g_counterMs. SetUp does not reset the value, so tests work
// with differences and not with absolute counts.
BOOL TestCounter(LARGE_INTEGER* value) {
    value->QuadPart = g_counterMs;
    return TRUE;
}
BOOL TestFrequency(LARGE_INTEGER* value) {
    value->QuadPart = 1000;  // one tick a millisecond
    return TRUE;
}
// This clock is separate from g_counterMs: the five-second wait before a publish is confirmed
// follows this one, the rest before the next publish follows the counter. Moving one must not be
// expected to move the other. The value carries over from test to test in the same process.
std::atomic<ULONGLONG> g_clockMs{50000};

// ---- A fake track editor ----

struct EditorLog {
    std::vector<std::wstring> edits;  // "file|id|didi"
    int endEdits = 0;
    int made = 0;
    // What EndEdit reports: the document and the error code.
    std::wstring endDocument = L"<DidiResource><FILES/><ATTRIBUTES/></DidiResource>";
    // A value other than 0 makes EndEdit report a failed session, and endDocument is then not sent
    // at all.
    short endError = 0;
    // Edit logs the call before it returns this, so a refused edit still shows up in edits.
    HRESULT editResult = S_OK;
};
// The editors are created by class and not by the test, so their script and their log live here,
// shared by the whole process. SetUp puts a fresh EditorLog in place, which means a test has to
// set endDocument, endError or editResult in its own body.
EditorLog g_editor;

// The table is a template argument of FakeEditor's base class, so it has to stay a constant with
// static storage. It ties the two dispatch ids to the same methods that a direct caller of the
// interface reaches.
inline constexpr DispMember<IProxyEditor> kEditorMembers[] = {
    DispMethod<&IProxyEditor::Edit>(L"Edit", DISPID_EDIT),
    DispMethod<&IProxyEditor::EndEdit>(L"EndEdit", DISPID_ENDEDIT),
};

// Stands in for the editor program. Edit just remembers the file and logs its arguments; the test
// then plays the user by calling Save or Finish, which fire the events with the remembered file.
// Since the window learns of a result through the connection point alone, the fake exercises the
// same event path as a real editor would.
class FakeEditor final
    : public ComObject<ComInterface<IDispatchImpl<IProxyEditor, kEditorMembers>, IID_IProxyEditor, IID_IDispatch>,
                       ComInterface<IConnectionPointContainerImpl, IID_IConnectionPointContainer>> {
public:
    FakeEditor() { RegisterConnectionPoint(&m_events); }
    static inline std::vector<FakeEditor*> all;  // every editor made, in order (kept alive by `held`)
    // A reference here keeps an editor alive after the window has let go of it, so that a test can
    // still count its sinks or fire a late event. The raw pointers in `all` are valid just as long
    // as these references exist, so the two lists have to be cleared together.
    static inline std::vector<CComPtr<IUnknown>> held;

    HRESULT STDMETHODCALLTYPE Edit(BSTR file, BSTR id, BSTR didi) override {
        // A null BSTR is a legal empty string in COM, but building a std::wstring from a null
        // pointer is undefined, hence the checks. An edit without a stored document is logged with
        // nothing after the second bar, as in "/m/1.mp3|t-1|".
        m_file = file != nullptr ? file : L"";
        g_editor.edits.push_back(m_file + L"|" + (id ? id : L"") + L"|" + (didi ? didi : L""));
        return g_editor.editResult;
    }
    HRESULT STDMETHODCALLTYPE EndEdit() override {
        ++g_editor.endEdits;
        // The finishing event is fired before EndEdit returns, so the caller receives the result
        // while it is still inside its own call. A window that disconnected its sink before
        // calling EndEdit would lose the document.
        Finish(g_editor.endError == 0 ? g_editor.endDocument : std::wstring(), g_editor.endError);
        return S_OK;
    }
    // The arguments stand in the order file, document, error, the same in which the window's
    // OnEditFinished takes them. Tests also call this directly, both for a normal end and for an
    // event that comes after the session was closed.
    void Finish(const std::wstring& document, short error) {
        VARIANT args[3];
        for (VARIANT& v : args) VariantInit(&v);
        V_VT(&args[0]) = VT_BSTR;
        V_BSTR(&args[0]) = SysAllocString(m_file.c_str());
        V_VT(&args[1]) = VT_BSTR;
        // A failed edit carries a null string and not an empty document; the type stays VT_BSTR,
        // and VariantClear accepts the null.
        V_BSTR(&args[1]) = error == 0 ? SysAllocString(document.c_str()) : nullptr;
        V_VT(&args[2]) = VT_I2;
        V_I2(&args[2]) = error;
        m_events.FireDispatch(DISPID_ONEDITFINISHED, args, 3);
        // The strings belong to this function: the sinks may use them during the call, and they
        // are freed here once FireDispatch is back.
        for (VARIANT& v : args) VariantClear(&v);
    }
    // Reports a document saved in the middle of a session. Unlike Finish it has no error argument,
    // and it leaves m_file alone, so further saves and the final result can follow for the same
    // track.
    void Save(const std::wstring& document) {
        VARIANT args[2];
        for (VARIANT& v : args) VariantInit(&v);
        V_VT(&args[0]) = VT_BSTR;
        V_BSTR(&args[0]) = SysAllocString(m_file.c_str());
        V_VT(&args[1]) = VT_BSTR;
        V_BSTR(&args[1]) = SysAllocString(document.c_str());
        m_events.FireDispatch(DISPID_ONEDITSAVED, args, 2);
        for (VARIANT& v : args) VariantClear(&v);
    }
    // The sinks connected now.
    int Sinks() {
        size_t index = 0;
        int count = 0;
        CComPtr<IUnknown> sink;
        // The index is the cursor that NextSink moves forward from call to call. Each sink is
        // released before the next is fetched, so that counting leaves no reference behind on the
        // window.
        while (m_events.NextSink(index, sink)) {
            ++count;
            sink.Release();
        }
        return count;
    }

private:
    std::wstring m_file;
    CConnectionPointImpl m_events{this, DIID__IProxyEditorEvents};
};

class FakeEditorFactory final : public ComObject<ComInterface<IClassFactory, IID_IClassFactory>> {
public:
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        CComPtr<FakeEditor> made = MakeComObject<FakeEditor>();
        FakeEditor* editor = made;
        FakeEditor::all.push_back(editor);
        // FakeEditor inherits IUnknown along more than one path, so a direct conversion would be
        // ambiguous; going through IDispatch picks one of them. This reference is separate from
        // the caller's own, which comes from the QueryInterface below.
        FakeEditor::held.emplace_back(static_cast<IDispatch*>(editor));
        ++g_editor.made;
        return editor->QueryInterface(riid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

// The tool-list container's side of the window.
class CountingNotify final : public ILibraryDlgNotify {
public:
    HRESULT OnDidiUploaded() override {
        ++uploaded;
        return S_OK;
    }
    HRESULT OnLibraryLoaded() override {
        ++loaded;
        return S_OK;
    }
    int uploaded = 0;
    int loaded = 0;
};

// The window, counting what the web service answered it and the status work handed back.
class TestLibraryDlg : public CLibraryDlg {
public:
    using CLibraryDlg::CLibraryDlg;
    std::map<int, int> replies;  // cookie -> count
    int statusDone = 0;
    int publishDone = 0;
    int rowsHanded = 0;
    std::function<void(int handed)> beforeRow;  // runs as a fill hands over a row

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // A reply is counted when it arrives, before the base class works on it. Waiting on this
        // counter therefore tells that the service has answered, while statusDone and publishDone
        // below are raised after the base class has run and tell that the effects can be
        // inspected.
        if (message == WM_CLIENT_DONE) ++replies[reinterpret_cast<const CommandNotification*>(wParam)->cookie];
        // The hook runs before the row is added, so it can start a new load from inside the fill.
        // Note that rowsHanded moves only while a hook is set; without one it stays 0 however many
        // rows arrive.
        if (message == WM_LIBRARY_ROW_RECORD && beforeRow) beforeRow(++rowsHanded);
        const LRESULT result = CLibraryDlg::WindowProc(message, wParam, lParam);
        if (message == WM_LIBRARY_STATUS_DONE) ++statusDone;
        if (message == WM_LIBRARY_PUBLISH_DONE) ++publishDone;
        return result;
    }
};

// One item of the library file. The length is in seconds, and the id is what the service knows the
// track by (its client_id). Neither ids nor titles have to be unique: one test gives two rows the
// same id.
struct Track {
    std::string id, title, album, artist;
    int length;
    std::string file;
};

// Escapes what would end or break an attribute value in double quotes; an apostrophe or a closing
// angle bracket may stand there as it is. The text is read once from front to back, so the
// ampersand of an entity just written is not escaped again.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// Returns the bytes untouched, without line end or encoding conversion, so callers can search for
// UTF-8 and UTF-16 text alike. A file that cannot be opened gives an empty string, which makes a
// later search fail instead of stopping the test.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::wstring W(const std::string& text) { return platform::Utf8ToWide(text); }

// Shown by its own style (the window around it may be hidden).
bool Shown(HWND hwnd) { return (::GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_VISIBLE) != 0; }

// A small document with a chosen part count. Tempo comes first, so the count has to be found by
// its name and not by its place. The number also serves as a mark that tells documents apart, as
// when Didi(6) has replaced Didi(4), and it decides whether a track may be published: 4 is enough,
// 3 is not.
std::wstring Didi(int parts) {
    return L"<DidiResource><FILES/><ATTRIBUTES><ATTRIBUTE Name=\"Tempo\">120</ATTRIBUTE><ATTRIBUTE Name=\"Part "
           L"Count\">" +
           std::to_wstring(parts) + L"</ATTRIBUTE></ATTRIBUTES></DidiResource>";
}

// Prepares a logged-in app with a registered engine class and scripted services. A test then
// writes the library file, opens the window and drives its handlers directly. The file has to be
// written before the window is made, because the window starts to fill its list on its own.
class LibraryDlgTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // The same name is used by services.userName and in the status replies: a track counts as
        // authored when its track_author equals this user.
        app->m_credentials = LoginCredentials{"tester", "pw123"};
        ASSERT_EQ(app->ClientHost()->Login(app->m_credentials), S_OK);
        CComPtr<IClassFactory> engines;
        engines = MakeComObject<CEngineFactory>();
        // The window creates its engine by class id, so the class has to be registered before a
        // window is made. The cookie is kept for TearDown; a test may revoke it earlier to see the
        // window without an engine.
        ASSERT_EQ(CoRegisterClassObject(CLSID_Engine, engines, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_engineClass),
                  S_OK);
        // The indexer factory is process-wide state, not part of one engine, so TearDown sets it
        // back to null for the tests that follow.
        CEngine::SetFolderIndexerFactory(&CFolderIndexer::Create);
        CEngine::SetLookupPolicy({1ms, 3});
        RegSetString(CMusicBrainzService::kServerSetting, musicBrainz.Address().c_str());
        char didiFolder[MAX_PATH] = {};
        ASSERT_EQ(GetDidiFolder(didiFolder), S_OK);
        library = fs::path(didiFolder) / "library.xml";
        services.client = app->ClientHost();
        services.userName = [] { return std::wstring(L"tester"); };
        // Plays the folder dialog. An empty `chosen` means the user cancelled: the folder is left
        // as it was and false is returned, yet the call still counts in browsed. `chosen` is read
        // at the time of the click, so a test can change it while the window is open.
        services.chooseFolder = [this](HWND, std::wstring& folder) {
            ++browsed;
            if (chosen.empty()) return false;
            folder = chosen;
            return true;
        };
        services.counter = &TestCounter;
        services.frequency = &TestFrequency;
        services.clockMs = [] { return g_clockMs.load(); };
        g_editor = EditorLog{};
        FakeEditor::all.clear();
        FakeEditor::held.clear();
    }
    void TearDown() override {
        // The window goes first, while the editors, the engine class and the app still exist,
        // because its end may still call EndEdit and receive a result. Revoking the classes or
        // tearing down the app before it would leave it talking to things that are gone.
        dlg.reset();
        FakeEditor::all.clear();
        FakeEditor::held.clear();
        if (m_editorClass != 0) CoRevokeClassObject(m_editorClass);
        CoRevokeClassObject(m_engineClass);
        CEngine::SetFolderIndexerFactory(nullptr);
        AppFixture::TearDown();
    }
    // Not part of SetUp, so that a test can also see what happens when no editor is installed. A
    // cookie of 0 tells TearDown that nothing was registered.
    void RegisterEditor() {
        CComPtr<IClassFactory> editors;
        editors = MakeComObject<FakeEditorFactory>();
        ASSERT_EQ(CoRegisterClassObject(CLSID_ProxyEditor, editors, CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &m_editorClass),
                  S_OK);
    }
    // Replaces the whole file, so a second call before the window opens wins over the first. The
    // order of the tracks becomes the order of the rows, and a DidiServerID of 0 marks a track
    // that was not published yet.
    void WriteLibrary(const std::vector<Track>& tracks) {
        std::string items;
        for (const Track& t : tracks)
            items += "<Item ID=\"" + Escape(t.id) + "\" Title=\"" + Escape(t.title) + "\" Album=\"" + Escape(t.album) +
                     "\" Artist=\"" + Escape(t.artist) + "\" Length=\"" + std::to_string(t.length) + "\" FileName=\"" +
                     Escape(t.file) + "\" DidiServerID=\"0\" Registered=\"true\"/>";
        std::ofstream(library, std::ios::binary) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Library Path=\""
                                                  << Escape(library.string()) << "\">" << items << "</Library>\n";
    }
    // Makes the window and waits for its list to fill and the service to answer the fill.
    void Open(size_t rows) {
        dlg = std::make_unique<TestLibraryDlg>(nullptr, services);
        ASSERT_TRUE(dlg->Create(nullptr));
        dlg->SetNotify(&notify);
        // The conditions arrive at different times: the rows are handed over by messages, then the
        // service answers the track list and the status request, and the status work is handed
        // back last. Without the last condition a test could set an image that a late status then
        // overwrites. An empty library asks the service too, so Open(0) ends in the same way.
        ASSERT_TRUE(PumpUntil([&] {
            return !dlg->IsFilling() && static_cast<size_t>(dlg->List().GetItemCount()) == rows &&
                   dlg->replies[CLibraryDlg::kCookieTracks] >= 1 && dlg->replies[CLibraryDlg::kCookieStatus] >= 1 &&
                   dlg->statusDone >= 1;
        })) << dlg->List().GetItemCount();
    }
    // Waits for `count` more status replies to be worked through.
    void WaitForStatus(int count = 1) {
        // The target counts from this moment, so the awaited reply must still be outstanding when
        // this is called; one that was already worked through does not help. With statusDone at 1
        // and a count of 1, the wait ends at 2.
        const int target = dlg->statusDone + count;
        ASSERT_TRUE(PumpUntil([&] { return dlg->statusDone >= target; }));
    }
    std::wstring Cell(int row, int column) { return dlg->List().GetItemText(row, column); }
    // The pointer takes a reference of its own, so the record stays usable after its row or the
    // whole window is gone.
    CComPtr<IRecord> Record(int row) { return CComPtr<IRecord>(dlg->RowRecord(row)); }
    void Select(int row) {
        // An index of -1 addresses all rows at once, which clears the old selection first.
        // Select(-1) therefore leaves nothing selected, and Select(n) leaves exactly row n.
        dlg->List().SetItemState(-1, 0, LVIS_SELECTED);
        if (row >= 0) dlg->List().SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    // The button's state is worked out in the timer handler, so the handler is called directly and
    // the answer reflects the rows as they are now, without waiting for a real timer.
    bool PublishEnabled() {
        dlg->OnTimer(CLibraryDlg::kPublishTimer);
        return dlg->PublishButton().IsWindowEnabled() != FALSE;
    }
    // For lists filled by the indexer, where the order of the files is not fixed. The comparison
    // is exact and the first match wins; -1 means that no row has the title.
    int RowOf(const std::wstring& title) {
        for (int row = 0; row < dlg->List().GetItemCount(); ++row)
            if (Cell(row, 0) == title) return row;
        return -1;
    }
    std::int64_t Account() { return m_service->Web().Store().FindAccount("tester")->id; }
    service::Storage& Store() { return m_service->Web().Store(); }

    testing_support::FakeMusicBrainz musicBrainz;
    CLibraryDlg::Services services;
    std::unique_ptr<TestLibraryDlg> dlg;
    CountingNotify notify;
    fs::path library;
    std::wstring chosen;
    int browsed = 0;
    DWORD m_engineClass = 0;
    DWORD m_editorClass = 0;
};

// The titles are in no sorted order and differ in case, so rows in this very order show that
// filling does not sort. The lengths cover a padded second (185), less than a minute (59) and
// two-digit minutes (600), and one album is empty.
const std::vector<Track> kThree = {
    {"id-a", "Beta", "Album B", "Ann", 185, "/music/b.mp3"},
    {"id-b", "alpha", "Album A", "Bob", 59, "/music/a.mp3"},
    {"id-c", "Gamma", "", "Cid", 600, "/music/c.mp3"},
};

}  // namespace

// ---- Pure parts ----

TEST(LibraryDlgParts, TimesShowMinutesAndTwoDigitSeconds) {
    // 185 is 3 minutes and 5 seconds: the seconds are padded to two digits, the minutes are not,
    // which is also why 600 gives "10:00" and 59 gives "0:59".
    EXPECT_EQ(CLibraryDlg::FormatLength(185), L"3:05");
    EXPECT_EQ(CLibraryDlg::FormatLength(59), L"0:59");
    EXPECT_EQ(CLibraryDlg::FormatLength(600), L"10:00");
    EXPECT_EQ(CLibraryDlg::FormatLength(0), L"0:00");
}

TEST(LibraryDlgParts, PartCountReadsTheLeadingDigitsOfTheFirstPartCount) {
    struct Case {
        std::wstring didi;
        int parts;
    };
    const std::wstring head = L"<DidiResource><FILES/><ATTRIBUTES>";
    const std::wstring tail = L"</ATTRIBUTES></DidiResource>";
    const Case cases[] = {
        {head + L"<ATTRIBUTE Name=\"Part Count\">4</ATTRIBUTE>" + tail, 4},
        {head + L"<ATTRIBUTE Name=\"Part Count\">12abc</ATTRIBUTE>" + tail, 12},
        {head + L"<ATTRIBUTE Name=\"Part Count\">abc</ATTRIBUTE>" + tail, 0},
        {head + L"<ATTRIBUTE Name=\"Tempo\">99</ATTRIBUTE>" + tail, 0},
        {head + L"<ATTRIBUTE Name=\"Part Count\">3</ATTRIBUTE><ATTRIBUTE Name=\"Part Count\">9</ATTRIBUTE>" + tail, 3},
        {L"<DidiResource><FILES/></DidiResource>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.didi));
        EXPECT_EQ(CLibraryDlg::GetPartCount(c.didi.c_str()), c.parts);
    }
    // A negative result means the document could not be loaded, and the empty text counts as such.
    // That is different from 0, which stands for a sound document without a usable part count.
    EXPECT_LT(CLibraryDlg::GetPartCount(L"<DidiResource><ATTRIBUTES>"), 0);
    EXPECT_LT(CLibraryDlg::GetPartCount(L""), 0);
}

TEST(LibraryDlgParts, StatusReplyTable) {
    struct Case {
        const char* name;
        std::wstring reply;
        HRESULT result;
        std::map<std::wstring, int> statuses;
    };
    // The numbers in the table are the status values of a track: 3 for bought, 2 for authored, 0
    // for neither. Bought wins when both apply. The author has to match the user name exactly, so
    // "Tester" does not make a track of "tester" an authored one.
    const std::wstring bought = L"<a name=\"track_bought\" value=\"1\"/>";
    const std::wstring mine = L"<a name=\"track_author\" value=\"tester\"/>";
    const Case cases[] = {
        {"bought and authored", L"<r><t client_id=\"x\">" + mine + bought + L"</t></r>", S_OK, {{L"x", 3}}},
        {"authored", L"<r><t client_id=\"x\"><p>" + mine + L"</p></t></r>", S_OK, {{L"x", 2}}},
        {"author in another case",
         L"<r><t client_id=\"x\"><a name=\"track_author\" value=\"Tester\"/></t></r>", S_OK, {{L"x", 0}}},
        {"bought 0", L"<r><t client_id=\"x\"><a name=\"track_bought\" value=\"0\"/></t></r>", S_OK, {{L"x", 0}}},
        {"name that is a query",
         L"<r><t client_id=\"x\"><a name=\"track_author\" value=\"x' or '1'='1\"/></t></r>", S_OK, {{L"x", 0}}},
        {"repeated id: the first counts",
         L"<r><t client_id=\"x\">" + bought + L"</t><t client_id=\"x\"/><t client_id=\"y\">" + mine + L"</t></r>",
         S_OK, {{L"x", 3}, {L"y", 2}}},
        {"whitespace between the tracks", L"<r>\n  <t client_id=\"x\"/>\n\t<t client_id=\"y\">" + bought + L"</t>\n</r>",
         S_OK, {{L"x", 0}, {L"y", 3}}},
        {"missing client_id", L"<r><t client_id=\"x\">" + bought + L"</t><t/></r>", E_FAIL, {}},
        {"text between the tracks", L"<r><t client_id=\"x\"/>oops</r>", E_FAIL, {}},
        {"no XML", L"<r", E_FAIL, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The entry "old" shows what happens to the caller's map. An accepted reply replaces the
        // content, so "old" is gone; a rejected one leaves it, even when the fault comes after a
        // valid track, as in the case of the missing client_id.
        std::map<std::wstring, int> statuses{{L"old", 1}};
        const HRESULT hr = CLibraryDlg::ReadStatusReply(c.reply.c_str(), L"tester", &statuses);
        EXPECT_EQ(SUCCEEDED(hr), SUCCEEDED(c.result)) << std::hex << hr;
        if (SUCCEEDED(c.result)) EXPECT_EQ(statuses, c.statuses);
        else EXPECT_EQ(statuses, (std::map<std::wstring, int>{{L"old", 1}}));  // nothing taken
    }
}

// ---- The list ----

TEST_F(LibraryDlgTest, EveryRecordIsARowWithImage0AndTheServiceHearsOfThemOnce) {
    WriteLibrary(kThree);
    Open(3);
    ASSERT_EQ(dlg->List().GetItemCount(), 3);
    const std::vector<std::vector<std::wstring>> expected = {
        {L"Beta", L"Ann", L"3:05", L"Album B"}, {L"alpha", L"Bob", L"0:59", L"Album A"}, {L"Gamma", L"Cid", L"10:00", L""}};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column) EXPECT_EQ(Cell(row, column), expected[row][column]);
        EXPECT_EQ(dlg->RowImage(row), 0);
        ASSERT_NE(dlg->RowRecord(row), nullptr);
        CComBSTR title;
        dlg->RowRecord(row)->get_Title(&title);
        EXPECT_EQ(std::wstring(title.m_str), expected[row][0]);
    }
    // One track list and one status request for the whole library, as the service saw them.
    PumpUntil([&] { return dlg->replies[CLibraryDlg::kCookieUserTool] >= 3; });
    // The track list and the statuses go out as one request for the whole library, while a user
    // tool is registered track by track. Three tracks therefore mean one reply, one reply and
    // three replies.
    EXPECT_EQ(dlg->replies[CLibraryDlg::kCookieTracks], 1);
    EXPECT_EQ(dlg->replies[CLibraryDlg::kCookieStatus], 1);
    for (const Track& t : kThree) {
        EXPECT_TRUE(Store().Track(Account(), t.id).has_value()) << t.id;
        EXPECT_TRUE(Store().HasUserTool(Account(), t.id)) << t.id;  // none bought, none authored
    }
    // A folder is stored nowhere: the list waits behind the button.
    EXPECT_FALSE(dlg->List().IsWindowEnabled());
    EXPECT_TRUE(Shown(::GetDlgItem(dlg->m_hWnd, IDC_LIBRARY_SET_FOLDER)));
}

// The reply of a command is handed to the window to free, whatever its cookie (the leak
// checker of the sanitizer build sees one that is left behind).
TEST_F(LibraryDlgTest, AReplyWithACookieTheWindowDoesNotKnowIsFreed) {
    WriteLibrary(kThree);
    Open(3);
    for (const std::int32_t cookie : {0, 99, -1}) {
        // The notification itself lives on this stack and stays the sender's; just the string in
        // it passes to the window. SendMessage returns after the handler has run, so the local
        // object outlives its use.
        CommandNotification done{S_OK, cookie, SysAllocString(L"<GetLibraryItemStatusResult/>")};
        ASSERT_NE(done.data, nullptr);
        EXPECT_EQ(::SendMessageW(dlg->m_hWnd, WM_CLIENT_DONE, reinterpret_cast<WPARAM>(&done), 0), 0);
    }
    EXPECT_EQ(dlg->List().GetItemCount(), 3);  // nothing else changed
}

TEST_F(LibraryDlgTest, ALibraryLoadedAgainWhileItFillsEndsWithItsRowsOnceAndRight) {
    std::vector<Track> many;
    for (int i = 0; i < 40; ++i)
        many.push_back({"id-" + std::to_string(i), "Song " + std::to_string(i), "", "A", 60 + i,
                        "/m/" + std::to_string(i) + ".mp3"});
    WriteLibrary(many);
    dlg = std::make_unique<TestLibraryDlg>(nullptr, services);
    // The library is loaded again while the first fill hands over its tenth row, and again
    // before the second could start.
    dlg->beforeRow = [&](int handed) {
        // The reload is started once, from within the hand-over of a row, which is the hardest
        // moment for the fill. Later rows pass through here with higher numbers and do nothing,
        // otherwise the restarted fill would restart itself again.
        if (handed != 10) return;
        dlg->OnLibraryUpdated();
        dlg->OnLibraryUpdated();
    };
    ASSERT_TRUE(dlg->Create(nullptr));
    // IsFilling alone could be read before the new fill has begun. More than ten rows handed over
    // proves that the reload got under way, and the count of 40 afterwards shows that the rows of
    // the interrupted fill were dropped and not added to.
    ASSERT_TRUE(PumpUntil([&] { return dlg->rowsHanded > 10 && !dlg->IsFilling(); }));
    PumpUntil([] { return false; }, 200);  // anything an earlier fill still hands over
    ASSERT_EQ(dlg->List().GetItemCount(), 40);
    for (int row = 0; row < 40; ++row) {
        CComBSTR title;
        ASSERT_EQ(dlg->RowRecord(row)->get_Title(&title), S_OK);
        EXPECT_EQ(std::wstring(title.m_str), Cell(row, 0));
        EXPECT_EQ(Cell(row, 0), L"Song " + std::to_wstring(row));
    }
}

TEST_F(LibraryDlgTest, SortingFlipsPerColumnAndTimesSortBySeconds) {
    // The lengths 599 and 600 are shown as "9:59" and "10:00". Sorted as text, "9:59" would come
    // after "10:00", so the expected order can only come from the seconds. The titles "b" and "B"
    // likewise separate a comparison by character value from one that ignores case.
    WriteLibrary({{"1", "b", "", "x", 599, "/1"}, {"2", "B", "", "y", 600, "/2"}, {"3", "a", "", "z", 61, "/3"}});
    Open(3);
    auto column = [&](int c) {
        std::vector<std::wstring> texts;
        for (int row = 0; row < 3; ++row) texts.push_back(Cell(row, c));
        return texts;
    };
    auto arrows = [&] {
        std::vector<int> formats;
        HWND header = dlg->List().GetHeaderCtrl();
        for (int i = 0; i < 4; ++i) {
            HDITEMW item{};
            item.mask = HDI_FORMAT;
            ::SendMessageW(header, HDM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
            // The other bits of the header format, such as the alignment, are masked out, so 0
            // means a column without an arrow.
            formats.push_back(item.fmt & (HDF_SORTUP | HDF_SORTDOWN));
        }
        return formats;
    };
    dlg->OnColumnClick(2);  // a new column sorts descending
    EXPECT_EQ(column(2), (std::vector<std::wstring>{L"10:00", L"9:59", L"1:01"}));
    EXPECT_EQ(arrows(), (std::vector<int>{0, 0, HDF_SORTDOWN, 0}));
    dlg->OnColumnClick(2);
    EXPECT_EQ(column(2), (std::vector<std::wstring>{L"1:01", L"9:59", L"10:00"}));
    EXPECT_EQ(arrows(), (std::vector<int>{0, 0, HDF_SORTUP, 0}));
    dlg->OnColumnClick(0);  // names: byte order, capitals first
    EXPECT_TRUE(dlg->SortDescending());
    EXPECT_EQ(column(0), (std::vector<std::wstring>{L"b", L"a", L"B"}));
    dlg->OnColumnClick(0);
    EXPECT_EQ(column(0), (std::vector<std::wstring>{L"B", L"a", L"b"}));
    EXPECT_EQ(arrows(), (std::vector<int>{HDF_SORTUP, 0, 0, 0}));
    // Each row keeps its record through the sorts.
    for (int row = 0; row < 3; ++row) {
        CComBSTR title;
        dlg->RowRecord(row)->get_Title(&title);
        EXPECT_EQ(std::wstring(title.m_str), Cell(row, 0));
    }
}

TEST_F(LibraryDlgTest, ChoosingAFolderIndexesItsTaggedFilesAndCancellingChangesNothing) {
    WriteLibrary({});
    const fs::path music = m_dir.Path() / "music";
    fs::create_directories(music);
    testing_support::WriteTaggedMp3(music / "one.mp3", 3, "One", "First", "Band");
    testing_support::WriteTaggedMp3(music / "two.mp3", 2, "Two", "First", "Band");
    // The key is the query built from the artist, title and album tags of a file. The tags written
    // above and this text have to agree, so a change of one needs the same change in the other.
    musicBrainz.Set("artist:\"Band\" AND recording:\"One\" AND release:\"First\"",
                    {200, testing_support::FakeMusicBrainz::Recordings({{"11111111-1111-4111-8111-111111111111", 100}}), {}, false, 0});
    musicBrainz.Set("artist:\"Band\" AND recording:\"Two\" AND release:\"First\"",
                    {200, testing_support::FakeMusicBrainz::Recordings({{"22222222-2222-4222-8222-222222222222", 95}}), {}, false, 0});
    Open(0);
    HWND button = ::GetDlgItem(dlg->m_hWnd, IDC_LIBRARY_SET_FOLDER);
    ASSERT_TRUE(Shown(button));
    EXPECT_FALSE(dlg->List().IsWindowEnabled());

    // Cancelled: nothing stored, nothing shown.
    ::SendMessageW(button, BM_CLICK, 0, 0);
    EXPECT_EQ(browsed, 1);
    EXPECT_EQ(RegGetString(CLibraryDlg::kLibraryPathValue), "");
    EXPECT_TRUE(Shown(button));
    EXPECT_FALSE(dlg->List().IsWindowEnabled());

    chosen = W(music.string());
    ::SendMessageW(button, BM_CLICK, 0, 0);
    EXPECT_EQ(RegGetString(CLibraryDlg::kLibraryPathValue), music.string());
    EXPECT_FALSE(Shown(button));
    EXPECT_TRUE(dlg->List().IsWindowEnabled());
    // The library counts as loaded when the indexer and the look-ups have finished, and that work
    // runs alongside the message loop. Both conditions are needed: the notification says the
    // engine is through, the count says the list has caught up.
    ASSERT_TRUE(PumpUntil([&] { return notify.loaded == 1 && dlg->List().GetItemCount() == 2; }, 20000))
        << dlg->List().GetItemCount() << " "
        << ReadFile(TraceLogPath());
    std::vector<std::wstring> titles = {Cell(0, 0), Cell(1, 0)};
    // The two files may be indexed in either order, so the titles are sorted before they are
    // compared, and the row of "One" is looked up by its title below.
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::wstring>{L"One", L"Two"}));
    const int one = RowOf(L"One");
    EXPECT_EQ(Cell(one, 1), L"Band");
    EXPECT_EQ(Cell(one, 3), L"First");
    // Each found track was sent to the service with its status request.
    ASSERT_TRUE(PumpUntil([&] { return Store().Track(Account(), "http://musicbrainz.org/track/11111111-1111-4111-8111-111111111111").has_value(); }));
}

TEST_F(LibraryDlgTest, AStoredFolderIsIndexedAtOnceAndTheBrowseButtonChangesIt) {
    const fs::path first = m_dir.Path() / "first";
    const fs::path second = m_dir.Path() / "second";
    fs::create_directories(first);
    fs::create_directories(second);
    testing_support::WriteTaggedMp3(first / "four.mp3", 2, "Four", "Second", "Band");
    testing_support::WriteTaggedMp3(second / "three.mp3", 2, "Three", "Second", "Band");
    musicBrainz.Set("artist:\"Band\" AND recording:\"Four\" AND release:\"Second\"",
                    {200, testing_support::FakeMusicBrainz::Recordings({{"44444444-4444-4444-8444-444444444444", 90}}), {}, false, 0});
    musicBrainz.Set("artist:\"Band\" AND recording:\"Three\" AND release:\"Second\"",
                    {200, testing_support::FakeMusicBrainz::Recordings({{"33333333-3333-4333-8333-333333333333", 90}}), {}, false, 0});
    // The stored folder has to be in place before the window is created, because that is when it
    // is read. The list is then enabled at once and the large button stays hidden.
    RegSetString(CLibraryDlg::kLibraryPathValue, first.string().c_str());
    WriteLibrary({});
    dlg = std::make_unique<TestLibraryDlg>(nullptr, services);
    ASSERT_TRUE(dlg->Create(nullptr));
    dlg->SetNotify(&notify);
    EXPECT_TRUE(dlg->List().IsWindowEnabled());
    EXPECT_FALSE(Shown(::GetDlgItem(dlg->m_hWnd, IDC_LIBRARY_SET_FOLDER)));
    ASSERT_TRUE(PumpUntil([&] { return notify.loaded == 1 && dlg->List().GetItemCount() == 1; }, 20000));
    EXPECT_EQ(Cell(0, 0), L"Four");
    chosen = W(second.string());
    dlg->OnBrowseFolder();
    EXPECT_EQ(RegGetString(CLibraryDlg::kLibraryPathValue), second.string());
    // The second folder adds to the library: the track of the first one stays in row 0 and the new
    // one follows in row 1, so the count goes from 1 to 2.
    ASSERT_TRUE(PumpUntil([&] { return notify.loaded == 2 && dlg->List().GetItemCount() == 2; }, 20000));
    EXPECT_EQ(Cell(1, 0), L"Three");
}

// ---- Status ----

TEST_F(LibraryDlgTest, StatusImagesFollowTheReplyAndOnlyTracksNeitherBoughtNorAuthoredBecomeUserTools) {
    // bought, authored by the user, a document of the user's own, nothing; and a second row of
    // the track with the document, without one itself.
    WriteLibrary({{"t-bought", "Bought", "", "", 1, "/1"},
                  {"t-mine", "Mine", "", "", 2, "/2"},
                  {"t-own", "Own", "", "", 3, "/3"},
                  {"t-none", "None", "", "", 4, "/4"},
                  {"t-own", "Own again", "", "", 5, "/5"}});
    // The purchase and the authored track are set up at the service before the window opens, so
    // that its very first status request can already report them.
    ASSERT_TRUE(Store().AddPurchase("tester", "t-bought"));
    std::int32_t author = 0;
    ASSERT_EQ(app->ClientHost()->AddAuthor(&author), S_OK);
    std::int32_t serverId = 0;
    ASSERT_EQ(app->ClientHost()->SaveTrackMap(CComBSTR(L"t-mine"), 0, author, platform::WideToUtf8(Didi(4)), &serverId),
              S_OK);
    Open(5);
    // The document is put into one record. Row 4 has the same track id but a record of its own, so
    // it has to keep the image for no document although the service treats both as one track.
    ASSERT_EQ(Record(2)->put_Didi(CComBSTR(Didi(2).c_str())), S_OK);
    dlg->OnLibraryUpdated();  // the list fills again and asks again
    ASSERT_TRUE(PumpUntil([&] { return !dlg->IsFilling(); }));
    WaitForStatus();
    EXPECT_EQ(dlg->RowImage(0), CLibraryDlg::kBought);
    EXPECT_EQ(dlg->RowImage(1), CLibraryDlg::kAuthored);
    EXPECT_EQ(dlg->RowImage(2), CLibraryDlg::kOwnDidi);
    EXPECT_EQ(dlg->RowImage(3), CLibraryDlg::kNoDidi);
    EXPECT_EQ(dlg->RowImage(4), CLibraryDlg::kNoDidi);
    PumpUntil([&] { return Store().HasUserTool(Account(), "t-own") && Store().HasUserTool(Account(), "t-none"); });
    EXPECT_TRUE(Store().HasUserTool(Account(), "t-own"));
    EXPECT_TRUE(Store().HasUserTool(Account(), "t-none"));
    EXPECT_FALSE(Store().HasUserTool(Account(), "t-bought"));
    // (The service makes an author's mapped track a tool of theirs by itself.)
    // Registered once, whatever the number of replies: two fills, two tracks.
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(dlg->replies[CLibraryDlg::kCookieUserTool], 2);
}

TEST_F(LibraryDlgTest, RowsTheReplyDoesNotMentionKeepTheirImage) {
    WriteLibrary({{"t-1", "One", "", "", 1, "/1"}, {"t-2", "Two", "", "", 2, "/2"}});
    Open(2);
    dlg->List().SetItemImage(1, CLibraryDlg::kBought);
    // A reply about the first track only, scripted at the service.
    m_service->Web().Script().Reply("GetLibraryItemStatus", "<tracks><track client_id=\"t-1\"/></tracks>", 1);
    dlg->OnLibraryUpdated();
    ASSERT_TRUE(PumpUntil([&] { return !dlg->IsFilling(); }));
    WaitForStatus();
    EXPECT_EQ(dlg->RowImage(0), 0);
    // The row filled again starts at 0; a status reply that fails to load changes nothing.
    dlg->List().SetItemImage(0, CLibraryDlg::kAuthored);
    m_service->Web().Script().Reply("GetLibraryItemStatus", "<tracks><track client_id=\"t-1\"/><track/></tracks>", 1);
    // The scripted reply holds a track without an id, so it is rejected as a whole. The reply
    // still arrives and is counted, the third after those of the opening and the reload, but
    // statusDone must stay where it is; that is why the wait below goes by the replies.
    const int before = dlg->statusDone;
    Select(0);
    ASSERT_EQ(Record(0)->put_Didi(CComBSTR(Didi(4).c_str())), S_OK);
    dlg->OnEditFinished(CComBSTR(L"/1"), CComBSTR(Didi(5).c_str()), 0);  // asks for the status of row 0
    PumpUntil([&] { return dlg->replies[CLibraryDlg::kCookieStatus] >= 3; });
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(dlg->statusDone, before);
    EXPECT_EQ(dlg->RowImage(0), CLibraryDlg::kAuthored);
}

// ---- Publishing ----

TEST_F(LibraryDlgTest, PublishRuleTable) {
    // Publishing needs a selected row, a document that loads and has at least four parts, an image
    // other than the one for no document, and no rest running for that track. The steps below
    // break one condition at a time and mend it again, so that a refusal has a single cause.
    WriteLibrary({{"t-1", "One", "", "", 1, "/1"}, {"t-2", "Two", "", "", 2, "/2"}});
    Open(2);
    ASSERT_EQ(Record(0)->put_Didi(CComBSTR(Didi(4).c_str())), S_OK);
    dlg->List().SetItemImage(0, CLibraryDlg::kOwnDidi);
    Select(-1);
    EXPECT_FALSE(PublishEnabled()) << "no selection";
    Select(1);
    EXPECT_FALSE(PublishEnabled()) << "no document";
    Select(0);
    EXPECT_TRUE(PublishEnabled());
    dlg->List().SetItemImage(0, CLibraryDlg::kNoDidi);
    EXPECT_FALSE(PublishEnabled()) << "status 0";
    dlg->List().SetItemImage(0, CLibraryDlg::kAuthored);
    EXPECT_TRUE(PublishEnabled());
    ASSERT_EQ(Record(0)->put_Didi(CComBSTR(Didi(3).c_str())), S_OK);
    EXPECT_FALSE(PublishEnabled()) << "three parts";
    ASSERT_EQ(Record(0)->put_Didi(CComBSTR(L"<DidiResource")), S_OK);
    EXPECT_FALSE(PublishEnabled()) << "a document that does not load";
    ASSERT_EQ(Record(0)->put_Didi(CComBSTR(Didi(4).c_str())), S_OK);

    // Published: five minutes of rest for that track, to the millisecond.
    answer = IDYES;
    dlg->OnPublish();
    ASSERT_TRUE(boxes.size() == 1 && boxes[0].caption == "Dezodu publish copyrights agreement")
        << (boxes.empty() ? "" : boxes.back().text);
    dlg->List().SetItemImage(0, CLibraryDlg::kAuthored);
    // At 1000 ticks a second, five minutes are 300000 ticks. After 299999 the button is still
    // disabled, and the one tick that follows completes the time.
    g_counterMs += 299999;
    EXPECT_FALSE(PublishEnabled());
    g_counterMs += 1;
    EXPECT_TRUE(PublishEnabled());
}

TEST_F(LibraryDlgTest, PublishStoresTheServerIdAtOnceAndConfirmsAfterTheWait) {
    WriteLibrary({{"t-1", "Ünïcode", "", "", 1, "/1"}, {"t-2", "Two", "", "", 2, "/2"}});
    Open(2);
    const std::wstring document = L"<DidiResource><FILES/><ATTRIBUTES><ATTRIBUTE Name=\"Part Count\">5</ATTRIBUTE>"
                                  L"<ATTRIBUTE Name=\"Lyric\">Grüße ♪</ATTRIBUTE></ATTRIBUTES></DidiResource>";
    ASSERT_EQ(Record(0)->put_Didi(CComBSTR(document.c_str())), S_OK);
    dlg->List().SetItemImage(0, CLibraryDlg::kOwnDidi);
    Select(0);
    ASSERT_TRUE(PublishEnabled());

    // No: nothing is sent.
    answer = IDNO;
    dlg->OnPublish();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type & MB_YESNO, static_cast<UINT>(MB_YESNO));
    // Calling rfind with position 0 can match only at the very start, so a result of 0 means that
    // the text begins with this passage. What follows it in the box is left open.
    EXPECT_EQ(boxes[0].text.rfind("ONLY THE POSITIONS OF THE LOOPS IN THE TRACK WILL BE\nTRANSFERRED BY CLICKING "
                                  "PUBLISH. THIS WILL NOT AFFECT\nTHE MUSIC, ANY REMIXES YOU HAVE CREATED OR THE MP3 "
                                  "ITSELF.\n\n",
                                  0),
              0u);
    // Starting from -1 tells a getter that wrote nothing from one that wrote 0, the id of a track
    // that was not published.
    LONG serverId = -1;
    Record(0)->get_DidiServerID(&serverId);
    EXPECT_EQ(serverId, 0);
    EXPECT_TRUE(PublishEnabled());

    answer = IDYES;
    const ULONGLONG publishedAt = g_clockMs;
    dlg->OnPublish();
    ASSERT_EQ(boxes.size(), 2u) << boxes.back().text;
    Record(0)->get_DidiServerID(&serverId);
    // The id is in the record as soon as OnPublish returns, long before the confirmation. Were it
    // stored with the confirmation, closing the window during the wait would lose it and the next
    // publish would make a second document.
    ASSERT_GT(serverId, 0);
    EXPECT_NE(dlg->AuthorNumber(), 0);
    // The service has the document as UTF-8, and the track is mapped to it.
    ASSERT_TRUE(Store().Didi(serverId).has_value());
    EXPECT_EQ(Store().Didi(serverId)->document, platform::WideToUtf8(document));
    // The library file has the new id already.
    EXPECT_NE(ReadFile(library).find("DidiServerID=\"" + std::to_string(serverId) + "\""), std::string::npos)
        << ReadFile(library);
    EXPECT_FALSE(PublishEnabled());

    // The confirmation comes when the clock has moved on five seconds.
    g_clockMs = publishedAt + 4999;
    // A condition that is never true turns PumpUntil into a plain stretch of message handling,
    // here 300 milliseconds of real time. That gives a confirmation sent too early the chance to
    // show up before it is ruled out.
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(dlg->publishDone, 0);
    g_clockMs = publishedAt + 5000;
    ASSERT_TRUE(PumpUntil([&] { return dlg->publishDone == 1; }));
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[2].text, "Didi successfully uploaded");
    EXPECT_EQ(boxes[2].caption, "Dezodu");
    EXPECT_EQ(notify.uploaded, 1);

    // A second publish after the rest updates the same document on the service.
    g_counterMs += 300000;
    dlg->List().SetItemImage(0, CLibraryDlg::kAuthored);
    ASSERT_TRUE(PublishEnabled());
    dlg->OnPublish();
    LONG again = -1;
    Record(0)->get_DidiServerID(&again);
    // The id stored in the record goes along with the second publish, so the service changes the
    // existing document and returns the same number.
    EXPECT_EQ(again, serverId);
}

TEST_F(LibraryDlgTest, ASecondConfirmationCountsFromItsOwnPublishAndNeverComesFirst) {
    WriteLibrary({{"t-1", "One", "", "", 1, "/1"}, {"t-2", "Two", "", "", 2, "/2"}});
    Open(2);
    for (int row = 0; row < 2; ++row) {
        ASSERT_EQ(Record(row)->put_Didi(CComBSTR(Didi(4).c_str())), S_OK);
        dlg->List().SetItemImage(row, CLibraryDlg::kOwnDidi);
    }
    answer = IDYES;
    // The first publish at 100000 is due at 105000, the second at 102000 is due at 107000. With
    // the clock at 105000 exactly one may be confirmed; a wait shared by both would confirm either
    // none or two.
    g_clockMs = 100000;
    Select(0);
    dlg->OnPublish();
    g_clockMs = 102000;
    Select(1);
    ASSERT_TRUE(PublishEnabled()) << "another track can be published meanwhile";
    dlg->OnPublish();
    ASSERT_EQ(boxes.size(), 2u) << boxes.back().text;
    g_clockMs = 105000;
    ASSERT_TRUE(PumpUntil([&] { return dlg->publishDone == 1; }));
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(dlg->publishDone, 1);
    g_clockMs = 107000;
    ASSERT_TRUE(PumpUntil([&] { return dlg->publishDone == 2; }));
    EXPECT_EQ(notify.uploaded, 2);
}

TEST_F(LibraryDlgTest, AClickWhileAPublishWaitsForTheServiceIsRefused) {
    WriteLibrary({{"t-1", "One", "", "", 1, "/1"}});
    Open(1);
    ASSERT_EQ(Record(0)->put_Didi(CComBSTR(Didi(4).c_str())), S_OK);
    dlg->List().SetItemImage(0, CLibraryDlg::kOwnDidi);
    Select(0);
    answer = IDYES;
    // The second click arrives while the first publish waits for the service.
    ::PostMessageW(dlg->m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_LIBRARY_PUBLISH, BN_CLICKED),
                   reinterpret_cast<LPARAM>(dlg->PublishButton().GetSafeHwnd()));
    dlg->OnPublish();
    // One box means that the second click was turned away before it asked for the agreement. It
    // was in the message queue before OnPublish started, so it is delivered from inside the wait
    // for the service, and the single track map shows that nothing was sent twice.
    ASSERT_EQ(boxes.size(), 1u) << boxes.back().text;
    EXPECT_EQ(boxes[0].caption, "Dezodu publish copyrights agreement");
    LONG serverId = 0;
    Record(0)->get_DidiServerID(&serverId);
    EXPECT_GT(serverId, 0);
    EXPECT_EQ(Store().TrackMaps("t-1").size(), 1u);
}

TEST_F(LibraryDlgTest, APublishFailingAtEachStepStopsThere) {
    struct Case {
        const char* method;
        bool documentSaved;  // the service kept the document before the step failed
    };
    // The cases follow the order in which a publish calls the service, and they share one record.
    // The last one leaves a server id in it, so the cases that expect 0 have to come first.
    const Case cases[] = {{"AddAuthor", false}, {"SaveDidi", false}, {"UpdateCmlTracks", true}};
    WriteLibrary({{"t-1", "One", "", "", 1, "/1"}});
    Open(1);
    ASSERT_EQ(Record(0)->put_Didi(CComBSTR(Didi(4).c_str())), S_OK);
    answer = IDYES;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        boxes.clear();
        dlg->List().SetItemImage(0, CLibraryDlg::kOwnDidi);
        Select(0);
        m_service->Web().Script().Fault(c.method, "Server", "no, not now", 1);
        dlg->OnPublish();
        // The first box is the agreement, the second the failure. Its text must be longer than the
        // fixed opening line, so that the reason is told as well.
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[1].text.rfind("Failed to upload Didi.\n", 0), 0u) << boxes[1].text;
        EXPECT_GT(boxes[1].text.size(), std::string("Failed to upload Didi.\n").size());
        EXPECT_EQ(boxes[1].caption, "Dezodu");
        LONG serverId = -1;
        Record(0)->get_DidiServerID(&serverId);
        if (c.documentSaved) {
            // Its id is kept, so that publishing again updates it.
            ASSERT_GT(serverId, 0);
            EXPECT_NE(ReadFile(library).find("DidiServerID=\"" + std::to_string(serverId) + "\""), std::string::npos);
        } else {
            EXPECT_EQ(serverId, 0);
        }
        EXPECT_TRUE(PublishEnabled()) << "no stopwatch";
    }
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(dlg->publishDone, 0);
    // Published at last: the one document is updated and mapped.
    LONG kept = 0;
    Record(0)->get_DidiServerID(&kept);
    dlg->OnPublish();
    LONG serverId = 0;
    Record(0)->get_DidiServerID(&serverId);
    // The publish that succeeds works on the document kept from the failed mapping, so the service
    // ends up with one document and one map and not with an orphan beside them.
    EXPECT_EQ(serverId, kept);
    EXPECT_EQ(Store().TrackMaps("t-1"), std::vector<std::int64_t>{serverId});
}

// ---- Editing ----

TEST_F(LibraryDlgTest, EditingStoresWhatTheEditorSavesAndFinishes) {
    RegisterEditor();
    // The editor's events name a track by its file alone. These two paths differ just in the case
    // of one letter, so a lookup that ignored case would store a result in the wrong row.
    WriteLibrary({{"t-1", "One", "", "", 1, "/m/One.mp3"}, {"t-2", "Two", "", "", 2, "/m/one.mp3"}});
    Open(2);
    // An index of -1 is a double click on the empty part of the list, which must not start an
    // editor.
    dlg->OnDblClkList(-1);
    EXPECT_EQ(g_editor.made, 0);
    dlg->OnDblClkList(0);
    ASSERT_EQ(g_editor.edits, std::vector<std::wstring>{L"/m/One.mp3|t-1|"});
    ASSERT_EQ(FakeEditor::all.size(), 1u);
    FakeEditor::all[0]->Save(Didi(4));
    CComBSTR didi;
    Record(0)->get_Didi(&didi);
    EXPECT_EQ(std::wstring(didi.m_str), Didi(4));
    FakeEditor::all[0]->Finish(Didi(6), 0);
    // The getter writes a new string over the pointer it is given without freeing the old one, so
    // the variable is emptied before it is used again.
    didi.Empty();
    Record(0)->get_Didi(&didi);
    EXPECT_EQ(std::wstring(didi.m_str), Didi(6));
    // The other file, which differs only in case, is another track.
    CComBSTR other;
    Record(1)->get_Didi(&other);
    EXPECT_EQ(other.Length(), 0u);
    // No editor was started for row 1, so the event handler is called directly. This is the third
    // stored result; with the request made by the opening it brings the status replies to the four
    // awaited below.
    ASSERT_EQ(dlg->OnEditSaved(CComBSTR(L"/m/one.mp3"), CComBSTR(Didi(3).c_str())), S_OK);
    Record(1)->get_Didi(&other);
    EXPECT_EQ(std::wstring(other.m_str), Didi(3));
    didi.Empty();
    Record(0)->get_Didi(&didi);
    EXPECT_EQ(std::wstring(didi.m_str), Didi(6));
    // Each result asks for the row's status again.
    ASSERT_TRUE(PumpUntil([&] { return dlg->replies[CLibraryDlg::kCookieStatus] >= 4; }));

    // A failed edit keeps the stored document.
    FakeEditor::all[0]->Finish(L"", 2);
    didi.Empty();
    Record(0)->get_Didi(&didi);
    EXPECT_EQ(std::wstring(didi.m_str), Didi(6));
    // Editing again ends the session held (this one without a result) and hands the new
    // editor the stored document.
    g_editor.endError = kEditNotLoaded;
    dlg->OnDblClkList(0);
    EXPECT_EQ(g_editor.edits.back(), L"/m/One.mp3|t-1|" + Didi(6));
}

TEST_F(LibraryDlgTest, ASecondEditEndsTheFirstWhoseResultIsStored) {
    RegisterEditor();
    WriteLibrary({{"t-1", "One", "", "", 1, "/m/1.mp3"}, {"t-2", "Two", "", "", 2, "/m/2.mp3"}});
    Open(2);
    dlg->OnDblClkList(0);
    // Set after the first session has begun: EndEdit reads it when the second double click closes
    // that session. The result has to land in row 0, although row 1 is the one being opened.
    g_editor.endDocument = Didi(7);
    dlg->OnDblClkList(1);
    EXPECT_EQ(g_editor.endEdits, 1);
    ASSERT_EQ(FakeEditor::all.size(), 2u);
    EXPECT_EQ(FakeEditor::all[0]->Sinks(), 0);  // the first session let go
    EXPECT_EQ(FakeEditor::all[1]->Sinks(), 1);
    CComBSTR didi;
    Record(0)->get_Didi(&didi);
    EXPECT_EQ(std::wstring(didi.m_str), Didi(7));
    EXPECT_EQ(g_editor.edits.back(), L"/m/2.mp3|t-2|");
    // A late event of the first editor changes nothing.
    FakeEditor::all[0]->Finish(Didi(9), 0);
    didi.Empty();
    Record(0)->get_Didi(&didi);
    EXPECT_EQ(std::wstring(didi.m_str), Didi(7));
}

TEST_F(LibraryDlgTest, AnEditorThatFailsOrIsMissingIsReported) {
    WriteLibrary({{"t-1", "One", "", "", 1, "/m/1.mp3"}});
    Open(1);
    dlg->OnDblClkList(0);  // no editor class at all
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("Failed to start Didi Editor.\n", 0), 0u);
    EXPECT_GT(boxes[0].text.size(), std::string("Failed to start Didi Editor.\n").size());
    EXPECT_EQ(boxes[0].caption, "Dezodu");
    RegisterEditor();
    // The editor can be created but refuses to open the track, a later failure than the missing
    // class above. The reference is kept all the same, so the session still has to be ended, as
    // the last lines of the test check.
    g_editor.editResult = E_ACCESSDENIED;
    dlg->OnDblClkList(0);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text.rfind("Failed to start Didi Editor.\n", 0), 0u);
    // The session reached is kept, and ended with the window.
    ASSERT_NE(dlg->Editor(), nullptr);
    dlg->StopEditing();
    EXPECT_EQ(g_editor.endEdits, 1);
}

TEST_F(LibraryDlgTest, DestroyingTheWindowStoresItsRectangleAndLetsEverythingGo) {
    RegisterEditor();
    WriteLibrary({{"t-1", "One", "", "", 1, "/m/1.mp3"}});
    Open(1);
    ::SetWindowPos(dlg->m_hWnd, nullptr, 40, 50, 500, 400, SWP_NOZORDER | SWP_NOACTIVATE);
    dlg->OnDblClkList(0);
    ASSERT_EQ(FakeEditor::all.size(), 1u);
    // The test holds the engine, so it outlives the window and can be made to load again
    // afterwards. If the window had left its event connection in place, that load would call into
    // a destroyed window.
    CComPtr<IEngine> engine;
    ASSERT_EQ(dlg->GetEngine(&engine), S_OK);
    ASSERT_TRUE(engine);
    CComPtr<IRecord> record = Record(0);
    // This document exists only from here on, so it can reach the record just if EndEdit is
    // called, and its event heard, while the window is being destroyed.
    g_editor.endDocument = Didi(8);
    dlg->DestroyWindow();
    RECT stored{};
    ASSERT_TRUE(RegGetBinary(CLibraryDlg::kRectValue, &stored, sizeof stored));
    EXPECT_EQ(stored.left, 40);
    EXPECT_EQ(stored.top, 50);
    // The stored rectangle holds edges and not sizes: 40 plus a width of 500 gives 540, and 50
    // plus a height of 400 gives 450.
    EXPECT_EQ(stored.right, 540);
    EXPECT_EQ(stored.bottom, 450);
    EXPECT_EQ(g_editor.endEdits, 1);
    EXPECT_EQ(FakeEditor::all[0]->Sinks(), 0);
    // The editor's last result arrived while the window still listened; a later one is not heard.
    CComBSTR didi;
    record->get_Didi(&didi);
    EXPECT_EQ(std::wstring(didi.m_str), Didi(8));
    FakeEditor::all[0]->Finish(Didi(9), 0);
    didi.Empty();
    record->get_Didi(&didi);
    EXPECT_EQ(std::wstring(didi.m_str), Didi(8));
    // The engine's events are no longer the window's: loading again reaches nobody.
    EXPECT_EQ(engine->put_LibraryFilePath(CComBSTR(W(library.string()).c_str())), S_OK);
    EXPECT_EQ(dlg->List().GetSafeHwnd(), nullptr);
}

TEST_F(LibraryDlgTest, WithoutTheEngineTheWindowInitialisesNothing) {
    CoRevokeClassObject(m_engineClass);
    dlg = std::make_unique<TestLibraryDlg>(nullptr, services);
    CComPtr<IEngine> engine;
    EXPECT_EQ(dlg->GetEngine(nullptr), E_POINTER);
    // A missing engine is not an error here: the call succeeds and hands back a null pointer, so
    // callers have to test the pointer and not just the result. A null argument is the case that
    // fails.
    EXPECT_EQ(dlg->GetEngine(&engine), S_OK);
    EXPECT_FALSE(engine);
    ASSERT_TRUE(dlg->Create(nullptr));
    EXPECT_EQ(dlg->BrowseButton().GetSafeHwnd(), nullptr);
    EXPECT_EQ(dlg->List().GetSafeHwnd(), nullptr);
}

// ---- In the main window ----

namespace {

// The preview window as the main window sees it: a plain pop-up of a fixed size.
class FixedPreview : public IPreviewHost {
public:
    bool Create(CWnd* parent) override {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.lpszClassName = L"LibraryTestPreview";
        // The result is ignored on purpose: when a later test makes another preview the class is
        // already registered, the call fails, and the window is created from the existing class.
        RegisterClassW(&windowClass);
        m_hwnd = CreateWindowExW(0, windowClass.lpszClassName, L"preview", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240,
                                 parent->GetSafeHwnd(), nullptr, nullptr, nullptr);
        return m_hwnd != nullptr;
    }
    ~FixedPreview() override {
        // The preview is owned by the main window, and Windows destroys owned windows together
        // with their owner. The handle may thus be gone already when this runs.
        if (m_hwnd != nullptr && IsWindow(m_hwnd)) DestroyWindow(m_hwnd);
    }
    HWND GetSafeHwnd() const override { return m_hwnd; }
    bool IsHiddenByUser() const override { return m_hiddenByUser; }
    void SetHiddenByUser(bool hidden) override { m_hiddenByUser = hidden; }
    void SetMouseEvents(IMouseEvents*) override {}

private:
    HWND m_hwnd = nullptr;
    bool m_hiddenByUser = false;
};

using MainWindow = Scripted<CDovivDlg>;

// Runs the library window as part of the real main window, with the parts that would reach outside
// replaced by stubs. The scripted steps run inside the main window's modal loop, so a test's
// checks sit in lambdas handed to Run, and what must hold after closing is checked once Run has
// returned.
class MainWindowLibraryTest : public LibraryDlgTest {
protected:
    void SetUp() override {
        LibraryDlgTest::SetUp();
        ASSERT_TRUE(app->CheckComponents());
        InstallAccessoryHandlers();
        TestCameraSettings camera = TestCameraSettings::Load();
        camera.enabled = false;
        ASSERT_TRUE(camera.Save());
        RegSetString(kCameraValue, "-1");
        main.ping = [] { return S_OK; };
        main.runProperties = [] {};
        main.makePreview = []() -> std::unique_ptr<IPreviewHost> { return std::make_unique<FixedPreview>(); };
        main.openPage = [](const std::string&) { return true; };
        main.openAccountPage = [] {};
        main.playStopPauseMs = 0;
        // A period of a whole day keeps the main window's timer from firing during a test and
        // changing what the steps look at.
        main.timerPeriodMs = 24 * 3600 * 1000;
        // The library window is made when the main window asks for it, not here. A test can
        // therefore still replace the library file or the stored settings before it calls Run.
        main.makeLibrary = [this] { return std::make_unique<CLibraryDlg>(nullptr, services); };
        WriteLibrary({{"t-1", "One", "", "", 1, "/m/1.mp3"}});
    }
    // Runs the window through every step, then quits it from the tray menu.
    void Run(std::vector<MainWindow::Step> steps) {
        // The quit step goes last so that the modal loop ends by itself. Without it DoModal would
        // not return. Left() being 0 afterwards proves that no step was skipped, so a test cannot
        // pass merely because its checks did not run.
        steps.push_back([](MainWindow& w) { ::SendMessageW(w.m_hWnd, WM_COMMAND, ID_TRAY_QUIT, 0); });
        MainWindow window(std::move(steps), nullptr, main);
        EXPECT_EQ(window.DoModal(), 0);
        EXPECT_EQ(window.Left(), 0u);
    }
    // Asks whether the window really is visible, its parents included, whereas Shown looks at the
    // window's own style bit.
    static bool Visible(HWND hwnd) { return hwnd != nullptr && ::IsWindowVisible(hwnd); }

    CDovivDlg::Services main;
};

TEST_F(LibraryDlgTest, TheRowsShowTheirWholeTextsAndTheFolderButtonLiesOverTheList) {
    WriteLibrary(kThree);
    Open(3);
    // The window has to be on the screen and painted, since the second half of the test reads
    // pixels. The short pumping after this lets the paint messages through.
    dlg->SetWindowPos(nullptr, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    dlg->ShowWindow(SW_SHOW);
    PumpUntil([] { return false; }, 200);

    // The list draws in the dialog's font, in which every text fits its column ("10:00" too).
    CNoFlickerListCtrl& list = dlg->List();
    const auto font = reinterpret_cast<HFONT>(list.SendMessage(WM_GETFONT));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font, reinterpret_cast<HFONT>(dlg->SendMessage(WM_GETFONT)));
    HDC dc = ::GetDC(list.GetSafeHwnd());
    HGDIOBJ old = ::SelectObject(dc, font);
    for (int row = 0; row < list.GetItemCount(); ++row) {
        // Column 0, the title, is left out of the measurement; artist, time and album are checked.
        // The width is taken with the list's own font, because another font in the device context
        // would measure something that is not drawn.
        for (int column = 1; column < 4; ++column) {
            const std::wstring text = Cell(row, column);
            SIZE size{};
            ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
            // A cell's text keeps 6 pixels from either side of its column.
            EXPECT_LE(size.cx + 12, list.GetColumnWidth(column)) << row << " " << column;
        }
    }
    ::SelectObject(dc, old);
    ::ReleaseDC(list.GetSafeHwnd(), dc);

    // No music folder is stored: "Set your music folder..." shows on its face, over the list.
    HWND button = ::GetDlgItem(dlg->m_hWnd, IDC_LIBRARY_SET_FOLDER);
    ASSERT_TRUE(Shown(button));
    RECT r{};
    ::GetWindowRect(button, &r);
    auto screen = platform::Display().Screenshot();
    ASSERT_TRUE(screen);
    // A system colour keeps red in its lowest byte, while the comparison with the screenshot
    // expects red in the highest of the three. So red and blue change places below: 0xC8D0D4
    // becomes 0xD4D0C8.
    const std::uint32_t face = GetSysColor(COLOR_BTNFACE);
    int faced = 0, all = 0;
    // Three pixels at each edge are skipped to leave out the button's border. The caption covers
    // part of the face, so more than half of the pixels in the face colour is enough to show that
    // the button, and not the list, is on top.
    for (LONG y = r.top + 3; y < r.bottom - 3; ++y)
        for (LONG x = r.left + 3; x < r.right - 3; ++x, ++all)
            if ((screen->Get(x, y) & 0xFFFFFF) == (((face & 0xFF) << 16) | (face & 0xFF00) | ((face >> 16) & 0xFF)))
                ++faced;
    EXPECT_GT(faced, all / 2);
}

}  // namespace

TEST_F(MainWindowLibraryTest, TheLibraryWindowIsOwnedHiddenAndItsEngineAndNotificationsGoToTheToolLists) {
    // A failed ASSERT inside the lambda leaves just this step. The quit step added by Run still
    // follows, so the window closes and the test does not hang.
    Run({[&](MainWindow& w) {
        CLibraryDlg* library = w.Library();
        ASSERT_NE(library, nullptr);
        ASSERT_NE(library->GetSafeHwnd(), nullptr);
        // The library is an owned top-level window and not a child: it stays above the main window
        // and goes with it, but can be shown and placed on its own.
        EXPECT_EQ(::GetWindow(library->GetSafeHwnd(), GW_OWNER), w.m_hWnd);
        EXPECT_FALSE(Visible(library->GetSafeHwnd()));
        CComPtr<IEngine> engine;
        ASSERT_EQ(library->GetEngine(&engine), S_OK);
        ASSERT_TRUE(engine);
        ASSERT_NE(w.ToolList().GetManager(), nullptr);
        // The tool lists have to use the very engine of the library window. A second instance
        // would not see the documents that are stored through this one.
        EXPECT_EQ(w.ToolList().GetManager()->GetLibraryEngine(), engine.p);
        ASSERT_TRUE(PumpUntil([&] { return library->List().GetItemCount() == 1; }));
    }});
}

TEST_F(MainWindowLibraryTest, TheTrayCommandsShowAndHideTheLibraryWindow) {
    Run({[&](MainWindow& w) {
        HWND library = w.Library()->GetSafeHwnd();
        ::SendMessageW(w.m_hWnd, WM_COMMAND, ID_TRAY_SHOW_VIDEO, 0);
        EXPECT_TRUE(Visible(library));
        ::SendMessageW(w.m_hWnd, WM_COMMAND, ID_TRAY_MINIMIZE, 0);
        EXPECT_FALSE(Visible(library));
        ::SendMessageW(w.m_hWnd, WM_COMMAND, ID_TRAY_MAXIMIZE, 0);
        EXPECT_TRUE(Visible(library));
        // The toggle shows it with the focus and hides it again.
        ::ShowWindow(library, SW_HIDE);
        w.OnToggleLibrary();
        EXPECT_TRUE(Visible(library));
        EXPECT_TRUE(w.IsLibraryToggledOn());
        // The focus may rest on the window itself or on one of its controls, such as the list, so
        // both are accepted.
        const HWND focus = ::GetFocus();
        EXPECT_TRUE(focus == library || ::IsChild(library, focus));
        w.OnToggleLibrary();
        EXPECT_FALSE(Visible(library));
        EXPECT_FALSE(w.IsLibraryToggledOn());
    }});
}

TEST_F(MainWindowLibraryTest, ShowLibraryShowsItAtStartAndTheStoredSizePlacesItBesideThePreview) {
    RegSetFlag(kShowLibraryValue, true);
    // Only the size of the stored rectangle, 333 by 222, is used here. Its corner at 5, 6 must not
    // show up in the placement, which goes by the main window and the preview.
    const RECT stored{5, 6, 5 + 333, 6 + 222};
    ASSERT_TRUE(RegSetBinary(CLibraryDlg::kRectValue, &stored, sizeof stored));
    Run({[&](MainWindow& w) {
        HWND library = w.Library()->GetSafeHwnd();
        EXPECT_TRUE(Visible(library));
        EXPECT_TRUE(w.IsLibraryToggledOn());
        ::ShowWindow(w.m_hWnd, SW_HIDE);
        ::ShowWindow(w.m_hWnd, SW_SHOW);  // placed when shown
        RECT window{}, preview{}, placed{};
        ::GetWindowRect(w.m_hWnd, &window);
        ::GetWindowRect(w.Preview()->GetSafeHwnd(), &preview);
        ::GetWindowRect(library, &placed);
        // The main window is centred on a width of 1024, and the library begins one preview width
        // to the right of its left edge. With a main window 200 wide and a preview 320 wide that
        // is 512 - 100 + 320 = 732.
        EXPECT_EQ(placed.left, 1024 / 2 - (window.right - window.left) / 2 + (preview.right - preview.left));
        EXPECT_EQ(placed.top, 25);
        EXPECT_EQ(placed.right - placed.left, 333);
        EXPECT_EQ(placed.bottom - placed.top, 222);
    }});
}

TEST_F(MainWindowLibraryTest, WithoutAStoredSizeTheLibraryIsAsHighAsThePreviewAndMore) {
    Run({[&](MainWindow& w) {
        HWND library = w.Library()->GetSafeHwnd();
        RECT before{};
        ::GetWindowRect(library, &before);
        ::ShowWindow(w.m_hWnd, SW_HIDE);
        ::ShowWindow(w.m_hWnd, SW_SHOW);
        RECT placed{}, preview{};
        ::GetWindowRect(library, &placed);
        ::GetWindowRect(w.Preview()->GetSafeHwnd(), &preview);
        // The width stays what it was, as nothing is stored to replace it. The height follows the
        // preview plus 135, so a preview 240 high gives 375.
        EXPECT_EQ(placed.right - placed.left, before.right - before.left);
        EXPECT_EQ(placed.bottom - placed.top, (preview.bottom - preview.top) + 135);
    }});
}

TEST_F(MainWindowLibraryTest, ClosingTheProgramEndsAnEditAndStoresTheLibraryRectangle) {
    RegisterEditor();
    // Replaces the library written by SetUp. The id has the form of a MusicBrainz track address
    // because its last part names the folder in which the document is looked for at the end.
    WriteLibrary({{"http://musicbrainz.org/track/11111111-1111-4111-8111-111111111111", "One", "", "", 1, "/m/1.mp3"}});
    Run({[&](MainWindow& w) {
        ASSERT_TRUE(PumpUntil([&] { return w.Library()->List().GetItemCount() == 1; }));
        ::SetWindowPos(w.Library()->GetSafeHwnd(), nullptr, 70, 80, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
        w.Library()->OnDblClkList(0);
        ASSERT_EQ(g_editor.edits.size(), 1u);
        // Set while the session is open and delivered when closing the program ends it, so the
        // document found on disk below can come from nowhere but that last event.
        g_editor.endDocument = Didi(5);
    }});
    EXPECT_EQ(g_editor.endEdits, 1);
    RECT stored{};
    ASSERT_TRUE(RegGetBinary(CLibraryDlg::kRectValue, &stored, sizeof stored));
    EXPECT_EQ(stored.left, 70);
    // The stored bottom edge is the top at 80 plus the height of 300.
    EXPECT_EQ(stored.bottom, 380);
    // The edit's result was stored before the library went.
    char folder[MAX_PATH] = {};
    GetDidiFolder(folder);
    std::string needle;  // the document's file is UTF-16
    // Each ASCII character is followed by a zero byte, which is its form in little-endian UTF-16.
    // ReadFile returns raw bytes, so the search has to be for this byte sequence and not for the
    // plain text.
    for (char c : std::string("Part Count\">5<")) needle += {c, '\0'};
    const fs::path file = fs::path(folder) / "_User_Didi3" / "11111111-1111-4111-8111-111111111111" / "didi.xml";
    EXPECT_NE(ReadFile(file).find(needle), std::string::npos);
}
