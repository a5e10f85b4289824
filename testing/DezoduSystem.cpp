/*
 * Runs the programs of a whole installation for one test: a service, the registration and setup
 * tools, and dezodu itself on the given Desktop. Prepare must succeed before StartDezodu, as it
 * finds or starts the service and sets up the demo user; Start does both and waits for the main
 * window. A step that fails leaves its reason in m_failure and returns false, and Report joins
 * that with dezodu's output and log. A pid of 0 or less means that there is no such process, and
 * the destructor ends whatever still runs.
 */
#include "testing/DezoduSystem.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <regex>

#include "testing/Desktop.h"
#include "testing/StartProgram.h"
#include "testing/TempDir.h"

namespace testing_support {
namespace fs = std::filesystem;

namespace {

// Ends a process of ours: SIGTERM, then SIGKILL when it has not ended after `patienceMs`.
// Its exit status (-1: it did not exit by itself).
int EndProcess(pid_t& pid, int patienceMs) {
    if (pid <= 0) return -1;
    kill(pid, SIGTERM);
    int status = 0;
    // With WNOHANG the call returns the pid once, when it reaps the process, and fills in status
    // at that moment; until then it returns 0 and the polling goes on.
    bool ended = Desktop::WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, patienceMs);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // The caller's variable is cleared, so a second call does nothing and cannot signal a stranger
    // that got the same number.
    pid = -1;
    // A process that SIGTERM itself killed gives -1 even when it ended in time; only one that
    // handles the signal and exits has a status.
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `argv` to its end (at most two minutes); its exit status, -1 when it did not exit.
int Run(const std::vector<std::string>& argv, const fs::path& output, const std::map<std::string, std::string>& set,
        const fs::path& input = {}) {
    pid_t pid = StartProgram(argv, output, set, input);
    if (pid <= 0) return -1;
    int status = 0;
    if (!Desktop::WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 120000)) {
        // A tool that hangs is killed and reaped here, so it does not outlive the step that ran
        // it.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Tail(const std::string& text, std::size_t size = 6000) {
    // The end is kept because the latest lines tell most about a failure: of 10000 characters, the
    // last 6000 remain after "...".
    return text.size() <= size ? text : "..." + text.substr(text.size() - size);
}

}  // namespace

fs::path DezoduSystem::Program(const std::string& name) {
    static const std::map<std::string, fs::path> programs{
        {"dezodu", DEZODU_SYSTEM_DEZODU},
        {"dezodu-service", DEZODU_SYSTEM_SERVICE},
        {"dezodu-demo-setup", DEZODU_SYSTEM_DEMO_SETUP},
        {"dezodu-regsvr", DEZODU_SYSTEM_REGSVR},
        {"didieditor", DEZODU_SYSTEM_EDITOR},
        {"dovivcam-grab", DEZODU_SYSTEM_GRAB},
        {"libdovivcam.so", DEZODU_SYSTEM_DOVIVCAM},
        {"librazazaza.so", DEZODU_SYSTEM_RAZAZAZA},
        {"libfolderindexer.so", DEZODU_SYSTEM_FOLDERINDEXER},
        {"libcaptureengine.so", DEZODU_SYSTEM_CAPTUREENGINE},
    };
    const auto found = programs.find(name);
    // An unknown name gives an empty path, not an error.
    return found == programs.end() ? fs::path() : found->second;
}

fs::path DezoduSystem::AccessoryCatalogue() { return DEZODU_SYSTEM_CATALOGUE; }

DezoduSystem::DezoduSystem(Desktop& desktop) : DezoduSystem(desktop, Options{}) {}

DezoduSystem::DezoduSystem(Desktop& desktop, Options options) : m_desktop(desktop), m_options(std::move(options)) {
    // Beside the test's XDG folders, so that it goes with them; a folder of its own for each
    // run, so that two runs in one test process never read each other's files.
    const char* state = std::getenv("XDG_STATE_HOME");
    const fs::path parent =
        state != nullptr ? fs::path(state).parent_path() : fs::temp_directory_path();
    std::string pattern = (parent / "system-run-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable string; it
    // also creates the folder.
    if (mkdtemp(pattern.data()) != nullptr) m_folder = pattern;
    fs::create_directories(m_folder / "service");
    fs::permissions(m_folder, fs::perms::owner_all);
}

DezoduSystem::~DezoduSystem() {
    // dezodu goes first, so the service is still there while it closes down.
    EndProcess(m_dezoduPid, 30000);
    EndProcess(m_servicePid, 10000);
}

fs::path DezoduSystem::ServiceDatabase() const {
    // A service that the test named by its URL keeps its data elsewhere, so there is no path to
    // give.
    return m_options.serviceUrl.empty() ? m_folder / "service" / "service.db" : fs::path();
}

bool DezoduSystem::StartService() {
    const fs::path config = m_folder / "service.conf";
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the service starts.
    std::ofstream(config) << "[catalogue]\nfolder = " << AccessoryCatalogue().string() << "\n";
    const fs::path log = m_folder / "service.log";
    // Port 0 lets the system choose a free port, so runs side by side do not collide. The port
    // actually taken is read from the log below.
    std::vector<std::string> argv{Program("dezodu-service"), "--port", "0", "--data", (m_folder / "service").string(),
                                  "--config", config.string()};
    if (!m_options.serviceScript.empty()) {
        const fs::path script = m_folder / "service.script";
        std::ofstream(script) << m_options.serviceScript << "\n";
        argv.insert(argv.end(), {"--test-script", script.string()});
    }
    m_servicePid = StartProgram(argv, log);
    if (m_servicePid <= 0) {
        m_failure = "dezodu-service did not start";
        return false;
    }
    const std::regex listening("listening on (http[^ ]*)");
    std::smatch match;
    // The match points into this string, so both live outside the lambda and the string stays
    // unchanged until the URL has been copied out.
    std::string text;
    const bool up = Desktop::WaitFor(
        [&] {
            text = ReadFile(log);
            // The wait also stops when the service has ended, so a failed start is reported at
            // once and not after a minute. An empty match tells the two cases apart.
            return std::regex_search(text, match, listening) || waitpid(m_servicePid, nullptr, WNOHANG) == m_servicePid;
        },
        60000);
    if (!up || match.empty()) {
        m_failure = "dezodu-service did not listen: " + text;
        return false;
    }
    m_serviceUrl = match[1];
    return true;
}

bool DezoduSystem::Prepare() {
    if (m_options.serviceUrl.empty()) {
        if (!StartService()) return false;
    } else {
        m_serviceUrl = m_options.serviceUrl;
    }
    const fs::path log = m_folder / "prepare.log";
    for (const char* plugin : {"libdovivcam.so", "librazazaza.so", "libfolderindexer.so", "libcaptureengine.so"}) {
        // Each plug-in is registered by a run of its own, and the first failure stops the
        // preparation and names the plug-in.
        if (Run({Program("dezodu-regsvr"), "--register", Program(plugin)}, log, {}) != 0) {
            m_failure = std::string("dezodu-regsvr could not register ") + plugin + ": " + ReadFile(log);
            return false;
        }
    }
    if (Run({Program("didieditor"), "-RegServer"}, log, {{"DEZODU_DISPLAY", "headless"}}) != 0) {
        m_failure = "didieditor -RegServer failed: " + ReadFile(log);
        return false;
    }
    // A password made for this run, handed over on standard input as scripts/run does.
    std::random_device random;
    std::string password = "pw-";
    // The alphabet has 26 letters and 10 digits, so the index runs from 0 to 35: 0 gives 'a', 26
    // gives '0'. With the prefix the password has 19 characters.
    for (int i = 0; i < 16; ++i) password.push_back("abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36]);
    const fs::path input = m_folder / "password";
    {
        std::ofstream(input) << password << "\n";
        fs::permissions(input, fs::perms::owner_read | fs::perms::owner_write);
    }
    const int status = Run({Program("dezodu-demo-setup"), "--server", m_serviceUrl, "--user", "demo", "--camera",
                            m_options.camera},
                           log, {}, input);
    // Removed before the status is looked at, so the password file goes whether the setup worked
    // or not.
    fs::remove(input);
    if (status != 0) {
        m_failure = "dezodu-demo-setup failed: " + ReadFile(log);
        return false;
    }
    return true;
}

bool DezoduSystem::StartDezodu(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{Program("dezodu")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    m_dezoduPid = StartProgram(argv, m_folder / "dezodu.out",
                               {{"DISPLAY", m_desktop.Name()}, {"DEZODU_DISPLAY", "x11"}});
    if (m_dezoduPid <= 0) m_failure = "dezodu did not start";
    // True means only that the process was started; Start is what waits for a window.
    return m_dezoduPid > 0;
}

bool DezoduSystem::Start() {
    // When Prepare fails, dezodu is not started and the reason Prepare stored is kept.
    if (!Prepare() || !StartDezodu()) return false;
    // The login counts down from 5 before it logs in by itself; the main window follows.
    if (!m_desktop.ManagedWindow(m_dezoduPid, "Dezodu", 120000)) {
        m_failure = "the main window \"Dezodu\" never showed";
        return false;
    }
    return true;
}

int DezoduSystem::Quit() {
    // This check reaps a dezodu that has already ended, so its own exit status is returned. A
    // second Quit returns the same status again.
    if (!DezoduRunning()) return m_dezoduStatus;
    m_dezoduStatus = EndProcess(m_dezoduPid, 60000);
    return m_dezoduStatus;
}

bool DezoduSystem::DezoduRunning() {
    if (m_dezoduPid <= 0) return false;
    int status = 0;
    if (waitpid(m_dezoduPid, &status, WNOHANG) != m_dezoduPid) return true;
    // A process can be reaped only once, so the status is stored here for Quit; -1 stands for an
    // end by a signal.
    m_dezoduStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m_dezoduPid = -1;
    return false;
}

std::string DezoduSystem::DezoduOutput() const { return ReadFile(m_folder / "dezodu.out"); }

std::string DezoduSystem::DezoduLog() const {
    // Read from the test's own environment; without the variable the log counts as empty.
    const char* state = std::getenv("XDG_STATE_HOME");
    return state != nullptr ? ReadFile(fs::path(state) / "dezodu" / "dezodu.log") : std::string();
}

std::string DezoduSystem::Report() const {
    return (m_failure.empty() ? std::string() : m_failure + "\n") + "dezodu's output:\n" + Tail(DezoduOutput()) +
           "\ndezodu's log:\n" + Tail(DezoduLog());
}

}  // namespace testing_support
