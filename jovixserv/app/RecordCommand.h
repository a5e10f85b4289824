// CRecordCommand: what the main window's Record button (command 1035) does. The main
// window creates it with its own window and two functions over the Record button (is it
// pressed; press or release it and redraw it), creates the capture engine once at start
// (CreateEngine; the button is disabled when that fails) and calls OnRecord on each click.
// The button's latched state is the only record of a running recording.
//
//   pressed:   ICaptureEngine::Stop; on success the button is released. A failure is
//              logged and shown, and the button stays pressed, so the next click tries again.
//   released:  the audio devices from the engine, the recording dialog, then
//              ICaptureEngine::Start; on success the button is pressed. A failure shows
//              "Failed to start capturing process.\n" with the reason.
//   on its own: a recording that fails while it runs is reported by CheckRecording with
//              "Recording stopped.\n" and the reason; the button is released.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "outside/captureengine/CaptureEngineInterfaces.h"
#include "platform/com/ComPtr.h"
#include "platform/user/User.h"

class CRecordCommand {
public:
    struct Choice {
        bool mp3 = false;
        std::string path;    // UTF-8
        std::string device;  // UTF-8; empty: none
    };
    // Runs the recording dialog over the devices' names; true (with `choice`) on Start.
    using DialogRunner = std::function<bool(const std::vector<std::string>& devices, Choice& choice)>;
    struct Button {
        std::function<bool()> isPressed;
        std::function<void(bool)> setPressed;  // also redraws
    };

    // `runner` empty: the real dialog (CDovivCaptureDlg, no parent).
    CRecordCommand(HWND owner, Button button, DialogRunner runner = {});

    // Creates the engine (class CaptureEngine, in process). Its HRESULT; on failure the
    // main window disables the Record button.
    HRESULT CreateEngine();
    // Takes `engine` as the one to drive (tests hand in their own).
    void SetEngine(ICaptureEngine* engine) { m_engine = engine; }
    bool HasEngine() const { return m_engine != nullptr; }
    // Lets the engine go without stopping it (the main window's WM_DESTROY); an engine
    // still recording finishes its file when released.
    void ReleaseEngine() { m_engine.Release(); }

    void OnRecord();
    // Called now and then (the main window's timer) while Record is pressed: a recording
    // that failed on its own (the disk full, the camera gone) releases the button and its
    // reason, which names the file, is shown.
    void CheckRecording();

    // The recording dialog as the real runner shows it.
    static bool RunCaptureDialog(const std::vector<std::string>& devices, Choice& choice);

private:
    void StartRecording();
    // Asks for the capture's settings and starts the engine; S_FALSE when the user cancelled.
    HRESULT AskAndStart();
    void StopRecording();
    // The reason of the failure `hr`: the thread's error information when there is
    // some, else the system's text for `hr` (at most 1024 characters).
    static std::string Reason(HRESULT hr);

    HWND m_owner;
    Button m_button;
    DialogRunner m_runner;
    CComPtr<ICaptureEngine> m_engine;
};
