// A PipeWire daemon of the test's own (Debian's pipewire, without a session manager) in the
// private runtime folder of the test process ($XDG_RUNTIME_DIR). The programs the test starts
// find it through PIPEWIRE_RUNTIME_DIR, set here to that folder as scripts/run hands it on;
// PIPEWIRE_REMOTE is unset so that none of them reaches another daemon. Ended when it goes.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

class PipeWireDaemon {
public:
    // Starts it, its output into `log`, and waits (at most 30 s) until its socket is there.
    explicit PipeWireDaemon(std::filesystem::path log);
    ~PipeWireDaemon();  // SIGTERM, SIGKILL when it has not ended after a while
    PipeWireDaemon(const PipeWireDaemon&) = delete;
    PipeWireDaemon& operator=(const PipeWireDaemon&) = delete;

    // Whether it runs and serves its socket.
    bool Ready() const { return m_ready; }
    // What it wrote.
    std::string Log() const;
    // Its nodes, as `pw-cli ls Node` lists them.
    static std::string Nodes();
    // Links the port `output` to the port `input` ("node:port" each), as pw-link does for a
    // user (no session manager runs beside this daemon to do it); whether it was made.
    static bool Link(const std::string& output, const std::string& input);
    // The command line of a program that reads the camera as PipeWire offers it: GStreamer's
    // pipewiresrc, the client `client`, reading `buffers` pictures of `caps` from the node
    // "dezodu" into `file`; the caps it settles on go to its standard output.
    static std::vector<std::string> CameraReader(const std::string& client, const std::string& caps, int buffers,
                                                 const std::filesystem::path& file);

private:
    bool Ended();

    std::filesystem::path m_log;
    pid_t m_pid = -1;
    bool m_ended = false;
    bool m_ready = false;
};

}  // namespace testing_support
