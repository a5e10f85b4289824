// The music library at the size of a large collection: merging an indexing run into a
// library of 20,000 tracks, saving it, and indexing a folder of 1,000 tagged files.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "didi2mp3/razazaza/MusicBrainzService.h"
#include "didi2mp3/razazaza/Records.h"
#include "outside/folderindexer/FolderIndexer.h"
#include "outside/folderindexer/FolderIndexerResults.h"
#include "outside/folderindexer/tests/TaggedFiles.h"
#include "platform/com/DispEventSink.h"
#include "platform/kernel/Text.h"

namespace fs = std::filesystem;

namespace {

// MakeLibrary and MovedRun both count up to this, and the merge and save rates are computed from
// it, so library and indexing run stay the same size when it changes.
constexpr int kTracks = 20000;

// Owns a fresh folder for one benchmark. Each benchmark declares it first, so it is destroyed
// last, after the objects that use files in it.
struct Scratch {
    Scratch() {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string.
        std::string pattern = (fs::temp_directory_path() / "library-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path = pattern;
    }
    ~Scratch() {
        std::error_code error;
        // The overload with an error code does not throw on a file system error; an exception
        // leaving a destructor would end the program.
        fs::remove_all(path, error);
    }
    fs::path path;
};

std::wstring Number(int i) { return std::to_wstring(i); }

// A library of kTracks identified records.
CComPtr<CRecords> MakeLibrary(const fs::path& file) {
    CComPtr<CRecords> records;
    CRecords::Create(&records);
    // The scratch folder is new, so no file exists here yet. This is still the one call that is
    // given the path: Save() takes none.
    records->Load(platform::Utf8ToWide(file.string()).c_str());
    for (int i = 0; i < kTracks; ++i) {
        CComPtr<CRecord> record;
        CRecord::Create(&record);
        CRecordInfo& info = record->Info();
        wchar_t id[64];
        std::swprintf(id, 64, L"http://musicbrainz.org/track/%08x-0000-4000-8000-%012x", i, i);
        info.ID = id;
        info.Title = CComBSTR((L"Title " + Number(i)).c_str());
        // Twelve tracks share an album and 120 an artist: track 250 lies on Album 20 by Artist 2,
        // with a length of 120 + 50 = 170.
        info.Album = CComBSTR((L"Album " + Number(i / 12)).c_str());
        info.Artist = CComBSTR((L"Artist " + Number(i / 120)).c_str());
        info.Length = 120 + i % 200;
        info.FileName = CComBSTR((L"/music/Artist " + Number(i / 120) + L"/" + Number(i) + L".mp3").c_str());
        // One track in seven carries a nonzero server ID: track 14 gets 14, track 15 gets 0. Track
        // 0 gets 0 either way.
        info.DidiServerID = i % 7 == 0 ? i : 0;
        records->Add(record);
    }
    return records;
}

// An indexing run that finds every library track in a new place.
CComPtr<IFolderIndexerResults> MovedRun() {
    auto files = std::make_shared<std::vector<IndexedFile>>();
    // Title, album, artist and length repeat the formulas in MakeLibrary and only the path
    // differs. Change both together, or the run no longer describes the library's tracks.
    for (int i = 0; i < kTracks; ++i)
        files->push_back({L"/moved/" + Number(i) + L".mp3", 120 + i % 200, L"Title " + Number(i),
                          L"Album " + Number(i / 12), L"Artist " + Number(i / 120)});
    CComPtr<IFolderIndexerResults> results;
    results = MakeComObject<CFolderIndexerResults>(std::move(files));
    return results;
}

// Library and run are built once before the loop, so their construction is not timed.
void BM_MergeLibrary20000(benchmark::State& state) {
    Scratch scratch;
    auto records = MakeLibrary(scratch.path / "library.xml");
    auto results = MovedRun();
    CMusicBrainzService service;
    for (auto _ : state) benchmark::DoNotOptimize(records->Merge(results, service));
    state.SetItemsProcessed(state.iterations() * kTracks);
}
BENCHMARK(BM_MergeLibrary20000)->Unit(benchmark::kMillisecond);

void BM_SaveLibrary20000(benchmark::State& state) {
    Scratch scratch;
    auto records = MakeLibrary(scratch.path / "library.xml");
    for (auto _ : state)
        if (FAILED(records->Save())) state.SkipWithError("save failed");
    state.SetItemsProcessed(state.iterations() * kTracks);
}
BENCHMARK(BM_SaveLibrary20000)->Unit(benchmark::kMillisecond);

void BM_LoadLibrary20000(benchmark::State& state) {
    Scratch scratch;
    const fs::path file = scratch.path / "library.xml";
    MakeLibrary(file)->Save();
    const std::wstring path = platform::Utf8ToWide(file.string());
    for (auto _ : state) {
        // A new object for each iteration keeps loads independent; its release at the end of the
        // body is timed too.
        CComPtr<CRecords> records;
        CRecords::Create(&records);
        if (FAILED(records->Load(path.c_str()))) state.SkipWithError("load failed");
    }
}
BENCHMARK(BM_LoadLibrary20000)->Unit(benchmark::kMillisecond);

// Turns the indexer's finish event into a blocking call: OnFinished sets a flag under the lock,
// and Wait sleeps until it is set.
class Finished {
public:
    HRESULT OnFinished() {
        std::lock_guard guard(m_lock);
        done = true;
        m_changed.notify_all();
        return S_OK;
    }
    void Wait() {
        std::unique_lock guard(m_lock);
        // The predicate covers spurious wake-ups and an event that came before Wait was entered,
        // in which case it returns at once.
        m_changed.wait(guard, [&] { return done; });
        // Cleared under the same lock, so that the next Wait needs a new event.
        done = false;
    }
    static constexpr DispMember<Finished> kEvents[] = {DispMethod<&Finished::OnFinished>(L"OnFinished", 3)};
    CDispEventSink<Finished> sink{this, DIID__IFolderIndexerEvents, kEvents};
    bool done = false;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
};

void BM_IndexFolder1000(benchmark::State& state) {
    Scratch scratch;
    // Fifty files go to each artist folder, 20 folders in all: file 137 becomes "Artist 2/Track
    // 137.mp3".
    for (int i = 0; i < 1000; ++i)
        testing_support::WriteTaggedMp3(scratch.path / ("Artist " + std::to_string(i / 50)) /
                                            ("Track " + std::to_string(i) + ".mp3"),
                                        2, "Title " + std::to_string(i), "Album", "Artist " + std::to_string(i / 50));
    CComPtr<IFolderIndexer> indexer;
    CFolderIndexer::Create(&indexer);
    Finished finished;
    // Subscribed before the first Start, so that a quick run's finish event is not missed.
    finished.sink.Advise(indexer);
    const CComBSTR folder(platform::Utf8ToWide(scratch.path.string()).c_str());
    for (auto _ : state) {
        indexer->Start(folder);
        finished.Wait();
    }
    // The factor repeats the number of files written above; keep the two equal.
    state.SetItemsProcessed(state.iterations() * 1000);
    // The sink holds a pointer to finished, so it is disconnected before that object goes out of
    // scope.
    finished.sink.Unadvise(indexer);
}
BENCHMARK(BM_IndexFolder1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
