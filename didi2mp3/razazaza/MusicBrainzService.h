// CMusicBrainzService: the look-up worker. Tracks pushed from the engine's thread are
// searched on MusicBrainz one at a time; a first hit that scores at least 90 gives the
// track its id. Finished tracks go to the output queue, and the engine's window is told
// by posted messages (WM_ENGINE_LOOKUP_RESULT after each, WM_ENGINE_LOOKUP_IDLE when
// the input queue has run empty).
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <set>
#include <string>

#include "didi2mp3/razazaza/CPtr.h"
#include "didi2mp3/razazaza/Record.h"
#include "didi2mp3/razazaza/ThreadBase.h"
#include "platform/musicbrainz/TrackFilter.h"
#include "platform/musicbrainz/TrackResult.h"
#include "platform/user/WinDef.h"

class CMusicBrainzService final : public util::CThreadBase {
public:
    static constexpr DWORD kStopTimeoutMs = 3000;
    static constexpr int kMinimumScore = 90;
    // The settings value (application key) with the service's base address.
    static constexpr const char* kServerSetting = "MusicBrainzServer";

    struct Policy {
        // The pause after every query, and between tries of a failing one.
        std::chrono::milliseconds pause{2000};
        // Tries of a query that keeps failing for a passing reason.
        int maxTries = 2000;
    };

    CMusicBrainzService();
    ~CMusicBrainzService() override;

    void SetPolicy(const Policy& policy) { m_policy = policy; }
    // Starts the worker; it reports to `notify`.
    HRESULT Start(HWND notify);
    // Queues `record` for its look-up. S_FALSE, queuing nothing, when a record of the
    // same music file is still queued, in work or waiting in the output queue.
    HRESULT Push(CRecord* record);
    // 0 and the first finished record, or 1 when none is waiting.
    int PopResult(CPtr<CRecord>& record);

    // The search of one track, as the worker runs it (exposed for tests).
    static MusicBrainz::TrackFilter BuildFilter(CRecordInfo& info);

protected:
    DWORD Run() override;

private:
    struct Stopped {};
    void LookUp(CRecord& record);
    MusicBrainz::TrackResultList QueryTracks(const MusicBrainz::TrackFilter& filter);
    // Waits for the pause; throws Stopped when the stop came first.
    void Pause();

    HWND m_notify = nullptr;        // set by Start before the worker starts, constant after
    HANDLE m_workEvent = nullptr;   // made by the constructor, constant after
    std::mutex m_lock;
    std::deque<CPtr<CRecord>> m_input;       // guarded by m_lock
    std::deque<CPtr<CRecord>> m_output;      // guarded by m_lock
    std::set<std::wstring> m_pendingFiles;   // guarded by m_lock
    Policy m_policy;  // set before the worker starts, constant after
};
