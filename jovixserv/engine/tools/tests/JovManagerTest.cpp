// The tool manager's own steps, with a recording 3D engine, the real peer link and the
// real music library engine (the Razazaza plug-in, loaded as a host loads it).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "didi2mp3/razazaza/Razazaza.h"
#include "jovixserv/engine/link/DidiCommunication.h"
#include "jovixserv/engine/tools/StandardJov.h"
#include "jovixserv/engine/tools/tests/ManagerTestSupport.h"
#include "outside/rodaraduvid/IDecodeResult.h"
#include "platform/com/Apartment.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComBSTR.h"
#include "platform/kernel/Thread.h"
#include "platform/resource/Resource.h"
#include "platform/user/tests/TestWindow.h"
#include "testing/TempDir.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Gives each test a manager with no client host, so nothing can be downloaded, and with the engine
// and the message box replaced by recorders. The tests drive the manager directly and then compare
// three records: the list's events, the engine's calls and the questions asked.
class JovManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        MakeManager(nullptr);
    }
    // The order matters: the link lets go of the manager before the manager is released, and the
    // manager goes before the library engine it was given. The plug-in is unloaded last, because
    // releasing its objects still runs code inside it.
    void TearDown() override {
        link.SetToolStatusCallback(nullptr);
        manager.Release();
        engineLibrary.Release();
        CoUninitialize();  // the apartment lets go of what it still holds of the plug-in's objects
        if (library) dlclose(library);
    }
    // Also called by tests that need a library engine, to replace the manager made in SetUp. The
    // old manager goes first and the events are cleared after that, so the list holds the new
    // manager's events alone.
    void MakeManager(IEngine* libraryEngine) {
        manager.Release();
        list.events.clear();
        // "anna" is the signed-in user's name; the library link test compares it with a record's
        // author.
        manager = MakeComObject<CJovManager>(nullptr, &link, "anna");
        manager->SetEngineCalls(engine.Calls());
        manager->SetMessageBox([this](HWND, const char* text, UINT) {
            questions.push_back(text);
            // Read when the box is shown, not when the lambda is made, so a test can change the
            // user's answer between two requests.
            return answer;
        });
        ASSERT_EQ(manager->Init(nullptr, libraryEngine, &list), S_OK);
    }
    CComPtr<CJovItem> Add(const CListItem& record) {
        CComPtr<CJovItem> item = MakeComObject<CStandardJov>(record);
        EXPECT_EQ(manager->AddItem(item), S_OK);
        return item;
    }
    CComPtr<CJovItem> Add(const std::string& sysname, int kind = -1) { return Add(Record(sysname, kind)); }

    // The music library engine of the plug-in, with one library file of `items`.
    CComPtr<IEngine> LibraryEngine(const std::string& items) {
        library = dlopen(RAZAZAZA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(library, nullptr) << dlerror();
        void* indexer = dlopen(FOLDERINDEXER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(indexer, nullptr) << dlerror();
        // The indexer is needed just for its registration here, so this handle is closed again at
        // once.
        EXPECT_EQ(reinterpret_cast<DllRegisterServerFn>(dlsym(indexer, "DllRegisterServer"))(), S_OK);
        dlclose(indexer);
        auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(library, "DllGetClassObject"));
        CComPtr<IClassFactory> factory;
        EXPECT_EQ(getClassObject(CLSID_Engine, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
        // Kept in the fixture, so that ServerIdOf can read the library after the manager is gone
        // and TearDown can release it before the plug-in is unloaded.
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IEngine, reinterpret_cast<void**>(&engineLibrary)), S_OK);
        const fs::path file = fs::path(Didi()) / "library.xml";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the engine is told its path.
        std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Library Path=\"" << file.string() << "\">"
                            << items << "</Library>\n";
        EXPECT_EQ(engineLibrary->put_LibraryFilePath(CComBSTR(file.wstring().c_str())), S_OK);
        return engineLibrary;
    }
    // The id is what a tool's trackId is matched against. A serverId of 0 stands for a record not
    // yet linked to a tool.
    static std::string Item(const std::string& id, const std::string& file, int serverId = 0) {
        return "<Item ID=\"" + id + "\" Title=\"T\" Album=\"A\" Artist=\"R\" Length=\"10\" FileName=\"" + file +
               "\" DidiServerID=\"" + std::to_string(serverId) + "\" Registered=\"false\"/>";
    }
    LONG ServerIdOf(LONG index) {
        CComPtr<IRecords> records;
        engineLibrary->get_Records(&records);
        CComPtr<IRecord> record;
        records->get_Item(index, &record);
        // Starts at a value the tests never expect, so a read that fails is not taken for an
        // unlinked record's 0.
        LONG id = -1;
        record->get_DidiServerID(&id);
        return id;
    }

    RecordingList list;
    FakeEngine engine;
    CDidiCommunication link;
    std::vector<std::string> questions;
    int answer = IDYES;
    void* library = nullptr;
    CComPtr<IEngine> engineLibrary;
    CComPtr<CJovManager> manager;
};

}  // namespace

TEST_F(JovManagerTest, InitShowsTheConnectingEntryLit) {
    EXPECT_EQ(list.events, (std::vector<std::string>{"added Dezodu Connecting", "activated Dezodu Connecting"}));
    EXPECT_EQ(manager->GetPerTypeLimit(), 1);
    // A second manager, because the fixture's has already been initialised. Without a list to
    // report to, Init refuses.
    CJovManager other(nullptr, nullptr, "");
    EXPECT_EQ(other.Init(nullptr, nullptr, nullptr), E_POINTER);
}

// Covers the three lookups, by name, by item and by position, each with a hit and a miss.
TEST_F(JovManagerTest, ItemsAreFoundByNameIgnoringCase) {
    auto hat = Add("Hat_top_01");
    CComPtr<CJovItem> found;
    EXPECT_EQ(manager->GetItemByName("hat_TOP_01", &found), S_OK);
    EXPECT_EQ(found.p, hat.p);
    // Gives back the first reference before the pointer is used again as an output.
    found.Release();
    EXPECT_EQ(manager->GetItemByName("Hat_top_02", &found), E_INVALIDARG);
    EXPECT_EQ(manager->GetItemByName("Hat_top_01", nullptr), E_POINTER);
    int position = 7;
    EXPECT_EQ(manager->PositionOf(hat, &position), S_OK);
    // Position 0 belongs to the connecting entry that Init added.
    EXPECT_EQ(position, 1);
    CComPtr<CJovItem> stranger = MakeComObject<CStandardJov>(Record("Cap_x_1"));
    EXPECT_EQ(manager->PositionOf(stranger, &position), E_INVALIDARG);
    // A miss overwrites the position too, so a caller cannot go on with the 1 of the earlier call.
    EXPECT_EQ(position, -1);
    // Two items are listed, so 2 is the first position past the end.
    EXPECT_EQ(manager->GetItemAt(2, &found), E_INVALIDARG);
    EXPECT_EQ(manager->GetItemAt(1, &found), S_OK);
    EXPECT_EQ(found.p, hat.p);
}

// Activate works as a switch: it starts an item that is off and stops one that is on. With a limit
// of one, starting the glasses first takes the hat off.
TEST_F(JovManagerTest, WithALimitOfOneASecondAccessoryOfTheTypeStopsTheFirst) {
    auto hat = Add("Hat_top_01");
    auto glasses = Add("Glasses_round_01");
    auto stars = Add("Stars_eJov_01");
    ASSERT_EQ(manager->Activate(hat), S_OK);
    EXPECT_TRUE(hat->IsActive());
    EXPECT_EQ(engine.added.back(), Didi() + "Hat_top_01");
    // A start by a click passes 0x23, while a resume passes 3; the tests of the suspension check
    // the second value.
    EXPECT_EQ(engine.params.back().flags, 0x23);
    EXPECT_STREQ(engine.params.back().caption, "Hat_top_01 caption");
    ASSERT_EQ(manager->Activate(glasses), S_OK);
    EXPECT_FALSE(hat->IsActive());
    EXPECT_TRUE(glasses->IsActive());
    EXPECT_EQ(engine.on, (std::set<std::string>{"Glasses_round_01"}));
    EXPECT_TRUE(list.Saw("deactivated Hat_top_01"));

    // An animation plays and stays off; an active accessory is taken off by a click.
    ASSERT_EQ(manager->Activate(stars), S_OK);
    EXPECT_EQ(engine.animated, std::vector<std::string>{"Stars_eJov_01"});
    EXPECT_FALSE(stars->IsActive());
    // This click also shows that the animation left the glasses on: had it taken them off, the
    // click would have started them again.
    ASSERT_EQ(manager->Activate(glasses), S_OK);
    EXPECT_FALSE(glasses->IsActive());
    EXPECT_TRUE(engine.on.empty());
}

// A dance is started through StartItem. A click answers S_OK but does not switch it off, starting
// a hat does not push it out, and a suspension leaves it in the engine.
TEST_F(JovManagerTest, DancesStartWhenListedAndIgnoreClicksAndSuspension) {
    auto dance = Add("Step_DIDI_Dexodance_1");
    ASSERT_EQ(manager->StartItem(dance), S_OK);
    EXPECT_TRUE(dance->IsActive());
    EXPECT_EQ(manager->Activate(dance), S_OK);
    EXPECT_TRUE(dance->IsActive());
    auto hat = Add("Hat_top_01");
    ASSERT_EQ(manager->Activate(hat), S_OK);

    EXPECT_EQ(manager->SuspendAccessories(), S_OK);
    // S_FALSE reports that nothing changed, as the accessories are already suspended. A second
    // resume answers the same.
    EXPECT_EQ(manager->SuspendAccessories(), S_FALSE);
    EXPECT_EQ(engine.on, (std::set<std::string>{"Step_DIDI_Dexodance_1"}));
    EXPECT_TRUE(hat->IsActive());  // remembered for the resume
    // The count is compared after both resumes: one more add means that the hat came back once and
    // the dance was not started a second time.
    const size_t adds = engine.added.size();
    EXPECT_EQ(manager->ResumeAccessories(), S_OK);
    EXPECT_EQ(manager->ResumeAccessories(), S_FALSE);
    ASSERT_EQ(engine.added.size(), adds + 1);
    EXPECT_EQ(engine.params.back().flags, 3);
    EXPECT_EQ(engine.on.count("Hat_top_01"), 1u);
}

// A suspended hat still counts as active for a later resume. A click on another tool ends the
// suspension without that resume, so the hat has to lose its flag.
TEST_F(JovManagerTest, AClickWhileSuspendedEndsTheSuspensionAndForgetsTheOthers) {
    auto hat = Add("Hat_top_01");
    auto glasses = Add("Glasses_round_01", 6);
    ASSERT_EQ(manager->Activate(hat), S_OK);
    ASSERT_EQ(manager->SuspendAccessories(), S_OK);
    ASSERT_EQ(manager->Activate(glasses), S_OK);
    EXPECT_TRUE(list.Saw("resume"));
    EXPECT_FALSE(hat->IsActive());
    EXPECT_TRUE(glasses->IsActive());
    // The click has already ended the suspension, so there is nothing left to resume.
    EXPECT_EQ(manager->ResumeAccessories(), S_FALSE);
}

// The engine is asked before the item is marked: on a refusal the error reaches the caller, the
// flag stays off and the list hears of no activation.
TEST_F(JovManagerTest, AStartTheEngineRefusesLeavesTheItemOff) {
    auto hat = Add("Hat_top_01");
    engine.failing.insert("Hat_top_01");
    EXPECT_TRUE(FAILED(manager->Activate(hat)));
    EXPECT_FALSE(hat->IsActive());
    EXPECT_FALSE(list.Saw("activated Hat_top_01"));
}

// Folders with the same base and a lower numeric version are deleted. With 10 as the fresh version
// 9 goes, but with 9 as the fresh version 10 stays. "01" counts as 1 and so goes when 2 is fresh,
// while 3 stays.
TEST_F(JovManagerTest, OlderVersionsGoNewerOnesAndStrangersStay) {
    struct Case {
        std::vector<std::string> installed;
        // The version whose older relatives are to go; it is never deleted itself.
        std::string fresh;
        std::vector<std::string> remaining;
    };
    const Case cases[] = {
        {{"abc_def_9", "abc_def_10"}, "abc_def_10", {"abc_def_10"}},
        {{"abc_def_9", "abc_def_10"}, "abc_def_9", {"abc_def_9", "abc_def_10"}},
        {{"abc_def_01", "abc_def_2", "abc_def_3"}, "abc_def_2", {"abc_def_2", "abc_def_3"}},
        // Not of the exact form, or hostile: never deleted.
        {{"abc_def_1x", "abc_def_*", "abc_def_?", "ABC_def_1", "abc_def_", "abc_defg_1", "abc_def_5"}, "abc_def_5",
         {"abc_def_1x", "abc_def_*", "abc_def_?", "ABC_def_1", "abc_def_", "abc_defg_1", "abc_def_5"}},
        // A version that is no number compares with nothing.
        {{"abc_def_1", "abc_def_beta"}, "abc_def_beta", {"abc_def_1", "abc_def_beta"}},
    };
    for (const Case& c : cases) {
        // Starts each case from an empty folder, so what one case leaves cannot turn up in the
        // next.
        fs::remove_all(Didi());
        for (const auto& name : c.installed) Install(name);
        // The item is not added to the manager: the deletion works from the item and the folders
        // on disk, not from the list.
        CComPtr<CJovItem> item = MakeComObject<CStandardJov>(Record(c.fresh));
        EXPECT_EQ(manager->DeleteOlderVersions(item), S_OK) << c.fresh;
        std::vector<std::string> remaining;
        for (const auto& entry : fs::directory_iterator(Didi())) remaining.push_back(entry.path().filename().string());
        // A directory is read in no fixed order, so both sides are sorted before they are
        // compared.
        std::sort(remaining.begin(), remaining.end());
        std::vector<std::string> expected = c.remaining;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(remaining, expected) << c.fresh;
    }
    // "Hat" has no '_' and therefore no version to compare with, which is an error and not an
    // empty result.
    CComPtr<CJovItem> plain = MakeComObject<CStandardJov>(Record("Hat", 1));
    EXPECT_EQ(manager->DeleteOlderVersions(plain), E_UNEXPECTED);
    EXPECT_EQ(manager->DeleteOlderVersions(nullptr), E_POINTER);
}

// An old version's folder may be a link to somewhere else. Deleting has to remove the link and
// leave the files behind it alone.
TEST_F(JovManagerTest, AnOlderVersionThatIsALinkGoesWithoutItsTarget) {
    testing_support::TempDir outside;
    std::ofstream(outside.Path() / "keep.txt") << "x";
    fs::create_directories(Didi());
    fs::create_directory_symlink(outside.Path(), fs::path(Didi()) / "abc_def_1");
    Install("abc_def_2");
    CComPtr<CJovItem> item = MakeComObject<CStandardJov>(Record("abc_def_2"));
    EXPECT_EQ(manager->DeleteOlderVersions(item), S_OK);
    // symlink_status looks at the link itself. A plain exists would follow it and could not tell a
    // removed link from one whose target is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(Didi()) / "abc_def_1")));
    EXPECT_TRUE(fs::exists(outside.Path() / "keep.txt"));
    // The link is already gone, and deleting something absent answers S_FALSE, not an error.
    EXPECT_EQ(manager->DeleteFolder(Didi() + "abc_def_1"), S_FALSE);
}

TEST_F(JovManagerTest, FindInstalledNamesTheFoldersThemselves) {
    testing_support::TempDir dir;
    // The parent's name has two '_' of its own, so a mask applied to the whole path would let
    // "plain" through as well.
    const fs::path base = dir.Path() / "my_data_folder";
    fs::create_directories(base / "Hat_top_01");
    fs::create_directories(base / "plain");
    // Fits the mask but is a file, so it must not be reported as an installed tool.
    std::ofstream(base / "File_like_1") << "x";
    std::vector<std::string> names;
    EXPECT_EQ(CJovManager::FindInstalled(base.string() + "/", "*_*_*", names), S_OK);
    EXPECT_EQ(names, std::vector<std::string>{"Hat_top_01"});
}

// Six folders are installed, five of them marked with the day the clock shows and one with the day
// before. The list grows by four, so one of the five is left out as well.
TEST_F(JovManagerTest, FiveLocalTestFoldersOfTodayGiveFourTools) {
    std::tm day{};
    day.tm_year = 2026 - 1900;
    // Months count from 0 here, so 11 is the month written as 12 in the folder names.
    day.tm_mon = 11;
    day.tm_mday = 14;
    // At noon an hour's shift from summer time cannot move the clock to another day.
    day.tm_hour = 12;
    const std::time_t noon = std::mktime(&day);
    manager->SetClock([noon] { return noon; });
    for (const char* name : {"a_b-14122026TEST", "c_d-14122026TEST", "e_DIDI_Dexodance-14122026TEST",
                             "g_h-14122026TEST", "i_j-14122026TEST", "k_l-13122026TEST"})
        Install(name);
    const size_t before = manager->GetCount();
    ASSERT_EQ(manager->OnListComplete(), S_OK);
    ASSERT_EQ(manager->GetCount(), before + 4);
    CComPtr<CJovItem> dance;
    ASSERT_EQ(manager->GetItemByName("e_DIDI_Dexodance-14122026TEST", &dance), S_OK);
    // Nothing in the test starts the dance; completing the list does.
    EXPECT_TRUE(dance->IsActive());
    EXPECT_EQ(dance->GetIconPath(), Didi() + "e_DIDI_Dexodance-14122026TEST/e_DIDI_Dexodance-14122026TEST_Color50.bmp");
    CComPtr<CJovItem> yesterday;
    EXPECT_EQ(manager->GetItemByName("k_l-13122026TEST", &yesterday), E_INVALIDARG);
}

// The manager looks up a track tool's trackId among the library's item IDs and hands the file name
// it finds to the engine as the music path. The wanted item stands second, so taking the first one
// would fail.
TEST_F(JovManagerTest, TrackToolsStartWithTheirMusicFromTheLibrary) {
    const std::string song = Didi() + "song.mp3";
    fs::create_directories(Didi());
    // The song is a real file on disk, unlike the path of the other item.
    std::ofstream(song) << "x";
    MakeManager(LibraryEngine(Item("other-track", "/music/other.mp3") + Item("track-1", song)));
    CListItem record = Record("Didi_Track_anna_3", JOV_TRACK_TOOL);
    record.trackId = "track-1";
    auto track = Add(record);
    CListItem missingRecord = Record("Didi_Track_anna_4", JOV_TRACK_TOOL);
    missingRecord.trackId = "track-gone";
    auto missing = Add(missingRecord);

    ASSERT_EQ(manager->Activate(track), S_OK);
    EXPECT_TRUE(track->IsActive());
    EXPECT_STREQ(engine.params.back().musicPath, song.c_str());

    // Not in the library: not started, and off.
    const size_t adds = engine.added.size();
    // A track missing from the library is not an error for the caller: the answer is S_OK, but the
    // item stays off and the engine is not called.
    EXPECT_EQ(manager->StartItem(missing), S_OK);
    EXPECT_FALSE(missing->IsActive());
    EXPECT_EQ(engine.added.size(), adds);

    // A resume plays the music again.
    ASSERT_EQ(manager->SuspendAccessories(), S_OK);
    ASSERT_EQ(manager->ResumeAccessories(), S_OK);
    EXPECT_EQ(engine.params.back().flags, 3);
    EXPECT_STREQ(engine.params.back().musicPath, song.c_str());
    EXPECT_TRUE(manager->IsIdle());
}

// Starting a track tool waits for the library while window messages are still served, so a second
// click can arrive in the middle of the first. It must be refused, or two starts would overlap.
TEST_F(JovManagerTest, AClickWhileAStartWaitsForTheLibraryIsRefused) {
    const std::string song = Didi() + "song.mp3";
    fs::create_directories(Didi());
    std::ofstream(song) << "x";
    MakeManager(LibraryEngine(Item("track-1", song)));
    CListItem record = Record("Didi_Track_anna_3", JOV_TRACK_TOOL);
    record.trackId = "track-1";
    auto track = Add(record);
    auto hat = Add("Hat_top_01");
    // Neither S_OK nor S_FALSE, so the check below also fails if the message was not served during
    // the wait.
    HRESULT clicked = E_FAIL;
    TestWindow window([&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message != WM_USER + 1) return DefWindowProcW(hwnd, message, wParam, lParam);
        clicked = manager->Activate(hat);  // served while the track tool's start waits
        return 0;
    });
    // Posted before the start, so the message lies in the queue until the wait inside Activate
    // serves it.
    ASSERT_TRUE(PostMessageW(window, WM_USER + 1, 0, 0));
    ASSERT_EQ(manager->Activate(track), S_OK);
    EXPECT_EQ(clicked, S_FALSE);
    EXPECT_FALSE(hat->IsActive());
    EXPECT_TRUE(track->IsActive());
    EXPECT_EQ(manager->Activate(hat), S_OK);  // afterwards clicks work again
    EXPECT_TRUE(hat->IsActive());
}

// The manager is released right after the worker has been started. The server id is written
// nevertheless, which shows that the release waited for the work to end.
TEST_F(JovManagerTest, AManagerGoingAwayWaitsForItsWorkers) {
    MakeManager(LibraryEngine(Item("track-1", "/music/a.mp3")));
    CListItem record = Record("Didi_Track_anna_3", JOV_TRACK_TOOL);
    record.trackId = "track-1";
    record.author = "anna";
    record.id = 9;
    ASSERT_EQ(manager->LinkLibrary(record), S_OK);
    manager.Release();  // the worker still needs this thread to reach the library
    EXPECT_EQ(ServerIdOf(0), 9);
}

// SetUp gave this manager no library engine. That is a failure, E_ABORT, unlike a track that an
// existing library does not hold.
TEST_F(JovManagerTest, ATrackToolWithoutALibraryIsNotStarted) {
    CListItem record = Record("Didi_Track_anna_3", JOV_TRACK_TOOL);
    record.trackId = "track-1";
    auto track = Add(record);
    EXPECT_EQ(manager->StartItem(track), E_ABORT);
    EXPECT_FALSE(track->IsActive());
}

// Of the two records with the same track the first keeps its 5, as it is already linked. The
// second goes from 0 to the tool's id 77, and the record of another track stays at 0.
TEST_F(JovManagerTest, TheUsersOwnTrackToolLinksItsLibraryRecord) {
    MakeManager(LibraryEngine(Item("track-1", "/music/a.mp3", 5) + Item("track-1", "/music/b.mp3") +
                              Item("track-2", "/music/c.mp3")));
    CListItem record = Record("Didi_Track_anna_3", JOV_TRACK_TOOL);
    record.trackId = "track-1";
    record.author = "bob";
    record.id = 77;
    ASSERT_EQ(manager->LinkLibrary(record), S_OK);  // another author's: nothing
    // Idle without any pumping: for another author's tool no worker was started.
    EXPECT_TRUE(manager->IsIdle());
    record.author = "anna";
    ASSERT_EQ(manager->LinkLibrary(record), S_OK);
    // The worker reaches the library through this thread, so the test has to serve messages until
    // it ends.
    EXPECT_TRUE(PumpUntil([&] { return manager->IsIdle(); }));
    EXPECT_EQ(ServerIdOf(0), 5);
    EXPECT_EQ(ServerIdOf(1), 77);
    EXPECT_EQ(ServerIdOf(2), 0);
}

// The cases run in order on the same hat: it is off until the sixth case starts it and stays on
// for the rest. A malformed name is turned down before the user is asked.
TEST_F(JovManagerTest, ThePeersRequestsAreCheckedAndAsked) {
    auto hat = Add("Hat_top_01");
    struct Case {
        const char* tool;
        int answer;
        std::set<std::string> failing;
        // 1 when the tool runs after the request, 0 otherwise.
        int result;
        size_t questions;
        bool active;
    };
    const Case cases[] = {
        {"../../x_y_1", IDYES, {}, 0, 0, false},   // never asked, never downloaded
        {"Hat_*_01", IDYES, {}, 0, 0, false},
        {"Hat", IDYES, {}, 0, 0, false},
        {"Hat_top_01", IDNO, {}, 0, 1, false},
        {"Hat_top_01", IDYES, {"Hat_top_01"}, 0, 1, false},  // the start fails
        {"hat_top_01", IDYES, {}, 1, 1, true},
        {"Hat_top_01", IDYES, {}, 1, 1, true},    // already on: runs
        {"Cap_new_01", IDNO, {}, 0, 1, true},     // not listed: download asked, refused
        {"Cap_new_01", IDYES, {}, 0, 1, true},    // no web service: the download fails
    };
    for (const Case& c : cases) {
        questions.clear();
        answer = c.answer;
        // Replaces the whole set, so a refusal set up for one case ends with it.
        engine.failing = c.failing;
        EXPECT_EQ(manager->OnStartTool(c.tool, 0), c.result) << c.tool;
        EXPECT_EQ(questions.size(), c.questions) << c.tool;
        EXPECT_EQ(hat->IsActive(), c.active) << c.tool;
    }
    EXPECT_EQ(questions.back(), "Do you want to download and run the tool Cap_new_01?");
    char text[512] = {};
    EXPECT_GT(LoadStringA(nullptr, 210, text, sizeof text), 0);  // the program's own string
    EXPECT_STREQ(text, "Do you want to download and run the tool %s?");
    manager->OnStopTool("Hat_top_01", 0);
    EXPECT_FALSE(hat->IsActive());
}

// The link's decoder thread asks; the question waits on the UI thread while the preview
// keeps sending mouse events to the link; the link then loses the peer and the tool stops.
TEST_F(JovManagerTest, TheStartQuestionWaitsOnTheUiThreadWithoutBlockingTheLink) {
    auto game = Add("Chess_didiJov_1");
    // From here on the link reports the peer's tool requests to the manager; TearDown takes this
    // back.
    link.SetToolStatusCallback(manager);
    link.OnDecoderStatus(RODARADUVID_STATUS_CAPTURING);
    DidiLinkBlock block{};
    // The peer's message that brings the capturing link into the connected state.
    std::strcpy(block.text, "CONN OK");
    link.OnDecodeResult(reinterpret_cast<const unsigned char*>(&block));
    ASSERT_EQ(link.GetState(), DIDI_LINK_CONNECTED);

    const DWORD ui = GetCurrentThreadId();
    DWORD askedOn = 0;
    HRESULT mouse = E_FAIL;
    manager->SetMessageBox([&](HWND, const char* text, UINT) {
        askedOn = GetCurrentThreadId();
        questions.push_back(text);
        // Must return while the decoder thread is still inside the link waiting for the user's
        // answer; if the link held a lock during that wait, the mouse event would hang here.
        mouse = link.OnMouseEvent(10, 20, 0x100);  // the preview, while the box is open
        return IDYES;
    });
    // Written by the second thread and read by this one, hence atomic.
    std::atomic<bool> done{false};
    std::thread decoder([&] {
        DidiLinkBlock request{};
        // The tool's name follows the "N" directly.
        std::strcpy(request.text, "SELT NChess_didiJov_1");
        link.OnDecodeResult(reinterpret_cast<const unsigned char*>(&request));
        done = true;
    });
    // Serves messages instead of joining at once: the decoder thread waits for this thread to
    // answer the question, so a bare join would leave both waiting for each other.
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    decoder.join();
    EXPECT_EQ(askedOn, ui);
    EXPECT_EQ(mouse, S_OK);
    EXPECT_EQ(questions, std::vector<std::string>{"Do you want to run the tool Chess_didiJov_1?"});
    EXPECT_TRUE(game->IsActive());
    // The answer for the peer, set once the user has agreed and the tool runs.
    EXPECT_EQ(link.CurrentMessageText(), "SELT OK");
    EXPECT_EQ(link.CurrentTool(), "Chess_didiJov_1");

    done = false;
    // The loss of the peer also comes from another thread, because stopping the tool again needs
    // this one to serve messages.
    std::thread standby([&] {
        link.OnDecoderStatus(RODARADUVID_STATUS_STANDBY);
        done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    standby.join();
    EXPECT_FALSE(game->IsActive());
    EXPECT_TRUE(engine.on.empty());
}
