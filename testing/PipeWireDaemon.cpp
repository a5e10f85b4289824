/*
 * Runs a `pipewire` process and works with it through command-line tools. The constructor changes
 * the environment before it starts the daemon, so the daemon and the tools started later inherit
 * the same runtime folder. Ended polls the process without blocking and serves both the startup
 * wait and the shutdown.
 */
#include "testing/PipeWireDaemon.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <utility>

#include "testing/ProgramRun.h"
#include "testing/StartProgram.h"
#include "testing/TempDir.h"
#include "testing/WaitFor.h"

namespace testing_support {

PipeWireDaemon::PipeWireDaemon(std::filesystem::path log) : m_log(std::move(log)) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr) return;
    setenv("PIPEWIRE_RUNTIME_DIR", runtime, 1);
    unsetenv("PIPEWIRE_REMOTE");
    m_pid = StartProgram({"pipewire"}, m_log);
    const std::filesystem::path socket = std::filesystem::path(runtime) / "pipewire-0";
    // The wait also stops when the daemon ends early, instead of running the full 30 s; the last
    // Ended() tells that case from success.
    m_ready = m_pid > 0 &&
              WaitFor([&] { return std::filesystem::exists(socket) || Ended(); }, std::chrono::seconds(30)) &&
              !Ended();
}

PipeWireDaemon::~PipeWireDaemon() {
    if (m_pid <= 0 || Ended()) return;
    kill(m_pid, SIGTERM);
    if (WaitFor([&] { return Ended(); }, std::chrono::seconds(30))) return;
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
}

std::string PipeWireDaemon::Log() const {
    return ReadFile(m_log);
}

std::string PipeWireDaemon::Nodes() {
    return ProgramRun::Of("/usr/bin/pw-cli", {"ls", "Node"}).out;
}

bool PipeWireDaemon::Link(const std::string& output, const std::string& input) {
    return ProgramRun::Of("/usr/bin/pw-link", {output, input}).status == 0;
}

std::vector<std::string> PipeWireDaemon::CameraReader(const std::string& client, const std::string& caps,
                                                      int buffers, const std::filesystem::path& file) {
    return {"/usr/bin/gst-launch-1.0", "-v", "pipewiresrc", "target-object=dezodu", "client-name=" + client,
            "num-buffers=" + std::to_string(buffers), "!", caps, "!", "filesink", "location=" + file.string()};
}

bool PipeWireDaemon::Ended() {
    // waitpid reports the end just once, because it reaps the process; m_ended remembers it, so
    // the destructor does not signal a pid that may belong to another process by then.
    if (!m_ended && m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == m_pid) m_ended = true;
    return m_ended;
}

}  // namespace testing_support
