// The real dezodu program, headless, against the local web service on an ephemeral port:
// it logs in to an account the test registered, runs until Quit and shuts down cleanly;
// a second instance ends by itself without showing a window; a cancelled login ends the
// program, which leaves the instance free for the next start.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "jovixserv/app/AppResources.h"
#include "jovixserv/app/AppSettings.h"
#include "jovixserv/app/tests/StartWhenPortFree.h"
#include "jovixserv/client/ClientSettings.h"
#include "jovixserv/common/ProtectedSetting.h"
#include "jovixserv/common/Scrambler.h"
#include "jovixserv/common/Settings.h"
#include "service/tests/SoapCaller.h"
#include "testing/ProgramRun.h"
#include "testing/TempDir.h"
#include "platform/kernel/Places.h"
#include "platform/kernel/Text.h"
#include "platform/user/User.h"

extern char** environ;

namespace {

// Polls `done` every 20 ms; false when it did not come true within a minute (a hang, not a
// speed check).
bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 3000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class Program {
public:
    explicit Program(std::vector<std::string> arguments = {}, std::string path = DEZODU_PROGRAM) {
        std::vector<char*> argv;
        argv.push_back(path.data());
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        m_started = posix_spawn(&m_pid, path.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
    }
    ~Program() {
        if (m_started && !m_ended) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool Started() const { return m_started; }
    pid_t Pid() const { return m_pid; }
    bool Ended() {
        if (m_ended) return true;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) != m_pid) return false;
        m_ended = true;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
    }
    int Status() const { return m_status; }

private:
    pid_t m_pid = 0;
    bool m_started = false;
    bool m_ended = false;
    int m_status = -1;
};

// A visible top-level window of `pid` with `title`, or null.
HWND VisibleWindowOf(pid_t pid, const wchar_t* title) {
    struct Search {
        pid_t pid;
        const wchar_t* title;
        HWND found;
    } search{pid, title, nullptr};
    EnumWindows(
        [](HWND hwnd, LPARAM lParam) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lParam);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            if (static_cast<pid_t>(owner) != s->pid) return TRUE;
            if ((GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE) == 0) return TRUE;
            if (s->title != nullptr) {
                wchar_t text[128] = {};
                GetWindowTextW(hwnd, text, 128);
                if (std::wstring(text) != s->title) return TRUE;
            }
            s->found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// What a program that did not get where it should shows: its windows and its log.
std::string Describe(pid_t pid) {
    std::string text;
    struct Out {
        pid_t pid;
        std::string* text;
    } out{pid, &text};
    EnumWindows(
        [](HWND hwnd, LPARAM lParam) -> BOOL {
            auto* o = reinterpret_cast<Out*>(lParam);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            if (static_cast<pid_t>(owner) != o->pid) return TRUE;
            wchar_t title[128] = {};
            GetWindowTextW(hwnd, title, 128);
            *o->text += "window \"" + platform::WideToUtf8(title) + "\" visible " +
                        std::to_string((GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE) != 0) + "\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    std::ifstream log(platform::XdgStateHome() / "dezodu" / "dezodu.log");
    text += std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
    return text;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_service = std::make_unique<service::testing::RunningService>(m_dir.Path() / "service");
        m_service->SignUpAndLogin("tester", "pw123");
        m_service->Web().Sessions().Clear();
        // A user who ran this version before, with a camera chosen and the password remembered.
        ASSERT_TRUE(RegSetString(kServerAddressValue, m_service->Url().c_str()));
        ASSERT_TRUE(RegSetString(kWebsiteValue, m_service->Url().c_str()));
        ASSERT_TRUE(RegSetString(kVersionValue, "2.87"));
        ASSERT_TRUE(RegSetString(kCameraValue, "0"));
        ASSERT_TRUE(RegSetString(kUserValue, ScrambleString("tester").c_str()));
        ASSERT_TRUE(RegSetProtectedString(kPasswordValue, ScrambleString("pw123")));
    }

    testing_support::TempDir m_dir;
    std::unique_ptr<service::testing::RunningService> m_service;
};

}  // namespace

TEST_F(ProgramTest, LogsInRunsAndQuitsCleanly) {
    Program program;
    ASSERT_TRUE(program.Started());
    HWND login = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (login = VisibleWindowOf(program.Pid(), L"Zarvio login")) != nullptr; }))
        << Describe(program.Pid());
    EXPECT_EQ(m_service->Web().Sessions().Count(), 0u);
    ASSERT_TRUE(PostMessageW(login, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0));

    HWND main = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (main = VisibleWindowOf(program.Pid(), L"Dezodu")) != nullptr; }));
    EXPECT_EQ(m_service->Web().Sessions().Count(), 1u) << "logged in";
    ASSERT_TRUE(PostMessageW(main, WM_COMMAND, MAKEWPARAM(ID_TRAY_QUIT, BN_CLICKED), 0));
    ASSERT_TRUE(WaitFor([&] { return program.Ended(); }));
    EXPECT_EQ(program.Status(), 0);
    EXPECT_EQ(m_service->Web().Sessions().Count(), 0u) << "logged out";
    EXPECT_EQ(RegGetString(kFacetrackingDisableValue), "false");
}

TEST_F(ProgramTest, ASecondInstanceEndsWithoutAWindowAndACancelledLoginEndsTheProgram) {
    Program first;
    ASSERT_TRUE(first.Started());
    HWND login = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (login = VisibleWindowOf(first.Pid(), L"Zarvio login")) != nullptr; }))
        << Describe(first.Pid());

    Program second;
    ASSERT_TRUE(second.Started());
    bool showedWindow = false;
    ASSERT_TRUE(WaitFor([&] {
        if (VisibleWindowOf(second.Pid(), nullptr) != nullptr) showedWindow = true;
        return second.Ended();
    }));
    EXPECT_EQ(second.Status(), 0);
    EXPECT_FALSE(showedWindow);
    EXPECT_FALSE(first.Ended());
    EXPECT_TRUE(IsWindow(login));

    // Exit on the login dialog ends the program, through its shut-down.
    ASSERT_TRUE(PostMessageW(login, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0));
    ASSERT_TRUE(WaitFor([&] { return first.Ended(); }));
    EXPECT_EQ(first.Status(), 0);
    EXPECT_EQ(m_service->Web().Sessions().Count(), 0u);

    // The instance is free again: the next start reaches its login.
    Program third;
    ASSERT_TRUE(third.Started());
    HWND again = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (again = VisibleWindowOf(third.Pid(), L"Zarvio login")) != nullptr; }));
    ASSERT_TRUE(PostMessageW(again, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0));
    ASSERT_TRUE(WaitFor([&] { return third.Ended(); }));
    EXPECT_EQ(third.Status(), 0);
}

TEST(ProgramFirstRun, ImportsTheIniBesideTheProgramScramblingTheUserOnce) {
    // A first run has no settings, so the service must be at the default address.
    testing_support::TempDir dir;
    service::ServiceOptions options;
    options.port = 18087;
    options.dataFolder = dir.Path() / "service";
    options.config = service::testing::QuickConfig();
    service::WebService web(options);
    if (const std::string taken = app_testing::StartWhenPortFree(web); !taken.empty())
        GTEST_SKIP() << "the default port is taken: " << taken;
    ASSERT_EQ(web.BaseUrl(), kDefaultServerAddress);
    // The program installed in a folder of its own, with its ini file.
    const auto installed = dir.Path() / "bin" / "dezodu";
    std::filesystem::create_directories(installed.parent_path());
    std::filesystem::copy_file(DEZODU_PROGRAM, installed);
    std::ofstream(installed.parent_path() / "doviv.ini") << "[properties]\nuser=anna\ncamera=1\n";
    ASSERT_FALSE(RegAppKeyExists());

    Program program({}, installed.string());
    ASSERT_TRUE(program.Started());
    HWND login = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (login = VisibleWindowOf(program.Pid(), L"Zarvio login")) != nullptr; }))
        << Describe(program.Pid());
    EXPECT_EQ(RegGetString(kUserValue), ScrambleString("anna")) << "scrambled once";
    EXPECT_EQ(RegGetString(kCameraValue), "1");
    EXPECT_EQ(RegGetString(kPasswordValue), "");
    EXPECT_EQ(RegGetString(kAutologValue), "");
    EXPECT_EQ(RegGetString(kFacetrackingDisableValue), "false");
    EXPECT_EQ(RegGetString(kVersionValue), "2.87");
    ASSERT_TRUE(PostMessageW(login, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0));
    ASSERT_TRUE(WaitFor([&] { return program.Ended(); }));
    EXPECT_EQ(program.Status(), 0);
    web.Stop();
}

TEST(ProgramUsage, HelpPrintsTheUsageAndEndsAtOnceWhateverElseIsOnTheLine) {
    const std::vector<std::vector<std::string>> lines = {{"--help"}, {"-h"}, {"autostart", "--help"}};
    for (const auto& arguments : lines) {
        SCOPED_TRACE(arguments.back() + " after " + std::to_string(arguments.size() - 1) + " other arguments");
        // Without the option the program would first wait the autostart delay, then ask for a login.
        const auto run = testing_support::ProgramRun::Of(DEZODU_PROGRAM, arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.rfind("Usage: dezodu [autostart]\n", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("--help"), std::string::npos);
        EXPECT_EQ(run.err, "");
    }
}
