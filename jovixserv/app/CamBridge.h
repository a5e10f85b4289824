// CCamBridge: the program that offers the virtual camera to PipeWire (dovivcam-pipewire, the
// video source "Dezodu" that every Linux program listing cameras finds), run as a child of the
// main program: started once the program publishes frames and ended with it. It lies beside
// the registered camera plug-in; a missing one is logged once and is no error (as is a missing
// PipeWire daemon, which the bridge itself tells once). The bridge runs once per user: a
// second start of it ends at once. Told the main program's process (--owner), it also ends
// when the main program has ended without ending it.
#pragma once

#include <filesystem>

#include "platform/kernel/Process.h"
#include "platform/kernel/ProcessEnd.h"

class CCamBridge {
public:
    static constexpr DWORD kEndWaitMs = 5000;

    // `program` empty: the bridge beside the registered camera plug-in (FindProgram).
    explicit CCamBridge(std::filesystem::path program = {});
    ~CCamBridge();
    CCamBridge(const CCamBridge&) = delete;
    CCamBridge& operator=(const CCamBridge&) = delete;

    // Starts the bridge unless it runs.
    void Start();
    // Asks the bridge to end and waits for it (ends it outright after kEndWaitMs).
    void Stop();
    bool Running();
    DWORD ProcessId() const { return m_info.dwProcessId; }

    // dovivcam-pipewire in the folder of the registered virtual camera; empty when the camera
    // is not registered.
    static std::filesystem::path FindProgram();

private:
    void CloseHandles();

    std::filesystem::path m_program;
    bool m_toldMissing = false;
    PROCESS_INFORMATION m_info{};
};
