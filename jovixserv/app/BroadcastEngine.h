// CBroadcastEngine: drives the outside live-encoder program. It writes the streaming
// service's address with the user's account into a copy of the encoder's profile, starts
// the encoder ("broadcast.dll" in the folder "encoder" beside the program) with that
// profile, hides its windows and presses its Start button, and then waits until the encoder
// says that it publishes (or why it cannot); Stop presses its Stop button and ends it. The
// encoder says its state in its main window's title, "NAME: STATE", the state beginning with
// "Publishing", "Reconnecting", "Connecting" or "Failed: " and the reason. Every wait pumps
// this thread's window messages.
//
// The saved profile carries the account password inside the address: it is written with
// mode 0600 in a private folder of the per-user runtime folder and deleted when the
// broadcast stops or the encoder is found ended. WM_QUIT seen during a wait is put back in
// the queue; the waits after it no longer dispatch anything, so no window of the program is
// destroyed under a running wait.
#pragma once

#include <filesystem>
#include <string>

#include "jovixserv/common/IUnknownImpl.h"
#include "platform/kernel/Kernel.h"
#include "platform/user/User.h"

// Retry counts and time-outs of the encoder's control (the defaults are the program's).
struct BroadcastTimings {
    DWORD idleTimeoutMs = 30000;  // the encoder's first message wait after its start
    DWORD findTries = 30000;      // looks for its main window...
    DWORD findWaitMs = 5;         // ...this far apart
    DWORD pressTries = 3000;      // looks for an enabled Start or Stop button...
    DWORD pressWaitMs = 100;      // ...this far apart
    DWORD stopTimeoutMs = 30000;  // the encoder's end after WM_QUIT, before it is terminated
    DWORD publishTimeoutMs = 30000;  // after Start is pressed, for the encoder to say it publishes
    DWORD stateWaitMs = 50;          // between two looks at the encoder's state
};

class CBroadcastEngine : public IUnknownImpl {
public:
    static constexpr int kStartButton = 1042;
    static constexpr int kStopButton = 1043;
    static constexpr UINT kTerminatedExitCode = 2;

    // An empty encoder folder means "encoder" beside the program; a missing one throws a
    // ComException (the Video broadcast button is then disabled).
    explicit CBroadcastEngine(const BroadcastTimings& timings = {}, std::filesystem::path encoderFolder = {});
    ~CBroadcastEngine() override;

    // Start and Stop called again from a message handler that one of their waits runs fail
    // with HRESULT_FROM_WIN32(ERROR_BUSY).
    HRESULT Start(const std::string& userName, const std::string& password, const std::string& channel);
    // S_OK once no encoder runs; a failure to end it is logged and returned.
    HRESULT Stop();
    // How the running broadcast goes, as the encoder says it in its window's title: S_OK
    // while it publishes (or reconnects by itself), S_FALSE when no encoder runs, a failure
    // with the encoder's reason as the thread's error information when the broadcast
    // failed for good or the encoder ended. The main window asks now and then.
    HRESULT CheckEncoder();
    bool IsRunning() const { return m_process != nullptr; }

    // The address to publish to: the template with every placeholder replaced by its
    // value, percent-escaped so that no value can change the address's shape.
    static std::string BuildAddress(const std::string& ingestHost, const std::string& userName,
                                     const std::string& password, const std::string& channel);
    // Copies the encoder's profile template with `address` in its rtmp element to the profile path.
    HRESULT WriteProfile(const std::string& address);
    const std::filesystem::path& EncoderFolder() const { return m_encoderFolder; }
    // Where the profile goes ("startup.xml" in the private folder); empty when the runtime folder cannot be used.
    std::filesystem::path ProfilePath() const;
    // The exit code of the last encoder, once it ended (STILL_ACTIVE before).
    DWORD LastExitCode() const { return m_lastExitCode; }

private:
    static std::filesystem::path GetEncoderFolder();
    static std::filesystem::path GetProfileFolder();
    HRESULT StartEncoder(const std::filesystem::path& profile, PROCESS_INFORMATION* information);
    HRESULT FindEncoderWindow(const PROCESS_INFORMATION& information, HWND* window);
    // Stop without holding a reference: the destructor's.
    HRESULT StopEncoder();
    HRESULT PressStart(HWND window);
    // After Start is pressed: S_OK once the encoder publishes; its reason when it fails.
    HRESULT WaitUntilPublishing();
    // The encoder's state line: its main window's title after "NAME: " (empty when none).
    std::wstring EncoderState() const;
    HRESULT PressStop(HWND window);
    HRESULT PressButton(HWND window, int id, const wchar_t* missing, const wchar_t* disabled);
    // 0 the encoder ended, 1 the time passed, E_FAIL the wait failed.
    HRESULT WaitForEncoder(DWORD milliseconds);
    void DeleteProfile();

    BroadcastTimings m_timings;
    std::filesystem::path m_encoderFolder;
    HANDLE m_process = nullptr;
    HWND m_mainWindow = nullptr;
    DWORD m_lastExitCode = STILL_ACTIVE;
    bool m_quitting = false;  // WM_QUIT arrived during a wait: later waits dispatch nothing
    bool m_busy = false;      // a Start or Stop is under way (its waits serve messages)
};
