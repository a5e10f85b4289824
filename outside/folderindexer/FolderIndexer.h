// CFolderIndexer: the folder indexer stand-in. Start walks the folder on a worker
// thread (symbolic links are not followed, unreadable folders are skipped), takes the
// files with a music extension (mp3, m4a, mp4, aac, ogg, oga, opus, flac, wav, wma, in
// any case), reads their tags and length with TagLib, and fires event 3 when done.
// Results come sorted by path.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "outside/folderindexer/FolderIndexerItem.h"
#include "platform/com/ComObject.h"
#include "platform/com/IConnectionPointContainerImpl.h"

inline constexpr DispMember<IFolderIndexer> kFolderIndexerMembers[] = {
    DispMethod<&IFolderIndexer::Start>(L"Start", 1),
    DispMethod<&IFolderIndexer::Reset>(L"Reset", 2),
    DispMethodRetval<&IFolderIndexer::GetResults>(L"GetResults", 3),
};

class CFolderIndexer final
    : public ComObject<ComInterface<IDispatchImpl<IFolderIndexer, kFolderIndexerMembers>, IID_IFolderIndexer, IID_IDispatch>,
                       ComInterface<IConnectionPointContainerImpl, IID_IConnectionPointContainer>> {
public:
    // A new indexer with one reference for the caller.
    static HRESULT Create(IFolderIndexer** indexer);

    // E_INVALIDARG for an empty folder text, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)
    // when it names no folder. A run in progress is stopped first.
    HRESULT STDMETHODCALLTYPE Start(BSTR folder) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    // The files of the last finished run (none before the first).
    HRESULT STDMETHODCALLTYPE GetResults(IFolderIndexerResults** results) override;

    // Reads one file's tags and length; false when it has no music extension.
    static bool ReadFile(const std::string& path, IndexedFile* file);

private:
    friend struct ComObjectMaker;  // made through Create
    CFolderIndexer();
    ~CFolderIndexer();
    void StopWorker();
    void Walk(std::string folder);

    CConnectionPointImpl m_events{this, DIID__IFolderIndexerEvents};
    std::mutex m_lock;
    CFolderIndexerItem::Files m_results;  // guarded by m_lock; a list handed out is constant
    std::thread m_worker;                 // the caller's thread alone (started and joined there)
    std::atomic<bool> m_cancel{false};    // atomic
};
