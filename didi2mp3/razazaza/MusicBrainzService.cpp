/*
 * Runs the track look-ups on a thread of its own. Push queues a record and signals the work event;
 * Run takes one record per wake-up, lets LookUp fill in its ID, moves it to the output queue and
 * posts a message, upon which PopResult can fetch it. The lock covers the queues and the set of
 * pending files, not the records: the worker changes a record's fields without it, so a record
 * must be left alone between Push and PopResult.
 */
#include "didi2mp3/razazaza/MusicBrainzService.h"

#include <exception>

#include "didi2mp3/razazaza/EngineMessages.h"
#include "didi2mp3/razazaza/LookupText.h"
#include "jovixserv/common/Settings.h"
#include "jovixserv/common/TracePoint.h"
#include "platform/com/Apartment.h"
#include "platform/com/BstrText.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Text.h"
#include "platform/kernel/Wait.h"
#include "platform/musicbrainz/Query.h"
#include "platform/musicbrainz/WebServiceError.h"

namespace {


}  // namespace

// The event is auto-reset and starts unsignalled, so one signal releases the worker once.
CMusicBrainzService::CMusicBrainzService()
    : util::CThreadBase(kStopTimeoutMs), m_workEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

CMusicBrainzService::~CMusicBrainzService() {
    // The worker must have ended before the event it waits on is closed and the queues are
    // destroyed.
    Stop();
    if (m_workEvent) CloseHandle(m_workEvent);
}

HRESULT CMusicBrainzService::Start(HWND notify) {
    m_notify = notify;
    if (m_workEvent == nullptr) return TRACE_POINT().Check(HResultFromLastError());
    if (!StartThread()) return TRACE_POINT().Check(HResultFromLastError());
    return S_OK;
}

HRESULT CMusicBrainzService::Push(CRecord* record) {
    if (record == nullptr) return TRACE_POINT().Check(E_POINTER);
    std::lock_guard guard(m_lock);
    // PopResult erases this same key, so FileName must not change while the record is with the
    // worker.
    const std::wstring file(record->Info().FileName.View());
    if (!m_pendingFiles.insert(file).second) return S_FALSE;
    m_input.emplace_back(record);
    SetEvent(m_workEvent);
    return S_OK;
}

int CMusicBrainzService::PopResult(CPtr<CRecord>& record) {
    std::lock_guard guard(m_lock);
    if (m_output.empty()) return 1;
    record = std::move(m_output.front());
    m_output.pop_front();
    // From here on the same file can be pushed again.
    m_pendingFiles.erase(std::wstring(record->Info().FileName.View()));
    return 0;
}

DWORD CMusicBrainzService::Run() {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // The stop event comes first because the wait reports the lowest signalled index: a stop wins
    // over waiting work.
    const HANDLE events[] = {StopEvent(), m_workEvent};
    while (!Stopping()) {
        const DWORD wait = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (wait != WAIT_OBJECT_0 + 1 || Stopping()) break;
        CPtr<CRecord> record;
        {
            std::lock_guard guard(m_lock);
            if (!m_input.empty()) {
                record = std::move(m_input.front());
                m_input.pop_front();
                // Several pushes may have merged into one signal of the auto-reset event, so the
                // worker signals itself while records remain.
                if (!m_input.empty()) SetEvent(m_workEvent);
            }
        }
        if (!record) continue;
        try {
            LookUp(*record);
        } catch (const Stopped&) {
            // A record interrupted by the stop is not handed out and no message is posted for it.
            break;
        }
        bool idle;
        {
            std::lock_guard guard(m_lock);
            m_output.push_back(record);
        }
        // The record is in the output queue before the message goes out, so the receiver finds it
        // there.
        PostMessageW(m_notify, WM_ENGINE_LOOKUP_RESULT, 0, 0);
        {
            std::lock_guard guard(m_lock);
            // Checked after the result was posted, so the idle message follows it. A Push just
            // after this check can make the idle message out of date when it is read.
            idle = m_input.empty();
        }
        if (idle) PostMessageW(m_notify, WM_ENGINE_LOOKUP_IDLE, 0, 0);
    }
    // Balances each successful CoInitializeEx, S_FALSE included; a failed one must not be
    // balanced.
    if (SUCCEEDED(com)) CoUninitialize();
    return 0;
}

// Guesses for a missing artist or title are also written into the record. An untagged "C:\Music\07
// Band - Tune.mp3" becomes artist "Band", title "Tune".
MusicBrainz::TrackFilter CMusicBrainzService::BuildFilter(CRecordInfo& info) {
    MusicBrainz::TrackFilter filter;
    filter.limit(1);
    std::string file = platform::BstrToUtf8(info.FileName);
    const size_t slash = file.find_last_of("/\\");
    if (slash != std::string::npos) file.erase(0, slash + 1);

    std::string artist = platform::BstrToUtf8(info.Artist);
    if (artist.empty()) {
        artist = razazaza::GuessArtistFromFileName(file, true);
        info.Artist = CComBSTR(std::wstring_view(platform::Utf8ToWide(artist)));
    }
    // Only the search text is cleaned; the record keeps its tag or guess as it was.
    razazaza::CleanLookupText(artist);

    std::string title = platform::BstrToUtf8(info.Title);
    if (title.empty()) {
        title = razazaza::GuessTitleFromFileName(file, true);
        info.Title = CComBSTR(std::wstring_view(platform::Utf8ToWide(title)));
    }
    razazaza::CleanLookupText(title);

    // Nothing is guessed for the album: without a tag it goes into the filter empty.
    std::string album = platform::BstrToUtf8(info.Album);
    if (!album.empty()) {
        const size_t dash = album.rfind('-');
        if (dash != std::string::npos) album.erase(dash);
    }
    razazaza::CleanLookupText(album);

    filter.artistName(artist).title(title).releaseTitle(album);
    return filter;
}

void CMusicBrainzService::LookUp(CRecord& record) {
    CRecordInfo& info = record.Info();
    // An ID from before must not survive a look-up that finds nothing.
    info.ID.Empty();
    try {
        const MusicBrainz::TrackFilter filter = BuildFilter(info);
        const MusicBrainz::TrackResultList results = QueryTracks(filter);
        // A score of 90 is accepted, 89 leaves the ID empty.
        if (!results.empty() && results.front()->getScore() >= kMinimumScore)
            info.ID = CComBSTR(std::wstring_view(platform::Utf8ToWide(results.front()->getTrack()->getId())));
    } catch (const Stopped&) {
        throw;
    } catch (const std::exception&) {
        // A failure costs this track its ID, not the worker its thread.
        info.ID.Empty();
    }
}

MusicBrainz::TrackResultList CMusicBrainzService::QueryTracks(const MusicBrainz::TrackFilter& filter) {
    // Read for each look-up, so a changed setting applies from the next track.
    std::string server = RegGetString(kServerSetting);
    if (server.empty()) server = MusicBrainz::WebService::kDefaultServer;
    MusicBrainz::WebService service(server);
    service.SetCancelFlag(&StoppingFlag());
    const MusicBrainz::Query query(&service, "");
    // With the default policy a query that keeps failing for passing reasons holds the queue for
    // 2000 pauses of 2 seconds, over an hour.
    for (int attempt = 0; attempt < m_policy.maxTries; ++attempt) {
        try {
            MusicBrainz::TrackResultList results = query.getTracks(&filter);
            // Spaces the requests after a success too; a stop during this pause discards the
            // results.
            Pause();
            return results;
        } catch (const MusicBrainz::RequestCancelled&) {
            throw Stopped{};
        } catch (const MusicBrainz::WebServiceError& error) {
            Pause();
            if (error.IsPermanent()) return {};
        }
    }
    return {};
}

void CMusicBrainzService::Pause() {
    if (Stopping()) throw Stopped{};
    // Waiting on the stop event instead of sleeping lets a stop end the pause at once.
    if (WaitForSingleObject(StopEvent(), static_cast<DWORD>(m_policy.pause.count())) != WAIT_TIMEOUT)
        throw Stopped{};
}
