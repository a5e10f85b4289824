/*
 * Runs the indexer against real files in a temporary folder. Waiter turns the done event, which
 * comes from the worker thread, into something the test can block on, and ReadAll then copies the
 * results into plain structs for comparison. One test covers which files are found and what is
 * read from them; the other covers refused folders, restarting and releasing during a run. Each
 * test must see the event before it reads results, since Start returns before the scan is done.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "outside/folderindexer/FolderIndexer.h"
#include "outside/folderindexer/tests/TaggedFiles.h"
#include "platform/com/ComBSTR.h"
#include "platform/com/DispEventSink.h"
#include "platform/kernel/Text.h"
#include "testing/TempDir.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Counts done events under a lock, because OnFinished can run on the indexer's worker while the
// test thread waits.
class Waiter {
public:
    HRESULT OnFinished() {
        std::lock_guard guard(m_lock);
        ++finished;
        m_changed.notify_all();
        return S_OK;
    }
    bool WaitFinished(int count) {
        std::unique_lock guard(m_lock);
        // The predicate is checked before sleeping, so an event that fired before the wait began
        // still counts. After 20 seconds without enough events it returns false and the test fails
        // instead of hanging.
        return m_changed.wait_for(guard, std::chrono::seconds(20), [&] { return finished >= count; });
    }
    // Id 3 must equal DISPID_FOLDERINDEXER_DONE, or the sink would not match the event to this
    // method.
    static constexpr DispMember<Waiter> kEvents[] = {DispMethod<&Waiter::OnFinished>(L"OnFinished", 3)};
    CDispEventSink<Waiter> sink{this, DIID__IFolderIndexerEvents, kEvents};
    int finished = 0;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
};

struct Found {
    std::string file, title, album, artist;
    LONG length;
};

// Goes only through the COM interfaces, as a client would, and checks the index limits on every
// call, even for an empty list, where Item(0) must fail.
std::vector<Found> ReadAll(IFolderIndexer* indexer) {
    CComPtr<IFolderIndexerResults> results;
    EXPECT_EQ(indexer->GetResults(&results), S_OK);
    LONG count = 0;
    results->Count(&count);
    std::vector<Found> found;
    for (LONG i = 0; i < count; ++i) {
        CComPtr<IFolderIndexerItem> item;
        EXPECT_EQ(results->Item(i, &item), S_OK);
        CComBSTR file, title, album, artist;
        // Starts at -1 so that a Length call that writes nothing cannot pass for a real 0.
        LONG length = -1;
        item->FileName(&file);
        item->Title(&title);
        item->Album(&album);
        item->Artist(&artist);
        item->Length(&length);
        found.push_back({platform::WideToUtf8(file.View()), platform::WideToUtf8(title.View()),
                         platform::WideToUtf8(album.View()), platform::WideToUtf8(artist.View()), length});
    }
    CComPtr<IFolderIndexerItem> none;
    EXPECT_EQ(results->Item(count, &none), E_INVALIDARG);
    EXPECT_EQ(results->Item(-1, &none), E_INVALIDARG);
    return found;
}

}  // namespace

TEST(FolderIndexer, FindsTaggedMusicFilesWithoutFollowingLinks) {
    TempDir dir;
    const fs::path music = dir.Path() / "music";
    // The upper-case extension, the subfolder and the accented texts check case folding, recursion
    // and UTF-8 conversion in one file.
    WriteTaggedMp3(music / "b" / "Song.MP3", 10, "Sông", "Albüm", "Ärtist");
    WriteTaggedMp3(music / "a.mp3", 3, "", "", "");
    std::ofstream(music / "notes.txt") << "not music";
    // Passes on its extension alone, to show that a file without readable audio is still listed.
    std::ofstream(music / "broken.flac") << "not really flac";
    WriteTaggedMp3(dir.Path() / "outside" / "elsewhere.mp3", 2, "Outside", "", "");
    // One link to a folder and one to a file: following either would add "elsewhere.mp3" and break
    // the count of three.
    fs::create_directory_symlink(dir.Path() / "outside", music / "linked-folder");
    fs::create_symlink(dir.Path() / "outside" / "elsewhere.mp3", music / "linked.mp3");

    CComPtr<IFolderIndexer> indexer;
    ASSERT_EQ(CFolderIndexer::Create(&indexer), S_OK);
    Waiter waiter;
    ASSERT_EQ(waiter.sink.Advise(indexer), S_OK);
    ASSERT_EQ(indexer->Start(CComBSTR(platform::Utf8ToWide(music.string()).c_str())), S_OK);
    ASSERT_TRUE(waiter.WaitFinished(1));
    const auto found = ReadAll(indexer);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].file, (music / "a.mp3").string());
    EXPECT_EQ(found[0].title, "");
    EXPECT_EQ(found[0].length, 3);
    EXPECT_EQ(found[1].file, (music / "b" / "Song.MP3").string());
    EXPECT_EQ(found[1].title, "Sông");
    EXPECT_EQ(found[1].album, "Albüm");
    EXPECT_EQ(found[1].artist, "Ärtist");
    EXPECT_EQ(found[1].length, 10);
    EXPECT_EQ(found[2].file, (music / "broken.flac").string());  // taken, without tags
    EXPECT_EQ(found[2].length, 0);

    ASSERT_EQ(indexer->Reset(), S_OK);
    // Reset joins the worker and swaps in an empty list, so this needs no wait.
    EXPECT_TRUE(ReadAll(indexer).empty());
    waiter.sink.Unadvise(indexer);
}

TEST(FolderIndexer, StartChecksTheFolder) {
    TempDir dir;
    CComPtr<IFolderIndexer> indexer;
    ASSERT_EQ(CFolderIndexer::Create(&indexer), S_OK);
    EXPECT_EQ(indexer->Start(nullptr), E_INVALIDARG);
    EXPECT_EQ(indexer->Start(CComBSTR(L"")), E_INVALIDARG);
    EXPECT_EQ(indexer->Start(CComBSTR(platform::Utf8ToWide((dir.Path() / "missing").string()).c_str())),
              HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    // Starting again while a run is under way, and releasing during one, are both safe.
    for (int i = 0; i < 20; ++i) WriteTaggedMp3(dir.Path() / ("f" + std::to_string(i) + ".mp3"), 1, "t", "", "");
    Waiter waiter;
    ASSERT_EQ(waiter.sink.Advise(indexer), S_OK);
    const CComBSTR folder(platform::Utf8ToWide(dir.Path().string()).c_str());
    ASSERT_EQ(indexer->Start(folder), S_OK);
    ASSERT_EQ(indexer->Start(folder), S_OK);
    // The first run may be cancelled or may finish before the second Start, so one or two events
    // can come. Waiting for at least one suits both, and either run lists all 20 files.
    ASSERT_TRUE(waiter.WaitFinished(1));
    EXPECT_EQ(ReadAll(indexer).size(), 20u);
    ASSERT_EQ(indexer->Start(folder), S_OK);
    waiter.sink.Unadvise(indexer);
    // Drops the test's reference while the third run may still be going, so the destructor has to
    // cancel and join it.
    indexer.Release();
}
