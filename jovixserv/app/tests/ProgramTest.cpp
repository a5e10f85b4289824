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
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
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
#include "jovixserv/common/DidiFolder.h"
#include "jovixserv/common/Settings.h"
#include "service/tests/SoapCaller.h"
#include "testing/TempDir.h"
#include "platform/kernel/Places.h"
#include "platform/kernel/Text.h"
#include "platform/user/CommCtrl.h"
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
