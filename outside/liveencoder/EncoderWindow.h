// CEncoderWindow: the live encoder's main window, a top-level window with a system menu.
// Its button 1042 (Start) is enabled while nothing is published and the profile is good;
// 1043 (Stop) while a broadcast runs or has failed; the line 1044 tells the state, and the
// window's title repeats it after "Dezodu live encoder: " so that the program that started
// the encoder can follow it (a top-level title can be read from another process). The
// state lines begin with "Connecting", "Publishing", "Reconnecting", "Failed: " (and the
// reason), "Stopping", "Stopped" or "Ready".
//
// Start publishes on a worker thread: once the camera gives its first picture (within 5 s)
// and the server takes the stream, the state is "Publishing". A connection lost while
// publishing is made again by itself, up to 5 tries with growing pauses, each said in the
// state line; then the broadcast fails. WM_QUIT ends the window's loop.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "outside/liveencoder/EncoderProfile.h"
#include "platform/user/User.h"

class CEncoderWindow {
public:
    static constexpr int kStartButton = 1042;
    static constexpr int kStopButton = 1043;
    static constexpr int kStatusLine = 1044;
    static constexpr int kFirstFrameSeconds = 5;
    static constexpr int kReconnectTries = 5;

    CEncoderWindow() = default;
    ~CEncoderWindow();
    CEncoderWindow(const CEncoderWindow&) = delete;
    CEncoderWindow& operator=(const CEncoderWindow&) = delete;

    // `loadError` non-empty: the profile could not be read, and Start stays disabled.
    bool Create(const EncoderProfile& profile, const std::string& loadError);
    // Runs the message loop until WM_QUIT; ends a running broadcast first. The quit code.
    int Run();

private:
    enum class State { Ready, Publishing, Failed, Stopping, Unusable };
    static constexpr UINT kWorkerMessage = WM_APP + 1;

    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void OnStart();
    void OnStop();
    void OnWorkerReport();
    void Show(State state, const std::string& text);
    void Publish();  // the worker thread
    void Report(bool failed, const std::string& text);
    // Serves this thread's messages (the camera's) for up to `milliseconds`.
    static void Serve(DWORD milliseconds);
    void JoinWorker();

    // Set by the constructor, constant after (the worker reads them).
    HWND m_window = nullptr;
    EncoderProfile m_profile;
    RtmpTarget m_target;
    State m_state = State::Ready;  // UI thread only
    std::thread m_worker;          // UI thread only (started and joined there)
    std::atomic<bool> m_stop{false};   // atomic
    std::atomic<bool> m_abort{false};  // atomic
    // Every field from here on is guarded by m_lock.
    std::mutex m_lock;  // guards the worker's report
    bool m_reportFailed = false;
    bool m_workerDone = false;
    std::string m_reportText;
};
