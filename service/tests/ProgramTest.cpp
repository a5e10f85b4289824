// The dezodu-service program: options, the printed address, a script file, clean exit.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "testing/TempDir.h"
#include "service/tests/SoapCaller.h"

extern char** environ;

namespace service::testing {
namespace {

class Program {
public:
    explicit Program(std::vector<std::string> args) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        args.insert(args.begin(), DEZODU_SERVICE_PROGRAM);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        m_out = fdopen(fds[0], "r");
    }
    ~Program() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out) fclose(m_out);
    }
    std::string Line() {
        char buffer[512] = {};
        return fgets(buffer, sizeof buffer, m_out) ? buffer : "";
    }
    int Terminate() {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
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
    std::ofstream(dir.Path() / "service.conf") << "[versions]\nmandatory_version = 3.01\n"
                                                  "[accounts]\npwhash_opslimit = 1\npwhash_memlimit = 8192\n";
    std::ofstream(dir.Path() / "script") << "omit AddAuthor\nfault GetMandLink Server 1 Scripted outage\n";
    Program program({"--port", "0", "--data", (dir.Path() / "data").string(), "--config",
                     (dir.Path() / "service.conf").string(), "--test-script", (dir.Path() / "script").string()});
    const std::string line = program.Line();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(line, m, std::regex("listening on (http://127\\.0\\.0\\.1:[0-9]+)"))) << line;
    const std::string url = m[1];
    EXPECT_EQ(Call(url, "GetMandVer").result, "3.01");
    EXPECT_EQ(Call(url, "GetMandLink").faultString, "Scripted outage");
    EXPECT_EQ(Call(url, "GetMandLink").result, "");
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "data" / "service.db"));
    EXPECT_EQ(program.Terminate(), 0);
}

TEST(ProgramTest, AdminCommandsChangeAccounts) {
    testing_support::TempDir dir;
    const std::string data = (dir.Path() / "data").string();
    {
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
    Storage storage(std::filesystem::path(data) / "service.db");
    EXPECT_TRUE(storage.FindAccount("anna")->virtualAccessory);
    EXPECT_TRUE(storage.StatusOf(storage.FindAccount("anna")->id, "tag1").bought);
}

TEST(ProgramTest, RefusesBadOptions) {
    testing_support::TempDir dir;
    EXPECT_EQ(Program({"--port", "70000"}).Wait(), 2);
    EXPECT_EQ(Program({"--frobnicate"}).Wait(), 2);
    EXPECT_EQ(Program({"--data", dir.Path().string(), "--config", (dir.Path() / "none.conf").string()}).Wait(), 1);
}

}  // namespace
}  // namespace service::testing
