// The editor server as users meet it, in real processes: the program registers itself, a
// client program (EditorTestClient, standing in for the music library dialog) creates
// ProxyEditor through CoCreateInstance, which starts "didieditor -Embedding", and calls
// it; this test reads the server's windows (headless display) and sends them what a user
// would. Every wait is for a state (a line from the client, a window, the end of a
// process), bounded so that a broken build fails instead of hanging.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "didi2mp3/dexoeditor/DidiEditor.h"
#include "didi2mp3/dexoeditor/MainFrame.h"
#include "platform/audio/tests/AudioFixture.h"
#include "platform/com/Activation.h"
#include "platform/com/ClassRegistration.h"
#include "platform/com/GuidText.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/kernel/Places.h"
#include "platform/kernel/Text.h"
#include "platform/registry/Registry.h"
#include "platform/user/User.h"
#include "platform/user/tests/Xvfb.h"
#include "testing/ProgramRun.h"
#include "testing/TempDir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;
constexpr auto kPatience = 60s;  // bound of every wait for a state

// A process started with an argument vector; optionally with its standard input and output
// on pipes to this test.
class Process {
public:
    Process(const std::string& path, const std::vector<std::string>& arguments, bool piped) {
        int toChild[2] = {-1, -1};
        int fromChild[2] = {-1, -1};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (piped) {
            EXPECT_EQ(pipe2(toChild, O_CLOEXEC), 0);
            EXPECT_EQ(pipe2(fromChild, O_CLOEXEC), 0);
            posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
            posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        if (piped) {
            close(toChild[0]);
            close(fromChild[1]);
            m_in = toChild[1];
            m_out = fromChild[0];
        }
    }
    ~Process() {
        if (m_in >= 0) close(m_in);
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) close(m_out);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return m_pid; }
    void Kill() { kill(m_pid, SIGKILL); }
    // The exit status once the process has ended (bounded wait); -1 when it did not exit.
    int Join() {
        const auto until = Clock::now() + kPatience;
        int status = 0;
        while (Clock::now() < until) {
            const pid_t got = waitpid(m_pid, &status, WNOHANG);
            if (got == m_pid) {
                m_reaped = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    void Send(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(write(m_in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // The next line, waiting for it; nothing when the process ended or took too long.
    std::optional<std::string> Line(std::chrono::milliseconds patience = kPatience) {
        const auto until = Clock::now() + patience;
        for (;;) {
            if (const auto end = m_buffer.find('\n'); end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() < 0) return std::nullopt;
            pollfd ready{m_out, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
                if (patience.count() == 0) return std::nullopt;
                continue;
            }
            char chunk[4096];
            const ssize_t got = read(m_out, chunk, sizeof chunk);
            if (got <= 0) return std::nullopt;
            m_buffer.append(chunk, static_cast<size_t>(got));
        }
    }
    // Lines up to and including the first that starts with `prefix`.
    std::vector<std::string> Until(const std::string& prefix) {
        std::vector<std::string> lines;
        while (auto line = Line()) {
            lines.push_back(*line);
            if (line->rfind(prefix, 0) == 0) return lines;
        }
        ADD_FAILURE() << "no line starting with \"" << prefix << "\"";
        return lines;
    }
    // The answer to `command` (its first word), with the lines before it.
    std::vector<std::string> Ask(const std::string& command) {
        Send(command);
        return Until(command.substr(0, command.find('\t')) + " ");
    }

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
};

// A process that is not our child: its end through a pidfd.
class Watched {
public:
    explicit Watched(pid_t pid) : m_pid(pid), m_fd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}
    ~Watched() {
        if (m_fd >= 0) close(m_fd);
    }
    bool Valid() const { return m_fd >= 0; }
    bool Ended(std::chrono::milliseconds patience = kPatience) const {
        pollfd ready{m_fd, POLLIN, 0};
        return poll(&ready, 1, static_cast<int>(patience.count())) == 1;
    }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid;
    int m_fd;
};

// The children of `pid` (the server a client's activation started).
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "children");
        for (pid_t child; in >> child;) children.push_back(child);
    }
    return children;
}

pid_t AwaitServerOf(const Process& client) {
    const auto until = Clock::now() + kPatience;
    while (Clock::now() < until) {
        if (auto children = ChildrenOf(client.Pid()); !children.empty()) return children.front();
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

// Until a server started here has published its class object for clients (the activation
// layer's entry "classes/{CLSID}" in the user's runtime folder), so that a client uses it.
bool AwaitPublished() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr) return false;
    const std::filesystem::path entry = std::filesystem::path(runtime) / "dezodu" / "classes" /
                                        platform::WideToUtf8(platform::GuidString(CLSID_ProxyEditor));
    const auto until = Clock::now() + kPatience;
    while (Clock::now() < until) {
        if (std::filesystem::exists(entry)) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

std::wstring WindowText(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

// The top-level windows of `pid` titled `title`.
std::vector<HWND> WindowsOf(pid_t pid, const std::wstring& title) {
    struct Search {
        DWORD pid;
        std::wstring title;
        std::vector<HWND> found;
    } search{static_cast<DWORD>(pid), title, {}};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s->pid && WindowText(window) == s->title) s->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<HWND> AwaitWindows(pid_t pid, const std::wstring& title, std::size_t count) {
    const auto until = Clock::now() + kPatience;
    std::vector<HWND> found;
    while (Clock::now() < until) {
        found = WindowsOf(pid, title);
        if (found.size() == count) break;
        std::this_thread::sleep_for(10ms);
    }
    return found;
}

bool Failed(const std::string& answer) {
    // "<command> 0x8......."
    return answer.find(" 0x8") != std::string::npos;
}

constexpr char kOk[] = "0x00000000";
constexpr char kGuid[] = "{C0FFEE00-1234-4321-ABCD-00000000E28A}";

class EditorServer : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("DEZODU_AUDIO_OUTPUT", "null", 1);
        const auto run = testing_support::ProgramRun::Of(DIDIEDITOR_PATH, {"/RegServer"});
        ASSERT_EQ(run.status, 0) << run.err;
    }

    std::string Track(const char* name, double seconds = 1.0) {
        namespace ts = testing_support;
        ts::Pcm pcm = ts::Silence(0.2);
        ts::Append(pcm, ts::Tone(seconds, 330, 0.5));
        const auto path = dir.Path() / name;
        ts::WriteAudioFile(path, pcm);
        return path.string();
    }

    static std::string Edit(const std::string& path, const std::string& xml = "") {
        return "edit\t" + path + "\t" + kGuid + "\t" + xml;
    }

    // Saves through the window until the client reports a document: the track has loaded.
    static bool AwaitSaved(HWND window, Process& client) {
        const auto until = Clock::now() + kPatience;
        while (Clock::now() < until) {
            // The server's event has reached the client before this returns.
            SendMessageW(window, WM_COMMAND, ID_FILE_SAVE, 0);
            while (auto line = client.Line(0ms))
                if (line->rfind("event saved\t", 0) == 0) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    testing_support::TempDir dir;
};

TEST_F(EditorServer, AClientEditsATrackGetsTheDocumentBeforeEndEditReturnsAndTheServerEndsWithTheWindow) {
    const std::string track = Track("first track.ogg");
    Process client(EDITOR_TEST_CLIENT_PATH, {}, true);
    EXPECT_EQ(client.Ask("create").back(), std::string("create ") + kOk);
    EXPECT_EQ(client.Ask("advise").back(), std::string("advise ") + kOk);
    const auto edit = client.Ask(Edit(track));
    EXPECT_EQ(edit, (std::vector<std::string>{"event started\t" + track, std::string("edit ") + kOk}));

    const pid_t serverPid = AwaitServerOf(client);
    ASSERT_NE(serverPid, 0);
    Watched server(serverPid);
    ASSERT_TRUE(server.Valid());
    const auto windows = AwaitWindows(serverPid, L"DidiEditor", 1);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_TRUE(IsWindowVisible(windows[0]));
    ASSERT_TRUE(AwaitSaved(windows[0], client));

    // The document arrives while EndEdit runs.
    const auto end = client.Ask("endedit");
    ASSERT_EQ(end.size(), 2u);
    EXPECT_EQ(end[0].rfind("event finished\t0\t" + track + "\t", 0), 0u) << end[0];
    EXPECT_NE(end[0].find("DidiResource"), std::string::npos);
    EXPECT_NE(end[0].find(std::string(kGuid).substr(1, 36)), std::string::npos);
    EXPECT_EQ(end[1], std::string("endedit ") + kOk);

    // The last window took the server with it, though the client holds its object: the
    // next call fails instead of waiting.
    ASSERT_TRUE(server.Ended());
    EXPECT_TRUE(Failed(client.Ask(Edit(track)).back()));

    // A new object comes from a new, live server.
    EXPECT_EQ(client.Ask("create").back(), std::string("create ") + kOk);
    EXPECT_EQ(client.Ask(Edit(track)).back(), std::string("edit ") + kOk);
    const pid_t second = AwaitServerOf(client);
    EXPECT_NE(second, serverPid);
    EXPECT_EQ(AwaitWindows(second, L"DidiEditor", 1).size(), 1u);
    EXPECT_EQ(client.Ask("endedit").back(), std::string("endedit ") + kOk);
    client.Send("quit");
    EXPECT_EQ(client.Join(), 0);
}

TEST_F(EditorServer, TwoEditsOpenTwoWindowsEndEditClosesTheSecondAndTheFirstKeepsTheServer) {
    const std::string first = Track("a.ogg");
    const std::string second = Track("b.ogg");
    Process client(EDITOR_TEST_CLIENT_PATH, {}, true);
    ASSERT_EQ(client.Ask("create").back(), std::string("create ") + kOk);
    ASSERT_EQ(client.Ask("advise").back(), std::string("advise ") + kOk);
    ASSERT_EQ(client.Ask(Edit(first)).back(), std::string("edit ") + kOk);
    ASSERT_EQ(client.Ask(Edit(second)).back(), std::string("edit ") + kOk);
    const pid_t serverPid = AwaitServerOf(client);
    Watched server(serverPid);
    ASSERT_EQ(AwaitWindows(serverPid, L"DidiEditor", 2).size(), 2u);

    const auto end = client.Ask("endedit");
    ASSERT_EQ(end.size(), 2u);
    EXPECT_EQ(end[0].rfind("event finished\t", 0), 0u);
    EXPECT_NE(end[0].find("\t" + second + "\t"), std::string::npos) << end[0];
    const auto left = WindowsOf(serverPid, L"DidiEditor");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_FALSE(server.Ended(0ms));

    // The user closes the first: its document reaches the waiting client, and the server ends.
    PostMessageW(left[0], WM_CLOSE, 0, 0);
    const auto finished = client.Until("event finished\t");
    EXPECT_NE(finished.back().find("\t" + first + "\t"), std::string::npos) << finished.back();
    EXPECT_TRUE(server.Ended());
}

TEST_F(EditorServer, ATrackThatCannotBeOpenedGivesAnEmptyWindowAndFinishesWithAnErrorAndNoDocument) {
    Process client(EDITOR_TEST_CLIENT_PATH, {}, true);
    ASSERT_EQ(client.Ask("create").back(), std::string("create ") + kOk);
    ASSERT_EQ(client.Ask("advise").back(), std::string("advise ") + kOk);
    const std::string missing = (dir.Path() / "gone.mp3").string();
    EXPECT_EQ(client.Ask(Edit(missing, "<DidiResource/>")),
              (std::vector<std::string>{"event started\t(null)", std::string("edit ") + kOk}));
    EXPECT_EQ(client.Ask("endedit"), (std::vector<std::string>{"event finished\t1\t(null)\t(null)",
                                                               std::string("endedit ") + kOk}));
}

TEST_F(EditorServer, AServerLeftWithoutObjectsOrWindowsEndsByItsMonitorWithCode0) {
    Process server(DIDIEDITOR_PATH, {"-Embedding"}, false);
    ASSERT_TRUE(AwaitPublished());
    Process client(EDITOR_TEST_CLIENT_PATH, {}, true);
    ASSERT_EQ(client.Ask("create").back(), std::string("create ") + kOk);
    EXPECT_TRUE(ChildrenOf(client.Pid()).empty());  // the running server was used
    EXPECT_EQ(client.Ask("release").back(), "release done");
    EXPECT_EQ(server.Join(), 0);
}

TEST_F(EditorServer, ClosingTheLastWindowAfterTheClientLetGoEndsTheServerWithCode1) {
    Process server(DIDIEDITOR_PATH, {"/Automation"}, false);
    ASSERT_TRUE(AwaitPublished());
    Process client(EDITOR_TEST_CLIENT_PATH, {}, true);
    ASSERT_EQ(client.Ask("create").back(), std::string("create ") + kOk);
    ASSERT_EQ(client.Ask(Edit((dir.Path() / "none.mp3").string())).back(), std::string("edit ") + kOk);
    EXPECT_EQ(client.Ask("release").back(), "release done");
    const auto windows = AwaitWindows(server.Pid(), L"DidiEditor", 1);
    ASSERT_EQ(windows.size(), 1u);  // the window outlives the client's object
    PostMessageW(windows[0], WM_CLOSE, 0, 0);
    EXPECT_EQ(server.Join(), 1);
}

TEST_F(EditorServer, EndEditWhileTheClientHoldsItsObjectEndsTheServerWithCode1) {
    Process server(DIDIEDITOR_PATH, {"-Embedding"}, false);
    ASSERT_TRUE(AwaitPublished());
    Process client(EDITOR_TEST_CLIENT_PATH, {}, true);
    ASSERT_EQ(client.Ask("create").back(), std::string("create ") + kOk);
    ASSERT_EQ(client.Ask(Edit((dir.Path() / "none.mp3").string())).back(), std::string("edit ") + kOk);
    ASSERT_EQ(client.Ask("endedit").back(), std::string("endedit ") + kOk);
    // The object the client still holds is let go as the server ends.
    EXPECT_EQ(server.Join(), 1);
    EXPECT_TRUE(Failed(client.Ask("endedit").back()));
}

TEST_F(EditorServer, AClientThatIsKilledGivesBackItsObjectAndTheServerEnds) {
    Process client(EDITOR_TEST_CLIENT_PATH, {}, true);
    ASSERT_EQ(client.Ask("create").back(), std::string("create ") + kOk);
    const pid_t serverPid = AwaitServerOf(client);
    ASSERT_NE(serverPid, 0);
    Watched server(serverPid);
    ASSERT_TRUE(server.Valid());
    client.Kill();
    EXPECT_TRUE(server.Ended());
}

TEST_F(EditorServer, AKilledServerMakesTheClientsNextCallFailInsteadOfWaiting) {
    Process client(EDITOR_TEST_CLIENT_PATH, {}, true);
    ASSERT_EQ(client.Ask("create").back(), std::string("create ") + kOk);
    const pid_t serverPid = AwaitServerOf(client);
    ASSERT_NE(serverPid, 0);
    Watched server(serverPid);
    kill(serverPid, SIGKILL);
    ASSERT_TRUE(server.Ended());
    EXPECT_TRUE(Failed(client.Ask("endedit").back()));
}

TEST_F(EditorServer, EndEditWhileTheAboutBoxRunsClosesTheWindowWhenTheBoxEnds) {
    Process client(EDITOR_TEST_CLIENT_PATH, {}, true);
    ASSERT_EQ(client.Ask("create").back(), std::string("create ") + kOk);
    ASSERT_EQ(client.Ask("advise").back(), std::string("advise ") + kOk);
    ASSERT_EQ(client.Ask(Edit((dir.Path() / "none.mp3").string())).back(), std::string("edit ") + kOk);
    const pid_t serverPid = AwaitServerOf(client);
    Watched server(serverPid);
    const auto frames = AwaitWindows(serverPid, L"DidiEditor", 1);
    ASSERT_EQ(frames.size(), 1u);
    PostMessageW(frames[0], WM_COMMAND, ID_APP_ABOUT, 0);
    const auto about = AwaitWindows(serverPid, L"About", 1);
    ASSERT_EQ(about.size(), 1u);

    // EndEdit returns; the window stays under the box.
    EXPECT_EQ(client.Ask("endedit"), std::vector<std::string>{std::string("endedit ") + kOk});
    EXPECT_EQ(WindowsOf(serverPid, L"DidiEditor").size(), 1u);

    // The user ends the box: the window closes, its document goes out and the server ends.
    PostMessageW(about[0], WM_COMMAND, IDOK, 0);
    EXPECT_EQ(client.Until("event finished\t").back(), "event finished\t1\t(null)\t(null)");
    EXPECT_TRUE(server.Ended());
}

// The requests from outside to end the program (SIGTERM from the session or kill, SIGINT from
// Ctrl+C, SIGHUP from a terminal that went away), each in the three states the editor runs in.
// Each ends it as the user ends it: an open edit closes as by its close box and its document
// reaches the library first, and the program ends with the status that close gives (1: a
// closing window ended the server; a stand-alone editor counts its windows); a server without
// a window stops at once with 0. Nothing stays behind in the runtime folder.
TEST_F(EditorServer, SignalsEndTheEditorAsClosingItsWindowsDoesAndTheDocumentReachesTheLibrary) {
    const std::string track = Track("signalled.ogg");
    const struct {
        int signal;
        const char* name;
    } signals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const auto& s : signals) {
        SCOPED_TRACE(s.name);
        {
            SCOPED_TRACE("a server editing a track for a client");
            Process server(DIDIEDITOR_PATH, {"-Embedding"}, false);
            ASSERT_TRUE(AwaitPublished());
            Process client(EDITOR_TEST_CLIENT_PATH, {}, true);
            ASSERT_EQ(client.Ask("create").back(), std::string("create ") + kOk);
            ASSERT_EQ(client.Ask("advise").back(), std::string("advise ") + kOk);
            ASSERT_EQ(client.Ask(Edit(track)).back(), std::string("edit ") + kOk);
            const auto windows = AwaitWindows(server.Pid(), L"DidiEditor", 1);
            ASSERT_EQ(windows.size(), 1u);
            ASSERT_TRUE(AwaitSaved(windows[0], client));  // the track has loaded

            ASSERT_EQ(kill(server.Pid(), s.signal), 0);
            const auto finished = client.Until("event finished\t").back();
            EXPECT_EQ(finished.rfind("event finished\t0\t" + track + "\t", 0), 0u) << finished;
            EXPECT_NE(finished.find("DidiResource"), std::string::npos) << finished;
            EXPECT_EQ(server.Join(), 1);
            client.Send("quit");
            EXPECT_EQ(client.Join(), 0);
        }
        {
            SCOPED_TRACE("a server without a window");
            Process server(DIDIEDITOR_PATH, {"-Embedding"}, false);
            ASSERT_TRUE(AwaitPublished());
            ASSERT_EQ(kill(server.Pid(), s.signal), 0);
            EXPECT_EQ(server.Join(), 0);
        }
        {
            SCOPED_TRACE("the editor started on its own");
            Process editor(DIDIEDITOR_PATH, {}, false);
            const auto windows = AwaitWindows(editor.Pid(), L"DidiEditor", 1);
            ASSERT_EQ(windows.size(), 1u);
            const auto until = Clock::now() + kPatience;  // once the user sees it
            while (!IsWindowVisible(windows[0]) && Clock::now() < until) std::this_thread::sleep_for(10ms);
            ASSERT_TRUE(IsWindowVisible(windows[0]));
            ASSERT_EQ(kill(editor.Pid(), s.signal), 0);
            EXPECT_EQ(editor.Join(), 1);  // the number of editor windows it had opened
        }
    }
    platform::LeaveRuntimeDir();
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(platform::RuntimeDir()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{});
}

// The registration as the program writes and removes it, in the test's own registry.
TEST(EditorRegistration, RegServerWritesTheKeysAndUnregServerRemovesThem) {
    const std::wstring clsid = platform::GuidString(CLSID_ProxyEditor);
    const std::wstring appId = platform::GuidString(APPID_DidiEditor);
    const std::wstring classKey = L"CLSID\\" + clsid;
    const auto run = testing_support::ProgramRun::Of(DIDIEDITOR_PATH, {"-regserver"});
    ASSERT_EQ(run.status, 0) << run.err;

    const std::wstring program = std::filesystem::canonical(DIDIEDITOR_PATH).wstring();
    struct Expected {
        std::wstring key;
        const wchar_t* name;
        std::wstring value;
    };
    const Expected expected[] = {
        {L"AppID\\" + appId, nullptr, L"DidiEditor"},
        {L"AppID\\DidiEditor.EXE", L"AppID", appId},
        {L"DidiEditor.ProxyEditor.1", nullptr, L"ProxyEditor Class"},
        {L"DidiEditor.ProxyEditor.1\\CLSID", nullptr, clsid},
        {L"DidiEditor.ProxyEditor", nullptr, L"ProxyEditor Class"},
        {L"DidiEditor.ProxyEditor\\CLSID", nullptr, clsid},
        {L"DidiEditor.ProxyEditor\\CurVer", nullptr, L"DidiEditor.ProxyEditor.1"},
        {classKey, nullptr, L"ProxyEditor Class"},
        {classKey, L"AppID", appId},
        {classKey + L"\\ProgID", nullptr, L"DidiEditor.ProxyEditor.1"},
        {classKey + L"\\VersionIndependentProgID", nullptr, L"DidiEditor.ProxyEditor"},
        {classKey + L"\\LocalServer32", nullptr, L"\"" + program + L"\""},
        {classKey + L"\\TypeLib", nullptr, platform::GuidString(LIBID_DidiEditorLib)},
    };
    for (const Expected& e : expected) {
        std::wstring value;
        EXPECT_TRUE(platform::ReadClassesRootString(e.key, e.name, value)) << platform::WideToUtf8(e.key);
        EXPECT_EQ(value, e.value) << platform::WideToUtf8(e.key);
    }
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, (classKey + L"\\Programmable").c_str(), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
    CLSID found{};
    EXPECT_EQ(CLSIDFromProgID(L"DidiEditor.ProxyEditor", &found), S_OK);
    EXPECT_EQ(found, CLSID_ProxyEditor);

    // Registering again replaces the class key as a whole.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, (classKey + L"\\InprocServer32").c_str(), 0, nullptr, 0, KEY_WRITE,
                             nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(testing_support::ProgramRun::Of(DIDIEDITOR_PATH, {"/REGSERVER"}).status, 0);
    EXPECT_NE(RegOpenKeyEx(HKEY_CLASSES_ROOT, (classKey + L"\\InprocServer32").c_str(), 0, KEY_READ, &key),
              ERROR_SUCCESS);

    const auto unregister = testing_support::ProgramRun::Of(DIDIEDITOR_PATH, {"/UnregServer"});
    ASSERT_EQ(unregister.status, 0) << unregister.err;
    for (const std::wstring& gone : {classKey, L"DidiEditor.ProxyEditor.1"s, L"DidiEditor.ProxyEditor"s,
                                     L"AppID\\" + appId, L"AppID\\DidiEditor.EXE"s}) {
        EXPECT_NE(RegOpenKeyEx(HKEY_CLASSES_ROOT, gone.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS)
            << platform::WideToUtf8(gone);
    }
    for (const wchar_t* kept : {L"AppID", L"CLSID"}) {
        EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, kept, 0, KEY_READ, &key), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    EXPECT_EQ(CLSIDFromProgID(L"DidiEditor.ProxyEditor", &found), CO_E_CLASSSTRING);
}

}  // namespace

// The desktop session ends under a running editor: its X server goes away. The editor closes
// its windows and ends in order, with a message and status 1, and leaves nothing behind.
TEST(EditorDisplay, ALostDisplayEndsTheEditorInOrderWithAMessageAndStatus1) {
    if (!testing_support::HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
    std::optional<testing_support::Xvfb> server;
    server.emplace();
    ASSERT_FALSE(server->Name().empty());
    testing_support::TempDir dir;
    const auto errors = dir.Path() / "stderr.txt";
    std::string display = "DISPLAY=" + server->Name(), backend = "DEZODU_DISPLAY=x11";
    std::vector<char*> env{display.data(), backend.data()};
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    env.push_back(nullptr);
    std::string path = DIDIEDITOR_PATH;
    char* argv[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    struct Reap {
        pid_t pid;
        bool done = false;
        ~Reap() {
            if (!done) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } reap{pid};

    // Its window is up (a minute's guard).
    auto visibleWindow = [pid] {
        struct Search {
            pid_t pid;
            bool found;
        } search{pid, false};
        EnumWindows(
            [](HWND hwnd, LPARAM lParam) -> BOOL {
                auto* s = reinterpret_cast<Search*>(lParam);
                DWORD owner = 0;
                GetWindowThreadProcessId(hwnd, &owner);
                if (static_cast<pid_t>(owner) == s->pid && IsWindowVisible(hwnd)) s->found = true;
                return !s->found;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    };
    bool shown = false;
    for (int i = 0; i < 3000 && !shown; ++i) {
        shown = visibleWindow();
        if (!shown) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(shown);

    server.reset();
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 3000 && !ended; ++i) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(ended);
    reap.done = true;
    EXPECT_TRUE(WIFEXITED(status)) << "crashed: " << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream file(errors);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("didieditor: the connection to the X display \""), std::string::npos) << text;
    platform::LeaveRuntimeDir();
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(platform::RuntimeDir()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{});
}
