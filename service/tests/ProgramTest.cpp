// The dezodu-service program: options, the printed address, a script file, clean exit.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "service/tests/RawClient.h"
#include "service/tests/SoapCaller.h"
#include "testing/ProgramRun.h"
#include "testing/TempDir.h"

// Starts the built service program as a child process and checks it from outside: what it prints,
// its exit status, the files it leaves and its answers over HTTP. A service that has to stay up
// goes through Program, which pipes the child's standard output; the tests read the listening line
// first, take the address or port from it and only then make calls. Runs whose whole output is
// compared go through ProgramRun instead. Most services get port 0, so the printed line is how a
// test learns the real port. The account test also opens the data folder in its own process,
// before and after the commands it runs.
extern char** environ;

namespace service::testing {
namespace {

// Owns one child process and the read end of its output pipe. A positive m_pid means the child has
// not been waited for yet; Terminate and Wait set it to -1, so the destructor does not signal a
// pid that the kernel may have given to another process.
class Program {
public:
    // Returns once the child is spawned, not once it is ready: a test that wants to talk to the
    // service has to read its line first.
    explicit Program(std::vector<std::string> args) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The actions run in the child in the order they are added. Only standard output is
        // redirected; standard error stays that of the test run.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        args.insert(args.begin(), DEZODU_SERVICE_PROGRAM);
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so args must not change from here until the
        // spawn; the program path had to be inserted before this loop.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to give up its write end, or Line would wait forever instead of seeing
        // the end of the file when the child dies without printing.
        close(fds[1]);
        // The stream takes over the descriptor, so the fclose in the destructor closes both.
        m_out = fdopen(fds[0], "r");
    }
    // SIGKILL leaves the child no chance to tidy up, which the test of the left-behind folder
    // relies on. Waiting afterwards reaps it, so it is really gone when the destructor returns.
    ~Program() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out) fclose(m_out);
    }
    // Blocks until a whole line, the end of the output or 511 characters have come. The newline
    // stays in the result, and an empty string means that the output ended.
    std::string Line() {
        char buffer[512] = {};
        return fgets(buffer, sizeof buffer, m_out) ? buffer : "";
    }
    // Gives the exit status, or -1 when a signal ended the child. A service that simply died of
    // SIGTERM would thus give -1, so expecting 0 checks that it handles the signal and exits by
    // itself.
    int Terminate() {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    pid_t Pid() const { return m_pid; }
    // Sends no signal, so it suits only runs that end by themselves. The output is not read
    // meanwhile; a child that filled the pipe would block, and this call with it.
    int Wait() {
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    FILE* m_out = nullptr;
};

TEST(ProgramTest, ServesOnAnEphemeralPortAndStopsOnSigterm) {
    testing_support::TempDir dir;
    // The version differs from the 2.87 that a service without this setting answers, so getting
    // 3.01 back shows that the file was read.
    std::ofstream(dir.Path() / "service.conf") << "[versions]\nmandatory_version = 3.01\n"
                                                  "[accounts]\npwhash_opslimit = 1\npwhash_memlimit = 8192\n";
    std::ofstream(dir.Path() / "script") << "omit AddAuthor\nfault GetMandLink Server 1 Scripted outage\n";
    Program program({"--port", "0", "--data", (dir.Path() / "data").string(), "--config",
                     (dir.Path() / "service.conf").string(), "--test-script", (dir.Path() / "script").string()});
    // The match results point into this string, so it has to be a named variable that outlives
    // them.
    const std::string line = program.Line();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, std::regex("listening on (http://127\\.0\\.0\\.1:[0-9]+)"))) << line;
    const std::string url = m[1];
    EXPECT_EQ(Call(url, "GetMandVer").result, "3.01");
    // The scripted fault is used up by one call: the first GetMandLink gets it, and the next is
    // answered normally with a result that is present but empty.
    EXPECT_EQ(Call(url, "GetMandLink").faultString, "Scripted outage");
    EXPECT_EQ(Call(url, "GetMandLink").result, "");
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "data" / "service.db"));
    EXPECT_EQ(program.Terminate(), 0);
}

// A killed service leaves its private folder behind; the next service of the user removes
// it when it starts, and keeps those of services still running.
TEST(ProgramTest, TheFolderOfAKilledServiceIsRemovedAtTheNextStart) {
    testing_support::TempDir dir;
    const auto temp = dir.Path() / "tmp";
    std::filesystem::create_directories(temp);
    // Children receive the environment as it is at their spawn, so this has to come before the
    // first Program. It also keeps the folders of other services on the machine out of the counts
    // below.
    ASSERT_EQ(setenv("TMPDIR", temp.c_str(), 1), 0);
    const auto folders = [&] {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(temp))
            if (entry.path().filename().string().rfind("dezodu-service-", 0) == 0) found.push_back(entry.path());
        return found;
    };
    // Waits for the listening line, because the folder counts below need the start-up work, the
    // removal of old folders included, to be done.
    const auto start = [&](Program& program) {
        const std::string line = program.Line();
        EXPECT_NE(line.find("listening on"), std::string::npos) << line;
    };
    std::vector<std::string> args = {"--port", "0", "--data", (dir.Path() / "data").string()};
    {
        Program killed(args);
        start(killed);
    }  // SIGKILL
    const auto left = folders();
    ASSERT_EQ(left.size(), 1u);
    // Starting this one should remove the killed service's folder, and starting the next should
    // leave this one's alone. That makes 2 folders: 3 would mean the old one was kept, 1 that a
    // running service lost its own.
    Program running(args);
    start(running);
    Program next(args);
    start(next);
    const auto now = folders();
    EXPECT_EQ(now.size(), 2u);  // the two running ones
    EXPECT_FALSE(std::filesystem::exists(left.front()));
    EXPECT_EQ(next.Terminate(), 0);
    EXPECT_EQ(running.Terminate(), 0);
    // Services stopped with SIGTERM remove their folders themselves; no later start is needed.
    EXPECT_TRUE(folders().empty());
}

TEST(ProgramTest, AdminCommandsChangeAccounts) {
    testing_support::TempDir dir;
    const std::string data = (dir.Path() / "data").string();
    {
        // The account is made by a service inside the test process. The block ends its life before
        // the commands below open the same data folder.
        ServiceOptions options;
        options.dataFolder = data;
        options.config = QuickConfig();
        WebService web(options);
        web.Start();
        Call(web.BaseUrl(), "Register",
             {{"userName", "anna"}, {"password", "p"}, {"firstName", ""}, {"lastName", ""}, {"email", ""},
              {"title", ""}, {"address", ""}, {"city", ""}, {"country", ""}, {"postcode", ""}, {"phone", ""},
              {"company", ""}, {"messenger", ""}});
    }
    EXPECT_EQ(Program({"--data", data, "--set-virtual-accessory", "anna", "true"}).Wait(), 0);
    EXPECT_EQ(Program({"--data", data, "--grant-purchase", "anna", "tag1"}).Wait(), 0);
    EXPECT_EQ(Program({"--data", data, "--grant-purchase", "nobody", "tag1"}).Wait(), 1);
    // Reads the database directly once the commands have ended, so the checks see what was stored,
    // not what a running service remembers.
    Storage storage(std::filesystem::path(data) / "service.db");
    EXPECT_TRUE(storage.FindAccount("anna")->virtualAccessory);
    EXPECT_TRUE(storage.StatusOf(storage.FindAccount("anna")->id, "tag1").bought);
}

// Every data folder the program makes, the given one and its missing parents too, is the
// user's alone: it holds the password hashes.
TEST(ProgramTest, MadeDataFoldersAreForTheUserAlone) {
    testing_support::TempDir dir;
    const auto data = dir.Path() / "new" / "data";
    // The command fails because the account does not exist, but the data folder has been made by
    // then, which is all this test needs.
    EXPECT_EQ(Program({"--data", data.string(), "--grant-purchase", "nobody", "tag1"}).Wait(), 1);
    for (const auto& folder : {data, data.parent_path()}) {
        struct stat st {};
        ASSERT_EQ(stat(folder.c_str(), &st), 0) << folder;
        // The mask keeps the permission bits and drops the file type that st_mode also carries.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
}

TEST(ProgramTest, RefusesBadOptions) {
    testing_support::TempDir dir;
    // Status 2 stands for a wrong command line, 1 for a failure met while carrying out a valid
    // one.
    EXPECT_EQ(Program({"--port", "70000"}).Wait(), 2);
    EXPECT_EQ(Program({"--frobnicate"}).Wait(), 2);
    EXPECT_EQ(Program({"--data", dir.Path().string(), "--config", (dir.Path() / "none.conf").string()}).Wait(), 1);

    // Usage errors: one line naming the option and why, then the hint; status 2.
    const std::pair<std::vector<std::string>, std::string> wrong[] = {
        {{"--port", "70000"}, "--port: 70000 is not a port (0-65535)"},
        {{"--port", "http"}, "--port: http is not a port (0-65535)"},
        {{"--data"}, "--data: the value DIR is missing"},
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"--set-virtual-accessory", "anna", "maybe"}, "--set-virtual-accessory: maybe is not true or false"},
        {{"--grant-purchase", "anna"}, "--grant-purchase: the value TAGHASH is missing"},
        {{"--grant-purchase", "anna", "t", "--set-virtual-accessory", "anna", "true"},
         "--grant-purchase and --set-virtual-accessory exclude each other"},
    };
    // Standard error is compared whole, so an extra line or a missing newline fails too. In the
    // last case each option is valid alone and only the pair is wrong.
    for (const auto& [arguments, why] : wrong) {
        const auto run = testing_support::ProgramRun::Of(DEZODU_SERVICE_PROGRAM, arguments);
        EXPECT_EQ(run.status, 2) << why;
        EXPECT_EQ(run.err, "dezodu-service: " + why + "\nTry 'dezodu-service --help'.\n");
        EXPECT_EQ(run.out, "") << why;
    }
    // Run-time failures: a message of ours, never a library's exception text; status 1.
    const std::pair<std::vector<std::string>, std::string> failing[] = {
        {{"--data", "/proc/x"},
         "dezodu-service: cannot make the data folder /proc/x: No such file or directory\n"},
        {{"--data", (dir.Path() / "data").string(), "--config", (dir.Path() / "none.conf").string()},
         "dezodu-service: cannot open " + (dir.Path() / "none.conf").string() + "\n"},
        {{"--data", "/proc/x", "--grant-purchase", "anna", "tag1"},
         "dezodu-service: cannot make the data folder /proc/x: No such file or directory\n"},
    };
    // Folders cannot be created in /proc, not even by root, so that path fails whichever user runs
    // the tests.
    for (const auto& [arguments, message] : failing) {
        const auto run = testing_support::ProgramRun::Of(DEZODU_SERVICE_PROGRAM, arguments);
        EXPECT_EQ(run.status, 1) << message;
        EXPECT_EQ(run.err, message);
    }
    const auto help = testing_support::ProgramRun::Of(DEZODU_SERVICE_PROGRAM, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: dezodu-service [--bind ADDR] [--port N]", 0), 0u) << help.out;
    // The newline and two spaces before the option, and the space after it, demand a line of its
    // own in the list; a mention in the usage line at the top does not count.
    for (const char* option :
         {"--bind ADDR", "--port N", "--data DIR", "--config FILE", "--test-script FILE",
          "--grant-purchase USER TAGHASH", "--set-virtual-accessory USER true|false", "--help"})
        EXPECT_NE(help.out.find(std::string("\n  ") + option + " "), std::string::npos) << option;
    EXPECT_EQ(help.err, "");
}

// A second service on a port that is taken says so and ends with 2, instead of sharing the
// port (and its requests) with the first: with another dezodu-service, and with a socket
// that asks the kernel to share its port (SO_REUSEPORT).
TEST(ProgramTest, APortInUseIsRefused) {
    testing_support::TempDir dir;
    Program first({"--port", "0", "--data", (dir.Path() / "first").string()});
    const std::string line = first.Line();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, std::regex("listening on (http://127\\.0\\.0\\.1:([0-9]+))")))
        << line;
    const std::string url = m[1], port = m[2];
    // The second service has its own data folder, so the port is the only thing the two contend
    // for.
    auto second = testing_support::ProgramRun::Of(
        DEZODU_SERVICE_PROGRAM, {"--port", port, "--data", (dir.Path() / "second").string()}, "listening");
    EXPECT_EQ(second.status, 2);
    EXPECT_EQ(second.err,
              "dezodu-service: port " + port +
                  " is in use (another dezodu-service may be running there; choose another with --port)\n");
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(Call(url, "GetMandVer").result, "2.87");  // the first goes on serving
    EXPECT_EQ(first.Terminate(), 0);

    // Close-on-exec keeps the spawned service from inheriting this socket, so the test alone holds
    // the port.
    const int held = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(held, 0);
    int yes = 1;
    // Linux lets sockets share a port only if each of them set this option before its bind, so the
    // order matters here. A service that set it as well could bind the same port unnoticed.
    ASSERT_EQ(setsockopt(held, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes), 0);
    ASSERT_EQ(setsockopt(held, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero from the initialisation, so the kernel picks a free one; getsockname
    // below reads back which.
    ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(held, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string heldPort = std::to_string(ntohs(address.sin_port));
    second = testing_support::ProgramRun::Of(DEZODU_SERVICE_PROGRAM,
                                             {"--port", heldPort, "--data", (dir.Path() / "second").string()},
                                             "listening");
    close(held);
    EXPECT_EQ(second.status, 2);
    EXPECT_NE(second.err.find("port " + heldPort + " is in use"), std::string::npos) << second.err;
}

// The resident memory of a process (VmRSS), in bytes; 0 when it cannot be read.
size_t ResidentBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // The kernel gives the figure in units of 1024 bytes after the six characters of the label,
    // and stoull skips the blanks and stops at the unit: 2048 kB becomes 2097152. For a process
    // that is gone the file does not open and the loop never runs.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// A burst of large requests (bodies of tiny elements near the body limit, failed logins
// with huge names) takes memory for a moment; once it is over the service's resident
// memory comes back to within twice what it was idle.
TEST(ProgramTest, MemoryComesBackAfterABurst) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory in quarantine; the plain build measures this";
#endif
    testing_support::TempDir dir;
    Program program({"--port", "0", "--data", (dir.Path() / "data").string()});
    const std::string line = program.Line();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, std::regex("listening on http://127\\.0\\.0\\.1:([0-9]+)"))) << line;
    const int port = std::stoi(m[1]);
    const auto call = [&](const std::string& source, const std::string& method, const Args& args) {
        const std::string body = BuildEnvelope(method, args, std::nullopt);
        RawClient client(port, source);
        client.Send(SoapPostHead(method, body.size()) + body);
        return client.ReadToEnd();
    };
    // Fills the body of a valid envelope with empty elements of 4 bytes each, up to the given
    // size: 7 MiB, or 7340032 bytes, holds 1835008 of them. The calls come from an address of
    // their own, apart from those of the logins.
    const auto tinyElements = [&](size_t bytes) {
        std::string body = BuildEnvelope("GetMandVer", {}, std::nullopt);
        std::string tiny;
        tiny.reserve(bytes);
        while (tiny.size() + 4 <= bytes) tiny += "<a/>";
        body.insert(body.find("</soap:Body>"), tiny);
        RawClient client(port, "127.0.0.2");
        client.Send(SoapPostHead("GetMandVer", body.size()) + body);
        return client.ReadToEnd();
    };
    // Idle, after one call of each kind.
    const std::string registered = call("127.0.0.1", "Register",
                                        {{"userName", "anna"}, {"password", "right"}, {"firstName", ""},
                                         {"lastName", ""}, {"email", ""}, {"title", ""}, {"address", ""},
                                         {"city", ""}, {"country", ""}, {"postcode", ""}, {"phone", ""},
                                         {"company", ""}, {"messenger", ""}});
    ASSERT_NE(registered.find("<RegisterResult>0</RegisterResult>"), std::string::npos) << registered;
    ASSERT_NE(call("127.0.0.1", "Authenticate", {{"userName", "anna"}, {"password", "right"}})
                  .find("<AuthenticateResult>"),
              std::string::npos);
    ASSERT_NE(call("127.0.0.1", "Authenticate", {{"userName", "anna"}, {"password", "wrong"}})
                  .find("AuthenticationFailed"),
              std::string::npos);
    ASSERT_NE(tinyElements(4096).find("HTTP/1.1"), std::string::npos);
    // Measured after the warm-up calls, so memory that the service takes on first use and keeps
    // counts as idle and not as left over from the burst.
    const size_t idle = ResidentBytes(program.Pid());
    ASSERT_GT(idle, 0u);

    std::vector<std::thread> burst;
    std::atomic<int> refused = 0, failed = 0;
    // Each round starts one thread with a large body and one with two logins, which gives the 8
    // refusals and 16 failed logins expected below.
    for (int i = 0; i < 8; ++i) {
        burst.emplace_back([&] {
            if (tinyElements(7u << 20).find("BadRequest") != std::string::npos) ++refused;
        });
        // The index is captured by value because the loop changes it while the threads run; what
        // is captured by reference lives until they are joined.
        burst.emplace_back([&, i] {
            for (int j = 0; j < 2; ++j) {
                const std::string answer = call("127.0.0." + std::to_string(10 + i), "Authenticate",
                                                {{"userName", std::string(1u << 20, 'a' + static_cast<char>(j))},
                                                 {"password", "x"}});
                if (answer.find("AuthenticationFailed") != std::string::npos ||
                    answer.find("Busy") != std::string::npos)
                    ++failed;
            }
        });
    }
    for (auto& t : burst) t.join();
    EXPECT_EQ(refused, 8);
    EXPECT_EQ(failed, 16);
    size_t now = ResidentBytes(program.Pid());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Memory may go back to the kernel some time after the last answer, so this polls until the
    // bound is met or 30 seconds have passed; the check after the loop decides.
    while (now > 2 * idle && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        now = ResidentBytes(program.Pid());
    }
    EXPECT_LE(now, 2 * idle) << "idle " << idle / 1024 << " KiB, after the burst " << now / 1024 << " KiB";
    EXPECT_EQ(program.Terminate(), 0);
}

}  // namespace
}  // namespace service::testing
