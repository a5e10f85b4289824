/*
 * Runs a small window on one thread and a broadcast on another. The UI thread owns m_state and the
 * thread object; Publish, on the worker, opens the camera, the server and the sound, then hands
 * pictures and samples to the publisher until m_stop is set or it gives up. The worker touches no
 * controls: it leaves its text under m_lock and posts kWorkerMessage, and OnWorkerReport turns
 * that into a state. The window has to outlive the worker, which posts to it.
 */
#include "outside/liveencoder/EncoderWindow.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "outside/captureengine/AudioCapture.h"
#include "outside/liveencoder/CameraSource.h"
#include "outside/liveencoder/RtmpPublisher.h"
#include "platform/com/Apartment.h"
#include "platform/kernel/Text.h"

namespace {

constexpr wchar_t kClassName[] = L"DezoduLiveEncoder";

// Gives null for messages sent while CreateWindowExW is still running, because Create stores the
// pointer only afterwards; Procedure then leaves them to DefWindowProcW.
CEncoderWindow* WindowOf(HWND hwnd) { return reinterpret_cast<CEncoderWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

}  // namespace

// m_abort cuts short a network wait that m_stop alone does not interrupt. The join comes before
// DestroyWindow because the worker may still post to m_window.
CEncoderWindow::~CEncoderWindow() {
    m_stop = true;
    m_abort = true;
    JoinWorker();
    if (m_window != nullptr) DestroyWindow(m_window);
}

bool CEncoderWindow::Create(const EncoderProfile& profile, const std::string& loadError) {
    platform::RegisterControlClasses();
    WNDCLASSW wc{};
    wc.lpfnWndProc = Procedure;
    wc.lpszClassName = kClassName;
    RegisterClassW(&wc);
    m_window = CreateWindowExW(0, kClassName, L"Dezodu live encoder", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 100,
                               100, 360, 110, nullptr, nullptr, nullptr, nullptr);
    if (m_window == nullptr) return false;
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // For a child window the menu argument carries the control's id, which comes back in the low
    // word of WM_COMMAND's wParam.
    const auto button = [&](const wchar_t* text, int id, int x) {
        return CreateWindowExW(0, WC_BUTTONW, text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, x, 10, 80, 24,
                               m_window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    };
    button(L"Start", kStartButton, 10);
    button(L"Stop", kStopButton, 100);
    CreateWindowExW(0, WC_STATICW, L"", WS_CHILD | WS_VISIBLE, 10, 44, 340, 40, m_window,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatusLine)), nullptr, nullptr);
    // Set before the message loop can deliver a Start: the worker reads m_profile and m_target
    // without a lock, so they must not change while it runs.
    m_profile = profile;
    if (!loadError.empty()) {
        Show(State::Unusable, "Failed: " + loadError);
    } else if (!SplitRtmpAddress(profile.address, m_target)) {
        Show(State::Unusable, "Failed: the address is not rtmp://host/application/stream");
    } else {
        Show(State::Ready, "Ready to publish to " + HidePassword(profile.address));
    }
    ShowWindow(m_window, SW_SHOW);
    SetActiveWindow(m_window);
    return true;
}

// Changes state, buttons, status line, title and log together so that they agree. In Stopping and
// Unusable both buttons are off; in Failed, Stop is what leads back to Ready.
void CEncoderWindow::Show(State state, const std::string& text) {
    m_state = state;
    EnableWindow(GetDlgItem(m_window, kStartButton), state == State::Ready);
    EnableWindow(GetDlgItem(m_window, kStopButton), state == State::Publishing || state == State::Failed);
    SetWindowTextW(GetDlgItem(m_window, kStatusLine), platform::Utf8ToWide(text).c_str());
    SetWindowTextW(m_window, platform::Utf8ToWide("Dezodu live encoder: " + text).c_str());
    std::fprintf(stderr, "broadcast.dll: %s\n", text.c_str());
}

int CEncoderWindow::Run() {
    MSG msg;
    int code = 0;
    for (;;) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        // GetMessageW gives 0 for WM_QUIT but -1 for an error, so testing for non-zero would keep
        // looping on an error; that case ends with code 1.
        if (got <= 0) {
            code = got == 0 ? static_cast<int>(msg.wParam) : 1;
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    m_stop = true;
    JoinWorker();
    return code;
}

LRESULT CALLBACK CEncoderWindow::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CEncoderWindow* self = WindowOf(hwnd);
    if (self != nullptr) {
        if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
            if (LOWORD(wParam) == kStartButton) self->OnStart();
            if (LOWORD(wParam) == kStopButton) self->OnStop();
            return 0;
        }
        if (message == kWorkerMessage) {
            self->OnWorkerReport();
            return 0;
        }
        // Closing ends the loop but keeps the window, since a running worker may still post to it;
        // the destructor destroys it after the join.
        if (message == WM_CLOSE) {
            PostQuitMessage(0);
            return 0;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void CEncoderWindow::OnStart() {
    if (m_state != State::Ready) return;
    // Assigning to a std::thread that is still joinable terminates the program. The flags are
    // cleared only after the join, or an old worker could miss its stop.
    JoinWorker();
    m_stop = false;
    m_abort = false;
    {
        std::lock_guard guard(m_lock);
        m_workerDone = false;
        m_reportFailed = false;
        m_reportText.clear();
    }
    Show(State::Publishing, "Connecting to " + HidePassword(m_profile.address));
    m_worker = std::thread([this] { Publish(); });
}

void CEncoderWindow::OnStop() {
    if (m_state == State::Failed) {
        JoinWorker();
        Show(State::Ready, "Stopped");
        return;
    }
    if (m_state != State::Publishing) return;
    // Only raises the flag and returns, so the window keeps answering; the join waits for the
    // worker's last report.
    m_stop = true;
    Show(State::Stopping, "Stopping");
}

// Holds one report, not a queue: after two quick calls both messages may show the later text.
void CEncoderWindow::Report(bool failed, const std::string& text) {
    {
        std::lock_guard guard(m_lock);
        m_reportFailed = failed;
        m_reportText = text;
    }
    PostMessageW(m_window, kWorkerMessage, 0, 0);
}

void CEncoderWindow::OnWorkerReport() {
    bool failed;
    bool done;
    std::string text;
    {
        std::lock_guard guard(m_lock);
        failed = m_reportFailed;
        done = m_workerDone;
        text = m_reportText;
    }
    // The worker sets m_workerDone close to its end, so this join is short.
    if (done) JoinWorker();
    if (failed) {
        // A failure while Stopping, such as the server not taking the stream's end, goes to Ready:
        // Stop was already pressed and need not be pressed again. The text still gives the reason.
        Show(done && m_state == State::Stopping ? State::Ready : State::Failed, "Failed: " + text);
    } else if (done) {
        Show(State::Ready, text);
    } else if (m_state == State::Publishing) {
        // A progress report that arrives after Stop was pressed is dropped, so it cannot turn
        // Stopping back into Publishing.
        Show(State::Publishing, text);
    }
}

void CEncoderWindow::JoinWorker() {
    if (m_worker.joinable()) m_worker.join();
}

void CEncoderWindow::Serve(DWORD milliseconds) {
    // MWMO_INPUTAVAILABLE also wakes for messages already seen but still queued. The wait ends
    // early when a message comes, so callers loop on a flag or a clock.
    MsgWaitForMultipleObjectsEx(0, nullptr, milliseconds, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

void CEncoderWindow::Publish() {
    CoInitialize(nullptr);
    std::string error;
    bool failed = false;
    {
        // The objects of this block are destroyed before CoUninitialize below.
        CCameraSource camera;
        CRtmpPublisher publisher(m_abort);
        const std::string shown = HidePassword(m_profile.address);
        const std::string cameraName = platform::WideToUtf8(m_profile.device);
        CRtmpPublisher::Video video;
        std::vector<BYTE> frame;
        double sampleTime = 0;
        bool haveFrame = false;
        if (!camera.Open(m_profile.device, error)) {
            failed = true;
        } else {
            // Nothing goes out before the camera gives a picture.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kFirstFrameSeconds);
            // The picture found here stays in `frame` with haveFrame true, so the main loop
            // publishes it first without waiting for another.
            while (!m_stop && !(haveFrame = camera.TakeFrame(frame, sampleTime)) &&
                   std::chrono::steady_clock::now() < until)
                Serve(20);
            video.width = camera.Width();
            video.height = camera.Height();
            video.frameDuration = camera.FrameDuration();
            video.bitrate = m_profile.bitrateKbps * 1000;
            if (!haveFrame && !m_stop) {
                error = "no picture from the camera \"" + cameraName + "\" within " +
                        std::to_string(kFirstFrameSeconds) + " s";
                failed = true;
            } else if (!m_stop && !publisher.Open(m_target, video, error)) {
                failed = true;
            }
        }
        // The sound: the profile's ALSA device, else silence (said in the state line).
        std::mutex soundLock;
        // Filled by the capture callback and emptied by the loop, both under soundLock. The lock
        // and the buffer are declared before `audio`, so they outlive it.
        std::vector<std::int16_t> sound;
        CAudioCapture audio;
        std::string soundNote = "silence: no sound device";
        if (!failed && !m_stop && !m_profile.audioDevice.empty()) {
            std::string audioError;
            // Started only once the publisher is open, so no samples pile up while connecting. A
            // failure here does not end the broadcast.
            if (audio.Start(
                    m_profile.audioDevice,
                    [&](const std::int16_t* samples, int frames) {
                        std::lock_guard guard(soundLock);
                        sound.insert(sound.end(), samples, samples + static_cast<size_t>(frames) * CAudioCapture::kChannels);
                    },
                    audioError))
                soundNote = "sound from " + m_profile.audioDevice;
            else
                soundNote = "silence: " + audioError;
        }
        const bool withSound = soundNote.rfind("sound from", 0) == 0;
        const auto takeSound = [&](std::vector<std::int16_t>& into) {
            std::lock_guard guard(soundLock);
            // The swap keeps the lock short and reuses the old buffer; whatever `into` held before
            // is discarded.
            into.swap(sound);
            sound.clear();
        };
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.2f", 1e7 / static_cast<double>(video.frameDuration));
        const std::string publishing = "Publishing to " + shown + " (" + rate + " frames/s, " +
                                       std::to_string(m_profile.bitrateKbps) + " kbit/s, " + soundNote + ")";
        if (!failed && !m_stop) Report(false, publishing);
        // Rows are padded to 4 bytes: a width of 322 gives 966 bytes, padded to 968. Frames
        // shorter than stride times height are skipped below, as WriteVideo is given no size to
        // check.
        const size_t stride = static_cast<size_t>((camera.Width() * 3 + 3) & ~3);
        std::vector<std::int16_t> samples;
        while (!failed && !m_stop) {
            if (!haveFrame) {
                Serve(20);
                haveFrame = camera.TakeFrame(frame, sampleTime);
            }
            bool written = true;
            takeSound(samples);
            if (withSound && !samples.empty())
                written = publisher.WriteAudio(samples.data(), static_cast<int>(samples.size() / CAudioCapture::kChannels), error);
            if (written && haveFrame && frame.size() >= stride * static_cast<size_t>(camera.Height())) {
                written = publisher.WriteVideo(frame.data(), camera.BottomUp(), sampleTime, error) &&
                          (withSound || publisher.WriteSilenceToVideo(error));
            }
            haveFrame = false;
            if (written || m_stop) continue;
            // The connection is lost: made again by itself, a few times, with growing pauses.
            std::string ignored;
            publisher.Finish(ignored);
            // Kept apart because each failed Open overwrites `error`, and the final message names
            // both reasons.
            const std::string lost = error;
            bool back = false;
            for (int attempt = 1; attempt <= kReconnectTries && !m_stop && !back; ++attempt) {
                // The pauses are 1, 2, 4, 8 and 8 seconds; the fifth would be 16 without the
                // limit.
                const int pause = std::min(1 << (attempt - 1), 8);
                Report(false, "Reconnecting to " + shown + " in " + std::to_string(pause) + " s (try " +
                                  std::to_string(attempt) + " of " + std::to_string(kReconnectTries) + "): " + lost);
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(pause);
                while (!m_stop && std::chrono::steady_clock::now() < until) {
                    Serve(20);
                    // Pictures and sound from the pause are thrown away, so the new stream does
                    // not begin with old material.
                    while (camera.TakeFrame(frame, sampleTime)) {
                    }
                    takeSound(samples);
                }
                if (m_stop) break;
                back = publisher.Open(m_target, video, error);
            }
            if (m_stop) break;
            if (!back) {
                error = "the connection was lost (" + lost + ") and could not be made again in " +
                        std::to_string(kReconnectTries) + " tries: " + error;
                failed = true;
                break;
            }
            Report(false, publishing);
        }
        audio.Stop();
        camera.Close();
        if (!failed && !publisher.Finish(error)) failed = true;
    }
    CoUninitialize();
    {
        // Set after the clean-up and before the last Report, so the message that follows finds it
        // and joins the thread.
        std::lock_guard guard(m_lock);
        m_workerDone = true;
    }
    Report(failed, failed ? error : "Stopped");
}
