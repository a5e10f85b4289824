/*
 * Scans one folder at a time on a worker thread and publishes the outcome as a constant list.
 * Start checks the folder, stops an earlier scan and launches Walk, which gathers and sorts the
 * paths, reads each through ReadFile, swaps the finished list into m_results and fires the done
 * event. GetResults wraps the list that is current at that moment, so a half-built one is never
 * seen. Start, Reset and the destructor all use StopWorker, so two workers never run together.
 */
#include "outside/folderindexer/FolderIndexer.h"

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <new>

#include "outside/folderindexer/FolderIndexerResults.h"
#include "platform/com/BstrText.h"
#include "platform/kernel/Text.h"

namespace {

// The extension includes its dot and is compared in lower case: "Song.MP3" gives ".mp3" and
// matches, while a file called just "mp3" has no extension and does not.
bool HasMusicExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static constexpr const char* kExtensions[] = {".mp3", ".m4a", ".mp4", ".aac",  ".ogg",
                                                  ".oga", ".opus", ".flac", ".wav", ".wma"};
    return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                       [&](const char* known) { return extension == known; });
}

}  // namespace

HRESULT CFolderIndexer::Create(IFolderIndexer** indexer) {
    if (indexer == nullptr) return E_POINTER;
    *indexer = MakeComObject<CFolderIndexer>().Detach();
    return *indexer ? S_OK : E_OUTOFMEMORY;
}

// Begins with an empty list, not a null pointer, because the results object reads the list without
// a null check.
CFolderIndexer::CFolderIndexer() : m_results(std::make_shared<const std::vector<IndexedFile>>()) {
    RegisterConnectionPoint(&m_events);
}

// The worker uses this object's members, so it must be joined before they are destroyed.
CFolderIndexer::~CFolderIndexer() { StopWorker(); }

void CFolderIndexer::StopWorker() {
    m_cancel = true;
    if (m_worker.joinable()) m_worker.join();
    // Cleared only after the join: earlier, the old worker could miss the request; left set, the
    // next one would quit at once.
    m_cancel = false;
}

HRESULT CFolderIndexer::Start(BSTR folder) {
    if (folder == nullptr || SysStringLen(folder) == 0) return E_INVALIDARG;
    const std::string path = platform::BstrToUtf8(folder);
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    // Reached only once the folder has passed its checks, so a refused Start leaves a running scan
    // alone. The previous results also stay readable until the new scan publishes.
    StopWorker();
    try {
        m_worker = std::thread(&CFolderIndexer::Walk, this, path);
    } catch (const std::system_error&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CFolderIndexer::Reset() {
    StopWorker();
    std::lock_guard guard(m_lock);
    m_results = std::make_shared<const std::vector<IndexedFile>>();
    return S_OK;
}

HRESULT CFolderIndexer::GetResults(IFolderIndexerResults** results) {
    if (results == nullptr) return E_POINTER;
    std::lock_guard guard(m_lock);
    *results = MakeComObject<CFolderIndexerResults>(m_results).Detach();
    return *results ? S_OK : E_OUTOFMEMORY;
}

bool CFolderIndexer::ReadFile(const std::string& path, IndexedFile* file) {
    if (!HasMusicExtension(path)) return false;
    file->fileName = platform::Utf8ToWide(path);
    const TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Fast);
    // A file TagLib cannot open still counts as found, with its path alone and length 0.
    if (ref.isNull()) return true;
    if (const TagLib::Tag* tag = ref.tag()) {
        file->title = platform::Utf8ToWide(tag->title().to8Bit(true));
        file->album = platform::Utf8ToWide(tag->album().to8Bit(true));
        file->artist = platform::Utf8ToWide(tag->artist().to8Bit(true));
    }
    if (const TagLib::AudioProperties* properties = ref.audioProperties())
        file->length = properties->lengthInSeconds();
    return true;
}

void CFolderIndexer::Walk(std::string folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> paths;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (m_cancel) return;
        std::error_code statusError;
        // Links to files are skipped as well as links to folders, so only entries really inside
        // the tree are listed.
        if (it->is_symlink(statusError)) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file(statusError) && HasMusicExtension(it->path())) paths.push_back(it->path().string());
    }
    // Directory order is unspecified; sorting by bytes makes it repeatable, with "B.mp3" before
    // "a.mp3".
    std::sort(paths.begin(), paths.end());
    auto files = std::make_shared<std::vector<IndexedFile>>();
    files->reserve(paths.size());
    for (const std::string& path : paths) {
        if (m_cancel) return;
        IndexedFile file;
        if (ReadFile(path, &file)) files->push_back(std::move(file));
    }
    {
        std::lock_guard guard(m_lock);
        m_results = std::move(files);
    }
    // Fired after m_lock is released, so a handler that calls GetResults can take it. A scan that
    // stops at a cancel check returns earlier and fires nothing.
    m_events.FireDispatch(DISPID_FOLDERINDEXER_DONE);
}
