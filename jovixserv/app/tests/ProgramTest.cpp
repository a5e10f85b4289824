// The real dezodu program, headless, against the local web service on an ephemeral port:
// it logs in to an account the test registered, runs until Quit and shuts down cleanly;
// a second instance ends by itself without showing a window; a cancelled login ends the
// program, which leaves the instance free for the next start; a failed first catalogue
// request leaves tool lists that work.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "jovixserv/app/AppResources.h"
#include "jovixserv/app/AppSettings.h"
#include "jovixserv/app/tests/StartWhenPortFree.h"
#include "jovixserv/client/ClientSettings.h"
#include "jovixserv/common/ProtectedSetting.h"
#include "jovixserv/common/Scrambler.h"
#include "jovixserv/common/DidiFolder.h"
#include "jovixserv/common/Settings.h"
#include "service/tests/SoapCaller.h"
#include "testing/ProgramRun.h"
#include "testing/Tool.h"
#include "testing/TempDir.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/kernel/Places.h"
#include "platform/kernel/Text.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/User.h"
#include "platform/user/tests/Xvfb.h"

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
    // `environment`: variables ("NAME=value") added to the test's own; `errors`: a file for
    // the program's standard error (none: the test's).
    explicit Program(std::vector<std::string> arguments = {}, std::string path = DEZODU_PROGRAM,
                     std::vector<std::string> environment = {}, const std::string& errors = "") {
        std::vector<char*> argv;
        argv.push_back(path.data());
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> env;
        for (std::string& e : environment) env.push_back(e.data());
        for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
        env.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!errors.empty())
            posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        m_started = posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), env.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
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
        m_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return true;
    }
    int Status() const { return m_status; }
    // The signal that ended it, or 0.
    int Signal() const { return m_signal; }

private:
    pid_t m_pid = 0;
    bool m_started = false;
    bool m_ended = false;
    int m_status = -1;
    int m_signal = 0;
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

std::string ReadFile(const std::filesystem::path& path);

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
    text += ReadFile(platform::XdgStateHome() / "dezodu" / "dezodu.log");
    return text;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// What is in the runtime folder once this test process has let go of its own share of it
// (its folder, its socket, the objects it held): what the program left behind.
std::vector<std::string> LeftInRuntimeFolder() {
    platform::LeaveRuntimeDir();
    std::vector<std::string> names;
    const auto folder = platform::RuntimeDir();
    if (folder.empty()) return names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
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

    // Logs in through the login window of a started program and waits for its main window.
    void LogIn(Program& program) {
        HWND login = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (login = VisibleWindowOf(program.Pid(), L"Zarvio login")) != nullptr; }))
            << Describe(program.Pid());
        ASSERT_TRUE(PostMessageW(login, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0));
        ASSERT_TRUE(WaitFor([&] { return VisibleWindowOf(program.Pid(), L"Dezodu") != nullptr; }))
            << Describe(program.Pid());
        ASSERT_EQ(m_service->Web().Sessions().Count(), 1u) << "logged in";
    }

    testing_support::TempDir m_dir;
    std::unique_ptr<service::testing::RunningService> m_service;
};

class ProgramSignalTest : public ProgramTest, public ::testing::WithParamInterface<int> {};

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

    const auto errors = m_dir.Path() / "second.txt";
    Program second({}, DEZODU_PROGRAM, {}, errors.string());
    ASSERT_TRUE(second.Started());
    bool showedWindow = false;
    ASSERT_TRUE(WaitFor([&] {
        if (VisibleWindowOf(second.Pid(), nullptr) != nullptr) showedWindow = true;
        return second.Ended();
    }));
    EXPECT_EQ(second.Status(), 0);
    EXPECT_FALSE(showedWindow);
    EXPECT_EQ(ReadFile(errors), "dezodu: Dezodu is already running for this user\n");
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

// The catalogue request fails once: the program shows the error, its tool lists show Back and
// "Get New Tools!" (not the connecting entry for good), and a click on "Get New Tools!" opens
// the account page and brings the catalogue.
TEST_F(ProgramTest, AFailedFirstCatalogueLeavesUsableToolListsAndGetNewToolsBringsIt) {
    namespace fs = std::filesystem;
    // The service offers one accessory, installed already (nothing to download).
    m_service.reset();
    service::ServiceConfig config = service::testing::QuickConfig();
    config.catalogueFolder = m_dir.Path() / "catalogue";
    fs::create_directories(config.catalogueFolder);
    std::ofstream(config.catalogueFolder / "index.xml")
        << R"(<accessories><accessory id="1" sysname="Hat_top_01" name="Top hat" description="d" score="3" )"
           R"(type="0" is_basic="false" cml_hash="" votes="1" interactivity_level="0"/></accessories>)";
    std::ofstream(config.catalogueFolder / "Hat_top_01.zip") << "PK";
    m_service = std::make_unique<service::testing::RunningService>(m_dir.Path() / "service2", config);
    m_service->SignUpAndLogin("tester", "pw123");
    ASSERT_TRUE(RegSetString(kServerAddressValue, m_service->Url().c_str()));
    ASSERT_TRUE(RegSetString(kWebsiteValue, m_service->Url().c_str()));
    char didi[MAX_PATH] = {};
    ASSERT_EQ(GetDidiFolder(didi), S_OK);
    fs::create_directories(fs::path(didi) / "Hat_top_01");
    std::ofstream(fs::path(didi) / "Hat_top_01" / "accessory.txt") << "# Hat_top_01\n";
    m_service->Web().Script().Fault("FetchAccessoryNamesAndDescriptions", "Server", "the catalogue is down", 1);

    // The browser: an xdg-open of our own, first in the program's PATH, notes the pages.
    const fs::path bin = m_dir.Path() / "bin";
    const fs::path opened = m_dir.Path() / "opened.txt";
    fs::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1\" >>'" << opened.string() << "'\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin";
    ASSERT_EQ(setenv("PATH", (bin.string() + ":" + path).c_str(), 1), 0);
    Program program;
    ASSERT_EQ(setenv("PATH", path.c_str(), 1), 0);
    ASSERT_TRUE(program.Started());
    HWND login = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (login = VisibleWindowOf(program.Pid(), L"Zarvio login")) != nullptr; }))
        << Describe(program.Pid());
    ASSERT_TRUE(PostMessageW(login, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0));

    HWND error = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (error = VisibleWindowOf(program.Pid(), L"ERROR")) != nullptr; }))
        << Describe(program.Pid());
    HWND main = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (main = VisibleWindowOf(program.Pid(), L"Dezodu")) != nullptr; }));
    const HWND menu = GetDlgItem(main, 1021);
    const HWND accessories = GetDlgItem(main, 1022);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(accessories, nullptr);
    // Back and "Get New Tools!", in place of the connecting entry.
    ASSERT_TRUE(WaitFor([&] { return SendMessageW(accessories, LVM_GETITEMCOUNT, 0, 0) == 2; }))
        << SendMessageW(accessories, LVM_GETITEMCOUNT, 0, 0);
    ASSERT_TRUE(PostMessageW(error, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0));

    // The accessories' category (third icon of the menu, whose icons stand 56 pixels apart from
    // (70, 10)), then "Get New Tools!", the second icon of the list.
    const auto click = [](HWND window, int x, int y) {
        PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    };
    click(menu, 70 + 2 * 56 + 28, 10 + 28);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(accessories) != FALSE; }));
    click(accessories, 56 + 28, 28);
    // Back, the installed hat and "Get New Tools!".
    ASSERT_TRUE(WaitFor([&] { return SendMessageW(accessories, LVM_GETITEMCOUNT, 0, 0) == 3; }))
        << SendMessageW(accessories, LVM_GETITEMCOUNT, 0, 0) << Describe(program.Pid());
    ASSERT_TRUE(WaitFor([&] { return fs::exists(opened) && fs::file_size(opened) > 0; }));
    std::ifstream pages(opened);
    std::string page;
    std::getline(pages, page);
    ASSERT_EQ(page.rfind(m_service->Url() + "/gui.aspx?login=tester&hash=", 0), 0u) << page;
    const auto answer = httplib::Client(m_service->Url()).Get(page.substr(m_service->Url().size()));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << "the account page opened by the program";

    ASSERT_TRUE(PostMessageW(main, WM_COMMAND, MAKEWPARAM(ID_TRAY_QUIT, BN_CLICKED), 0));
    ASSERT_TRUE(WaitFor([&] { return program.Ended(); }));
    EXPECT_EQ(program.Status(), 0);
}

TEST(ProgramUsage, HelpPrintsTheUsageAndEndsAtOnceWhateverElseIsOnTheLine) {
    const std::vector<std::vector<std::string>> lines = {{"--help"}, {"-h"}, {"autostart", "--help"}};
    const auto log = platform::XdgStateHome() / "dezodu" / "dezodu.log";
    for (const auto& arguments : lines) {
        SCOPED_TRACE(arguments.back() + " after " + std::to_string(arguments.size() - 1) + " other arguments");
        // Without the option the program would first wait the autostart delay, then ask for a login.
        const auto run = testing_support::ProgramRun::Of(DEZODU_PROGRAM, arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.rfind("Usage: dezodu [autostart]\n", 0), 0u) << run.out;
        EXPECT_NE(run.out.find("--help"), std::string::npos);
        // Every status the program ends with, the one without a display too.
        EXPECT_NE(run.out.find("2 without a display"), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
        // The web-service client's worker, started with the program, ends in order before the
        // program does, not in the middle of its start at exit.
        EXPECT_EQ(ReadFile(log), "");
    }
}

TEST_P(ProgramSignalTest, EndsThroughItsQuitLoggingOutAndLeavesNothingInTheRuntimeFolder) {
    const int signal = GetParam();
    Program program;
    ASSERT_TRUE(program.Started());
    ASSERT_NO_FATAL_FAILURE(LogIn(program));

    ASSERT_EQ(kill(program.Pid(), signal), 0);
    ASSERT_TRUE(WaitFor([&] { return program.Ended(); })) << Describe(program.Pid());
    EXPECT_EQ(program.Signal(), 0) << "ended by the signal itself";
    EXPECT_EQ(program.Status(), 0);
    EXPECT_EQ(m_service->Web().Sessions().Count(), 0u) << "logged out";
    const std::string log = ReadFile(platform::XdgStateHome() / "dezodu" / "dezodu.log");
    EXPECT_NE(log.find(std::string("Quit requested: SIG") + sigabbrev_np(signal)), std::string::npos) << log;
    EXPECT_EQ(LeftInRuntimeFolder(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& param) { return std::string(sigabbrev_np(param.param)); });

TEST_F(ProgramTest, ASignalDuringTheLoginEndsTheProgramWithoutLoggingIn) {
    Program program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(WaitFor([&] { return VisibleWindowOf(program.Pid(), L"Zarvio login") != nullptr; }))
        << Describe(program.Pid());
    ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
    ASSERT_TRUE(WaitFor([&] { return program.Ended(); })) << Describe(program.Pid());
    EXPECT_EQ(program.Signal(), 0);
    EXPECT_EQ(program.Status(), 0);
    EXPECT_EQ(m_service->Web().Sessions().Count(), 0u);
    EXPECT_EQ(LeftInRuntimeFolder(), std::vector<std::string>{});
}

// A web service that describes itself (the real service's description, pointing at this
// one) and then never answers a call: a hung server. Each call waits until the test ends.
class HungService {
public:
    explicit HungService(const std::string& realUrl) {
        m_url = "http://127.0.0.1:" + std::to_string(m_server.bind_to_any_port("127.0.0.1"));
        m_server.Get(".*", [this, realUrl](const httplib::Request& request, httplib::Response& response) {
            auto answer = httplib::Client(realUrl).Get(request.target);
            if (!answer) {
                response.status = 502;
                return;
            }
            std::string text = answer->body;
            for (std::size_t at = text.find(realUrl); at != std::string::npos; at = text.find(realUrl, at))
                text.replace(at, realUrl.size(), m_url);
            response.status = answer->status;
            response.set_content(text, answer->get_header_value("Content-Type"));
        });
        m_server.Post(".*", [this](const httplib::Request&, httplib::Response& response) {
            m_called = true;
            while (!m_ending) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            response.status = 503;
        });
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~HungService() {
        m_ending = true;
        m_server.stop();
        m_thread.join();
    }
    const std::string& Url() const { return m_url; }
    // Whether a call has come (and waits).
    bool Called() const { return m_called; }

private:
    httplib::Server m_server;
    std::string m_url;
    std::atomic<bool> m_called{false};
    std::atomic<bool> m_ending{false};
    std::thread m_thread;
};

// A signal while the program waits for a web service that never answers (a hung server) ends
// it through its Quit without waiting for that call: the call is given up, and no message
// about a failed call comes for a start the user has ended. Web calls may take an hour here,
// so nothing but the signal could end the program within the wait.
TEST_F(ProgramTest, ASignalWhileTheServiceNeverAnswersEndsTheProgramWithoutWaitingForTheCall) {
    HungService hung(m_service->Url());
    ASSERT_TRUE(RegSetString(kServerAddressValue, hung.Url().c_str()));
    ASSERT_TRUE(RegSetString(kSoapTimeoutValue, "3600"));

    Program program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(WaitFor([&] { return hung.Called(); })) << Describe(program.Pid());
    ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
    ASSERT_TRUE(WaitFor([&] { return program.Ended(); })) << Describe(program.Pid());
    EXPECT_EQ(program.Signal(), 0);
    EXPECT_EQ(program.Status(), 0);
    const std::string log = ReadFile(platform::XdgStateHome() / "dezodu" / "dezodu.log");
    EXPECT_NE(log.find("Quit requested: SIGTERM"), std::string::npos) << log;
    EXPECT_EQ(log.find("Message box"), std::string::npos) << log;
    EXPECT_EQ(LeftInRuntimeFolder(), std::vector<std::string>{});
}

TEST_F(ProgramTest, ALostDisplayEndsTheProgramInOrderWithAMessageAndStatus1) {
    if (!testing_support::HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
    std::optional<testing_support::Xvfb> server;
    server.emplace();
    ASSERT_FALSE(server->Name().empty());
    const auto errors = m_dir.Path() / "stderr.txt";
    Program program({}, DEZODU_PROGRAM, {"DISPLAY=" + server->Name(), "DEZODU_DISPLAY=x11"}, errors.string());
    ASSERT_TRUE(program.Started());
    // The login dialog opens in the middle of the screen (320 x 240), not at its top-left corner.
    ASSERT_TRUE(WaitFor([&] { return VisibleWindowOf(program.Pid(), L"Zarvio login") != nullptr; }))
        << Describe(program.Pid());
    int x = -1, y = -1, width = 0, height = 0;
    ASSERT_TRUE(WaitFor([&] {
        // What another X client sees of it.
        const auto info = testing_support::RunTool({"xwininfo", "-display", server->Name(), "-name", "Zarvio login"});
        std::istringstream lines(info.out);
        for (std::string line; std::getline(lines, line);) {
            const auto number = [&line] { return std::atoi(line.substr(line.find(':') + 1).c_str()); };
            if (line.find("Absolute upper-left X:") != std::string::npos) x = number();
            if (line.find("Absolute upper-left Y:") != std::string::npos) y = number();
            if (line.find("Width:") != std::string::npos) width = number();
            if (line.find("Height:") != std::string::npos) height = number();
        }
        return info.status == 0 && width > 0;
    }));
    EXPECT_NEAR(x + width / 2, 160, 2) << x << "," << y << " " << width << "x" << height;
    EXPECT_NEAR(y + height / 2, 120, 2) << x << "," << y << " " << width << "x" << height;
    ASSERT_NO_FATAL_FAILURE(LogIn(program));

    server.reset();  // the X server ends, as with the desktop session
    ASSERT_TRUE(WaitFor([&] { return program.Ended(); })) << Describe(program.Pid());
    EXPECT_EQ(program.Signal(), 0) << "crashed";
    EXPECT_EQ(program.Status(), 1);
    EXPECT_NE(ReadFile(errors).find("dezodu: the connection to the X display \""), std::string::npos)
        << ReadFile(errors);
    EXPECT_EQ(m_service->Web().Sessions().Count(), 0u) << "logged out";
    EXPECT_EQ(LeftInRuntimeFolder(), std::vector<std::string>{});
}

TEST_F(ProgramTest, AStartAfterACrashCleansWhatTheDeadInstanceLeftAndSaysSo) {
    {
        Program crashed;
        ASSERT_TRUE(crashed.Started());
        ASSERT_NO_FATAL_FAILURE(LogIn(crashed));
        ASSERT_EQ(kill(crashed.Pid(), SIGKILL), 0);
        ASSERT_TRUE(WaitFor([&] { return crashed.Ended(); }));
    }
    Program next;
    ASSERT_TRUE(next.Started());
    HWND login = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (login = VisibleWindowOf(next.Pid(), L"Zarvio login")) != nullptr; }))
        << Describe(next.Pid());
    const std::string log = ReadFile(platform::XdgStateHome() / "dezodu" / "dezodu.log");
    EXPECT_NE(log.find("left in the runtime folder"), std::string::npos) << log;
    ASSERT_TRUE(PostMessageW(login, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0));
    ASSERT_TRUE(WaitFor([&] { return next.Ended(); }));
    EXPECT_EQ(next.Status(), 0);
    EXPECT_EQ(LeftInRuntimeFolder(), std::vector<std::string>{});
}

TEST_F(ProgramTest, AStartWhileTheFirstInstanceEndsWaitsForItAndStarts) {
    Program first;
    ASSERT_TRUE(first.Started());
    ASSERT_NO_FATAL_FAILURE(LogIn(first));
    ASSERT_EQ(kill(first.Pid(), SIGTERM), 0);
    Program second;
    ASSERT_TRUE(second.Started());
    HWND login = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (login = VisibleWindowOf(second.Pid(), L"Zarvio login")) != nullptr; }))
        << Describe(second.Pid());
    ASSERT_TRUE(WaitFor([&] { return first.Ended(); }));
    EXPECT_EQ(first.Status(), 0);
    ASSERT_TRUE(PostMessageW(login, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0));
    ASSERT_TRUE(WaitFor([&] { return second.Ended(); }));
    EXPECT_EQ(second.Status(), 0);
}
