// dezodu-musicbrainz-standin as scripts/run uses it: the music library engine, with the real
// folder indexer and its own MusicBrainz look-up pointed at the program, identifies every
// track of the demo music folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "didi2mp3/razazaza/Engine.h"
#include "jovixserv/common/Settings.h"
#include "jovixserv/pipeline/tests/ProgramRunner.h"
#include "outside/folderindexer/FolderIndexer.h"
#include "outside/musicbrainzstandin/StandinTracks.h"
#include "platform/com/Apartment.h"
#include "platform/com/BstrText.h"
#include "platform/kernel/Text.h"
#include "platform/musicbrainz/MusicBrainz.h"
#include "platform/user/tests/TestWindow.h"
#include "testing/TempDir.h"
#include "testing/Tool.h"

namespace fs = std::filesystem;
using testing_support::PumpUntil;

namespace {

constexpr char kListening[] = "listening on ";

// The address the program printed, once it serves.
std::string Address(pipeline_testing::Program& program) {
    // Waits for the end of the printed line, so that the address before it is complete.
    if (!program.WaitFor(" tracks)\n")) return {};
    const auto at = program.output.find(kListening);
    if (at == std::string::npos) return {};
    const auto start = at + sizeof kListening - 1;
    return program.output.substr(start, program.output.find(' ', start) - start);
}

}  // namespace

// Goes the whole way: a script makes the music folder, the program serves the same table, the
// engine indexes the folder, and the id of each record is compared with the table's.
TEST(MusicBrainzStandin, TheLibraryIdentifiesEveryDemoTrackThroughIt) {
    const auto tracks = ReadStandinTracks(DEMO_TRACKS);
    // With an empty table the wait below would be met by zero records and the test would prove
    // nothing.
    ASSERT_GE(tracks.size(), 3u);
    testing_support::TempDir dir;
    const fs::path music = dir.Path() / "music";
    const auto made = testing_support::RunTool({"bash", DEMO_MUSIC_SCRIPT, music.string()});
    ASSERT_EQ(made.status, 0) << made.err;

    pipeline_testing::Program standin(STANDIN_PROGRAM, {"--tracks", DEMO_TRACKS});
    const std::string address = Address(standin);
    ASSERT_EQ(address.rfind("http://127.0.0.1:", 0), 0u) << standin.output;
    // Port and address are known only once the program runs, so the setting is written here,
    // before the engine is created.
    ASSERT_TRUE(RegSetString(CMusicBrainzService::kServerSetting, address.c_str()));

    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    CEngine::SetFolderIndexerFactory(&CFolderIndexer::Create);
    CEngine::SetLookupPolicy({std::chrono::milliseconds(1), 3});
    {
        // The inner scope releases the engine and the records before CoUninitialize.
        CComPtr<IEngine> engine;
        ASSERT_EQ(CEngine::CreateInstance(IID_IEngine, reinterpret_cast<void**>(&engine)), S_OK);
        const fs::path library = dir.Path() / "library.xml";
        ASSERT_EQ(engine->put_LibraryFilePath(CComBSTR(platform::Utf8ToWide(library.string()).c_str())), S_OK);
        ASSERT_EQ(engine->put_IndexFolder(CComBSTR(platform::Utf8ToWide(music.string()).c_str())), S_OK);
        CComPtr<IRecords> records;
        ASSERT_EQ(engine->get_Records(&records), S_OK);
        LONG count = 0;
        // `count` is filled by the condition itself; it then bounds the loop below and appears in
        // the failure text.
        ASSERT_TRUE(PumpUntil(
            [&] { return SUCCEEDED(records->get_Count(&count)) && count == static_cast<LONG>(tracks.size()); },
            60000))
            << count << " of " << tracks.size() << " tracks identified";

        // Relies on distinct titles in the table: a second record with the same title would
        // replace the first one's id.
        std::map<std::string, std::string> ids;  // title -> id
        for (LONG i = 0; i < count; ++i) {
            CComPtr<IRecord> record;
            ASSERT_EQ(records->get_Item(i, &record), S_OK);
            CComBSTR title, id;
            record->get_Title(&title);
            record->get_ID(&id);
            ids[platform::BstrToUtf8(title)] = platform::BstrToUtf8(id);
        }
        // A title that is missing from the map yields an empty id, which fails the comparison. The
        // table holds bare ids, the records hold them behind the prefix.
        for (const StandinTrack& track : tracks)
            EXPECT_EQ(ids[track.title], std::string(MusicBrainz::kTrackIdPrefix) + track.id) << track.title;
    }
    // The factory is static, so it would otherwise stay set for later tests in this process.
    CEngine::SetFolderIndexerFactory(nullptr);
    CoUninitialize();
}

// One known track is found and another title by the same artist is not; then two bad tables must
// each end the program with status 1.
TEST(MusicBrainzStandin, OtherSearchesFindNothingAndABadTableEndsIt) {
    testing_support::TempDir dir;
    const fs::path table = dir.Path() / "tracks.tsv";
    // The tab behind "Song" makes the empty fourth field; without it the line would be refused.
    std::ofstream(table) << "# id, artist, title, album\n0c2a6b9e-1f4c-4a55-9a10-3f0e5b7d2c11\tBand\tSong\t\n";
    pipeline_testing::Program standin(STANDIN_PROGRAM, {"--tracks", table.string()});
    const std::string address = Address(standin);
    ASSERT_FALSE(address.empty()) << standin.output;
    MusicBrainz::WebService service(address);
    const MusicBrainz::Query query(&service);
    MusicBrainz::TrackFilter known;
    // Names no release, and must still find the track, whose album is empty.
    known.limit(1).artistName("Band").title("Song");
    const auto hits = query.getTracks(&known);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0]->getScore(), 100);
    EXPECT_EQ(hits[0]->getTrack()->getId(), std::string(MusicBrainz::kTrackIdPrefix) + "0c2a6b9e-1f4c-4a55-9a10-3f0e5b7d2c11");
    MusicBrainz::TrackFilter other;
    other.limit(1).artistName("Band").title("Another");
    EXPECT_TRUE(query.getTracks(&other).empty());

    // The first line has two fields instead of four; the second has four, but "rec-1" is no
    // MusicBrainz id.
    for (const char* line : {"0c2a6b9e-1f4c-4a55-9a10-3f0e5b7d2c11\tBand\n", "rec-1\tBand\tSong\tAlbum\n"}) {
        std::ofstream(table) << "# a bad line\n" << line;
        pipeline_testing::Program bad(STANDIN_PROGRAM, {"--tracks", table.string()});
        EXPECT_EQ(bad.Status(), 1) << line;
        EXPECT_NE(bad.output.find("tracks.tsv:2:"), std::string::npos) << bad.output;
    }
}
