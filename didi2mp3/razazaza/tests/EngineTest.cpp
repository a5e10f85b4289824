/*
 * Runs the engine through its COM interface against a fake folder indexer and a fake MusicBrainz
 * service, and checks the events it fires and the library file it leaves. Setting the index folder
 * starts the fake indexer, whose worker thread reports the end of the run; the engine then merges
 * the results with its records and looks up the tracks it does not know. The tests pump messages
 * on their own thread while they wait for the events. The indexer's file list is static, so a test
 * fills it before it sets the index folder. The library path is set before the index folder, and
 * the engine is closed before the final library file is read.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "didi2mp3/razazaza/Engine.h"
#include "didi2mp3/razazaza/tests/LibraryFixture.h"
#include "jovixserv/common/Settings.h"
#include "outside/folderindexer/FolderIndexerResults.h"
#include "platform/com/Apartment.h"
#include "platform/com/ComVariant.h"
#include "platform/musicbrainz/tests/FakeMusicBrainz.h"
#include "platform/user/User.h"

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Each id repeats one digit, so an id found in the log or in the saved file shows at once which
// answer it came from.
const std::string kRec1 = "11111111-1111-4111-8111-111111111111";
const std::string kRec2 = "22222222-2222-4222-8222-222222222222";
const std::string kRec3 = "33333333-3333-4333-8333-333333333333";

// An indexer that finds the files it was given, firing "finished" from a thread.
class FakeIndexer final : public IConnectionPointContainerImpl, public IFolderIndexer {
public:
    // Static because the engine makes the indexer itself through the factory, so a test has no
    // instance to hand its files to.
    static inline std::vector<IndexedFile> files;
    static inline int starts = 0;

    // Detach passes the object's reference to the caller, who has to release it.
    static HRESULT Create(IFolderIndexer** indexer) {
        *indexer = MakeComObject<FakeIndexer>().Detach();
        return S_OK;
    }
    // Each cast picks the base whose method table the caller expects. IUnknown is always answered
    // through IFolderIndexer, because COM compares IUnknown pointers to tell whether two
    // interfaces belong to one object.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IConnectionPointContainer) {
            *object = static_cast<IConnectionPointContainer*>(this);
        } else if (riid == IID_IUnknown || riid == IID_IFolderIndexer || riid == IID_IDispatch) {
            *object = static_cast<IFolderIndexer*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        // Reached on success only: the caller owns one reference for each interface it receives
        // and none after E_NOINTERFACE.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is copied first because m_refs is gone once the object has deleted itself.
        const ULONG count = --m_refs;
        if (count == 0) delete this;
        return count;
    }
    // IFolderIndexer is handed out as IDispatch too, so these four methods have to exist; the fake
    // answers calls through the interface only, not by name.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    // Ignores the folder and returns before the run has ended, so the caller gets its S_OK
    // independently of the events. The results are whatever `files` holds when GetResults is
    // called.
    HRESULT STDMETHODCALLTYPE Start(BSTR) override {
        ++starts;
        // Assigning to a std::thread that is still joinable ends the process, so the thread of an
        // earlier run is joined first.
        Join();
        // Event 1 carries one string and event 3 none. Event 3 comes last, and both are fired once
        // per run however many files there are, even for an empty list.
        m_worker = std::thread([this] {
            const CComVariant name(L"file");
            m_events.FireDispatch(1, &name, 1);
            m_events.FireDispatch(3);
        });
        return S_OK;
    }
    // After the join no event of the earlier run can still be on its way out of the worker.
    HRESULT STDMETHODCALLTYPE Reset() override {
        Join();
        return S_OK;
    }
    // Copies the list, so a test may change `files` for its next run without altering results
    // already handed out.
    HRESULT STDMETHODCALLTYPE GetResults(IFolderIndexerResults** results) override {
        *results = MakeComObject<CFolderIndexerResults>(std::make_shared<const std::vector<IndexedFile>>(files)).Detach();
        return S_OK;
    }

private:
    friend struct ::ComObjectMaker;  // made through Create
    FakeIndexer() { RegisterConnectionPoint(&m_events); }
    // The worker uses this object and m_events, so the last Release blocks until it has ended.
    // Destroying a joinable std::thread would end the process as well.
    ~FakeIndexer() { Join(); }
    void Join() {
        if (m_worker.joinable()) m_worker.join();
    }
    // Starts at 1, which is the creator's reference; Create passes on exactly that one.
    std::atomic<ULONG> m_refs{1};
    // Declared before the thread, so it is built before a worker can exist and destroyed after the
    // thread object.
    CConnectionPointImpl m_events{this, DIID__IFolderIndexerEvents};
    std::thread m_worker;
};

// The library dialog's side: records the events in order.
class Listener {
public:
    HRESULT OnLibraryUpdated() {
        log.push_back(L"updated");
        return S_OK;
    }
    // Logs the record's id behind "added:". A null record, or an object that is no IRecord, is
    // logged as "added:?" so that the comparison of the log fails with a readable entry instead of
    // a crash.
    HRESULT OnRecordAdded(IDispatch* record) {
        CComPtr<IRecord> item;
        if (!record || FAILED(record->QueryInterface(IID_IRecord, reinterpret_cast<void**>(&item)))) {
            log.push_back(L"added:?");
            return S_OK;
        }
        CComBSTR id;
        item->get_ID(&id);
        log.push_back(L"added:" + std::wstring(id.View()));
        return S_OK;
    }
    HRESULT OnLoadFinished() {
        log.push_back(L"finished");
        return S_OK;
    }
    // Maps the event numbers to the handlers. The numbers must equal the ones the engine fires, or
    // an event would not reach its handler and would be missing from the log.
    static constexpr DispMember<Listener> kEvents[] = {
        DispMethod<&Listener::OnLibraryUpdated>(L"OnLibraryUpdated", 1),
        DispMethod<&Listener::OnRecordAdded>(L"OnRecordAdded", 2),
        DispMethod<&Listener::OnLoadFinished>(L"OnLoadFinished", 3),
    };
    // The sink is given this listener's address, so a Listener must not be moved or copied while
    // it is connected.
    CDispEventSink<Listener> sink{this, DIID__IEngineEvents, kEvents};
    std::vector<std::wstring> log;
};

// Dispatches all waiting messages, then asks `done`, then looks at the clock. The condition is
// therefore asked at least once, even with a limit of zero, and a condition met just at the
// deadline still counts. Returns false on timeout.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    // The steady clock does not jump when the system time is set, so the limit holds.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Wakes on a message, or after 10 ms at the latest, because a condition such as the fake
        // service's counters can become true without any message.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// The condition is never true, so this runs for the whole period. It gives events that must not
// come the time to show up.
void Pump(std::chrono::milliseconds period) {
    PumpUntil([] { return false; }, period);
}

// The record id expected for a recording id. Both the event log and the saved file are compared
// with it.
std::wstring Id(const std::string& recording) {
    return L"http://musicbrainz.org/track/" + platform::Utf8ToWide(recording);
}

// GoogleTest makes a new fixture for each test, so the folder, the service and the log start
// fresh. The registry setting, the engine's factory and policy and the fake indexer's statics
// outlive a test, which is why SetUp sets them each time.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitialize(nullptr);
        // Directs the look-ups to the fake service; this has to be in place before an engine makes
        // its first look-up.
        RegSetString(CMusicBrainzService::kServerSetting, fake.Address().c_str());
        CEngine::SetFolderIndexerFactory(&FakeIndexer::Create);
        // Allows three attempts for a query, with a time short enough that the retries do not slow
        // the tests.
        CEngine::SetLookupPolicy({10ms, 3});
        FakeIndexer::files.clear();
        FakeIndexer::starts = 0;
        library = dir.Path() / "Didi" / "library.xml";
        // Only the folder is made, so a test starts without a library file unless it writes one.
        fs::create_directories(library.parent_path());
    }
    void TearDown() override {
        // The factory belongs to the class, not to one engine, so it would otherwise stay in force
        // after this test.
        CEngine::SetFolderIndexerFactory(nullptr);
        CoUninitialize();
    }

    // Connects the listener before any property is set, so that the first "updated" is not missed.
    // On failure the result is null. The checks are EXPECT because a GoogleTest ASSERT cannot be
    // used in a function that returns a value.
    CComPtr<IEngine> Create() {
        CComPtr<IEngine> engine;
        EXPECT_EQ(CEngine::CreateInstance(IID_IEngine, reinterpret_cast<void**>(&engine)), S_OK);
        if (engine) {
            EXPECT_EQ(listener.sink.Advise(engine), S_OK);
        }
        return engine;
    }
    // Disconnects the sink while the engine still exists, then drops the test's reference. Taking
    // the pointer by reference empties the caller's own variable, so no second reference keeps the
    // engine alive; its release is what saves the library.
    void Close(CComPtr<IEngine>& engine) {
        listener.sink.Unadvise(engine);
        engine.Release();
    }
    // Sets a plain success for one exact query text. The last three fields, a delay, a cut-off
    // reply and a number of failures to send first, are left off here.
    void Answer(const std::string& query, const std::vector<FakeMusicBrainz::Hit>& hits) {
        fake.Set(query, {200, FakeMusicBrainz::Recordings(hits), {}, false, 0});
    }

    FakeMusicBrainz fake;
    TempDir dir;
    fs::path library;
    Listener listener;
};

}  // namespace

TEST_F(EngineTest, PropertiesAndAMissingLibraryFile) {
    auto engine = Create();
    ASSERT_TRUE(engine);
    CComBSTR folder;
    // Before any put the property succeeds with a null string, not with an error.
    EXPECT_EQ(engine->get_IndexFolder(&folder), S_OK);
    EXPECT_EQ(folder.m_str, nullptr);
    EXPECT_EQ(engine->get_IndexFolder(nullptr), E_POINTER);
    EXPECT_EQ(engine->get_Records(nullptr), E_POINTER);

    EXPECT_EQ(engine->put_LibraryFilePath(CComBSTR(Wide(library).c_str())), S_OK);
    // A missing library file still counts as a loaded, empty library, so the put fires exactly one
    // "updated".
    EXPECT_EQ(listener.log, std::vector<std::wstring>{L"updated"});
    CComBSTR path;
    ASSERT_EQ(engine->get_LibraryFilePath(&path), S_OK);
    EXPECT_EQ(path, CComBSTR(Wide(library).c_str()));
    CComPtr<IRecords> records;
    ASSERT_EQ(engine->get_Records(&records), S_OK);
    // Starts at -1 so that the 0 checked below can only come from get_Count.
    LONG count = -1;
    records->get_Count(&count);
    EXPECT_EQ(count, 0);

    // A library file that does not parse fails the put and fires nothing; it is set aside,
    // and the library saved on release is a new, empty one.
    WriteText(library, "<Library");
    listener.log.clear();
    EXPECT_TRUE(FAILED(engine->put_LibraryFilePath(CComBSTR(Wide(library).c_str()))));
    EXPECT_TRUE(listener.log.empty());
    Close(engine);
    // The set-aside name ends in a time, so the file is found by its prefix, and its content is
    // compared to show that nothing was changed.
    std::vector<std::string> aside;
    for (const auto& entry : fs::directory_iterator(library.parent_path()))
        if (entry.path().filename().string().starts_with("library.xml.damaged-")) aside.push_back(ReadFile(entry.path()));
    EXPECT_EQ(aside, std::vector<std::string>{"<Library"});
    auto reloaded = MakeRecords();
    // S_OK shows that the release wrote a file, since Load returns S_FALSE for a missing one.
    EXPECT_EQ(reloaded->Load(Wide(library).c_str()), S_OK);
    EXPECT_EQ(reloaded->Items().size(), 0u);
}

TEST_F(EngineTest, IndexingRunAddsIdentifiedTracksInQueueOrderThenFinishes) {
    // The engine's query has to match this text exactly. The album is empty in these files and
    // does not appear in the query.
    Answer("artist:\"Band\" AND recording:\"One\"", {{kRec1, 100}});
    Answer("artist:\"Band\" AND recording:\"Two\"", {{kRec2, 89}, {kRec3, 100}});  // only the first hit counts
    // A score of 90 is accepted here while the 89 above is refused, which fixes the limit between
    // the two.
    Answer("artist:\"Band\" AND recording:\"Three\"", {{kRec3, 90}});
    FakeIndexer::files = {{L"/m/1.mp3", 60, L"One", L"", L"Band"},
                          {L"/m/2.mp3", 61, L"Two", L"", L"Band"},
                          {L"/m/3.mp3", 62, L"Three", L"", L"Band"}};
    auto engine = Create();
    ASSERT_EQ(engine->put_LibraryFilePath(CComBSTR(Wide(library).c_str())), S_OK);
    ASSERT_EQ(engine->put_IndexFolder(CComBSTR(L"/m")), S_OK);
    // Waits for the last entry, not for a number of entries, so an unwanted extra event ends up in
    // the comparison below.
    ASSERT_TRUE(PumpUntil([&] { return !listener.log.empty() && listener.log.back() == L"finished"; }, 10s));
    EXPECT_EQ(listener.log, (std::vector<std::wstring>{L"updated", L"added:" + Id(kRec1), L"added:" + Id(kRec3),
                                                       L"finished"}));
    const std::string saved = ReadFile(library);
    EXPECT_NE(saved.find(platform::WideToUtf8(Id(kRec1))), std::string::npos);
    EXPECT_NE(saved.find(platform::WideToUtf8(Id(kRec3))), std::string::npos);
    EXPECT_EQ(saved.find(kRec2), std::string::npos);

    // Indexing the same tracks again: the two known ones are merged, the unidentified one
    // is looked up again, and no record is added twice.
    listener.log.clear();
    // Same tags, new path: the track must be matched by its tags and its record must take over the
    // path.
    FakeIndexer::files[0].fileName = L"/moved/1.mp3";
    ASSERT_EQ(engine->put_IndexFolder(CComBSTR(L"/m")), S_OK);
    // Any event ends this wait. The extra 100 ms then catch further ones, so the log proves that
    // "finished" came alone.
    ASSERT_TRUE(PumpUntil([&] { return !listener.log.empty(); }, 10s));
    Pump(100ms);
    EXPECT_EQ(listener.log, std::vector<std::wstring>{L"finished"});
    CComPtr<IRecords> records;
    engine->get_Records(&records);
    LONG count = 0;
    records->get_Count(&count);
    EXPECT_EQ(count, 2);
    CComPtr<IRecord> first;
    records->get_Item(0, &first);
    CComBSTR file;
    first->get_FileName(&file);
    EXPECT_EQ(file, CComBSTR(L"/moved/1.mp3"));
    Close(engine);
    EXPECT_NE(ReadFile(library).find("/moved/1.mp3"), std::string::npos);  // saved on release
}

TEST_F(EngineTest, RunWithOnlyKnownTracksFiresNothing) {
    // Writes the starting library with the records class itself. Load on the missing file comes
    // first because it gives the records the path that Save needs.
    auto records = MakeRecords();
    records->Load(Wide(library).c_str());
    records->Add(MakeRecord(Id(kRec1), L"One", L"", L"Band", 60, L"/m/1.mp3"));
    ASSERT_EQ(records->Save(), S_OK);
    // Dropped before the engine opens the same file, so that two objects do not hold one library.
    records.Release();
    FakeIndexer::files = {{L"/n/1.mp3", 60, L"One", L"", L"Band"}};
    auto engine = Create();
    ASSERT_EQ(engine->put_LibraryFilePath(CComBSTR(Wide(library).c_str())), S_OK);
    const std::string before = ReadFile(library);
    ASSERT_EQ(engine->put_IndexFolder(CComBSTR(L"/n")), S_OK);
    // No event is expected, so there is nothing to wait for and the full period has to pass.
    Pump(300ms);
    EXPECT_EQ(listener.log, std::vector<std::wstring>{L"updated"});
    // A track matched by its tags is settled without asking the service.
    EXPECT_TRUE(fake.Queries().empty());
    EXPECT_EQ(ReadFile(library), before);  // nothing saved until the next save
    Close(engine);
    EXPECT_NE(ReadFile(library).find("/n/1.mp3"), std::string::npos);
}

TEST_F(EngineTest, UnidentifiedLastTrackStillFinishesAndUntaggedFilesAreGuessed) {
    // The query has no artist: the strict guess for the first file below takes the text before the
    // first '-', "07 ", and a bare track number leaves nothing.
    Answer("recording:\"Some Title\"", {{kRec1, 95}});
    FakeIndexer::files = {{L"/m/07 - Some Artist - Some Title (Live).mp3", 60, L"", L"", L""},
                          {L"/m/Unknown.mp3", 30, L"", L"", L""}};
    auto engine = Create();
    ASSERT_EQ(engine->put_LibraryFilePath(CComBSTR(Wide(library).c_str())), S_OK);
    ASSERT_EQ(engine->put_IndexFolder(CComBSTR(L"/m")), S_OK);
    // One "updated", one "added" and one "finished" make three entries.
    ASSERT_TRUE(PumpUntil([&] { return listener.log.size() >= 3; }, 10s));
    EXPECT_EQ(listener.log, (std::vector<std::wstring>{L"updated", L"added:" + Id(kRec1), L"finished"}));
    CComPtr<IRecords> records;
    engine->get_Records(&records);
    CComPtr<IRecord> record;
    ASSERT_EQ(records->get_Item(0, &record), S_OK);
    CComBSTR title, artist;
    record->get_Title(&title);
    record->get_Artist(&artist);
    // The record keeps the guessed title, without the number, the artist part and the "(Live)".
    EXPECT_EQ(title, CComBSTR(L"Some Title"));
    EXPECT_EQ(artist.Length(), 0u);
    // The track that finds no match is asked for as well, after the first one, and "finished"
    // still comes though it adds no record.
    EXPECT_EQ(fake.Queries(), (std::vector<std::string>{"recording:\"Some Title\"", "recording:\"Unknown\""}));

    // At the next start the untagged track is recognised by its file and not added again.
    listener.log.clear();
    ASSERT_EQ(engine->put_IndexFolder(CComBSTR(L"/m")), S_OK);
    // The unidentified track is looked up again, so this run has an end event to wait for.
    ASSERT_TRUE(PumpUntil([&] { return !listener.log.empty(); }, 10s));
    LONG count = 0;
    records->get_Count(&count);
    EXPECT_EQ(count, 1);
    Close(engine);
}

TEST_F(EngineTest, PassingFailuresAreRetriedPermanentOnesAreNot) {
    // The service fails twice before it answers, so the third attempt succeeds: 2 + 1 = 3 queries,
    // just within the policy's bound of 3.
    fake.Set("recording:\"Busy\"", {200, FakeMusicBrainz::Recordings({{kRec1, 100}}), {}, false, 2});
    // A 404 is taken as final, so a single query is expected.
    fake.Set("recording:\"Gone\"", {404, "", {}, false, 0});
    // This reply is cut off every time, so it counts as a passing failure until the attempts run
    // out and the track is given up.
    fake.Set("recording:\"Cut\"", {200, FakeMusicBrainz::Recordings({{kRec2, 100}}), {}, true, 0});
    FakeIndexer::files = {{L"/m/a.mp3", 1, L"Busy", L"", L""},
                          {L"/m/b.mp3", 2, L"Gone", L"", L""},
                          {L"/m/c.mp3", 3, L"Cut", L"", L""}};
    auto engine = Create();
    ASSERT_EQ(engine->put_LibraryFilePath(CComBSTR(Wide(library).c_str())), S_OK);
    ASSERT_EQ(engine->put_IndexFolder(CComBSTR(L"/m")), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return !listener.log.empty() && listener.log.back() == L"finished"; }, 10s));
    EXPECT_EQ(listener.log, (std::vector<std::wstring>{L"updated", L"added:" + Id(kRec1), L"finished"}));
    // The log above shows only the outcome; the counts tell a retried look-up from one given up at
    // once.
    const auto queries = fake.Queries();
    EXPECT_EQ(std::count(queries.begin(), queries.end(), "recording:\"Busy\""), 3);
    EXPECT_EQ(std::count(queries.begin(), queries.end(), "recording:\"Gone\""), 1);
    EXPECT_EQ(std::count(queries.begin(), queries.end(), "recording:\"Cut\""), 3);  // the policy's bound
    Close(engine);
}

TEST_F(EngineTest, ReleaseDuringLookUpsSavesAndCancelsTheLookUpInProgress) {
    // Replaces the fixture's policy before the engine is made. With limits this large the look-ups
    // cannot simply run out of attempts during the test.
    CEngine::SetLookupPolicy({2000ms, 2000});
    // Every answer would take a minute: Close returns before one only by cancelling the
    // look-up in progress.
    fake.SetDefault({503, "", 60s, false, 0});
    FakeIndexer::files = {{L"/m/a.mp3", 1, L"A", L"", L""}, {L"/m/b.mp3", 2, L"B", L"", L""}};
    // Puts one record into the library beforehand, so that the save on release has a content to be
    // checked for.
    auto records = MakeRecords();
    records->Load(Wide(library).c_str());
    records->Add(MakeRecord(Id(kRec1), L"Old", L"", L"", 9, L"/old.mp3"));
    records->Save();
    records.Release();
    auto engine = Create();
    ASSERT_EQ(engine->put_LibraryFilePath(CComBSTR(Wide(library).c_str())), S_OK);
    ASSERT_EQ(engine->put_IndexFolder(CComBSTR(L"/m")), S_OK);
    // Closes only once the service is holding a request; earlier there might be no look-up in
    // progress to cancel.
    ASSERT_TRUE(PumpUntil([&] { return fake.DelaysWaiting() == 1; }, 10s));
    // The handle is read now because the engine is gone after Close. The cast works because the
    // engine was made directly in this process.
    HWND window = static_cast<CEngine*>(engine.p)->Window();
    Close(engine);
    EXPECT_EQ(fake.DelaysEnded(), 0) << "Close waited for the service's answer";
    EXPECT_FALSE(IsWindow(window));
    // The library is complete although both look-ups were abandoned.
    EXPECT_NE(ReadFile(library).find("Old"), std::string::npos);
}
