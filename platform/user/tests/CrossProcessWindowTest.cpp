// Windows of another process: a peer program (CrossProcessPeer.cpp) runs as a real process.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/Kernel.h"
#include "platform/kernel/Places.h"
#include "platform/user/CrossProcess.h"
#include "platform/user/User.h"
#include "platform/user/tests/TestWindow.h"

// Checks how windows of other processes are found, read and sent messages, using a helper program
// that runs as a real process. Peer starts the helper, waits for its "ready" line to learn the
// window's handle, and later reads the lines the helper prints for the messages it gets. Most
// tests go through the ordinary window calls. The last ones connect to a process's message socket
// in the runtime folder and write WireRequest themselves, first against a helper and finally
// against the server of the test process, whose limits and counters they can reach directly.
extern char** environ;

namespace {

// The peer process with pipes to its standard input and output.
class Peer {
public:
    // Returns once the peer has printed its handle. If no such line comes within ReadLine's
    // time-out the handle stays null, which is why the tests check Window() before anything else.
    explicit Peer(std::vector<std::string> args) {
        int in[2], out[2];
        // The close-on-exec flag keeps these ends out of every process started later. Otherwise a
        // second peer would hold the first one's input open, and closing m_in would no longer end
        // the first. The copies made by dup2 as descriptors 0 and 1 do not carry the flag, so the
        // peer keeps them.
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        args.insert(args.begin(), DEZODU_CROSSPROCESS_PEER);
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so args must not change between here and the
        // spawn. The program's path was put in front before this loop for that reason.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&m_pid, DEZODU_CROSSPROCESS_PEER, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // The peer has its own copies of these ends. Were the write end of its output kept open
        // here, reading would never meet the end of the output after the peer is gone.
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
        const std::string ready = ReadLine();
        // The handle follows the six characters of "ready " in hexadecimal, so "ready 1f" gives
        // 0x1f.
        if (ready.rfind("ready ", 0) == 0)
            m_hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::stoull(ready.substr(6), nullptr, 16)));
    }
    ~Peer() {
        // Closing the input is the request to end: the peer's reading thread sees the end of input
        // and posts WM_QUIT to its main thread.
        if (m_in >= 0) close(m_in);
        if (m_pid > 0) {
            // The peer ends when its input closes; make sure of it.
            for (int i = 0; i < 200 && waitpid(m_pid, nullptr, WNOHANG) == 0; ++i) usleep(10000);
            // Zero means still running after 200 waits of 10 ms, about two seconds. If the loop
            // has already collected the process, this call returns -1 and nothing is killed.
            if (waitpid(m_pid, nullptr, WNOHANG) == 0) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
            }
        }
        close(m_out);
    }

    HWND Window() const { return m_hwnd; }
    pid_t Pid() const { return m_pid; }

    // The next line of output, or "" after the time-out.
    std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // One read may bring several lines or part of one. What follows the newline stays in
            // m_buffer for the next call, so no output is lost between calls.
            const auto newline = m_buffer.find('\n');
            if (newline != std::string::npos) {
                line = m_buffer.substr(0, newline);
                m_buffer.erase(0, newline + 1);
                return line;
            }
            // The remaining time is worked out anew on each round, so output that arrives in
            // pieces cannot stretch the wait beyond the time-out.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return {};
            pollfd fd{m_out, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) return {};
            char chunk[256];
            const ssize_t n = read(m_out, chunk, sizeof chunk);
            // End of output or a read error also gives "", so callers cannot tell it from the
            // time-out.
            if (n <= 0) return {};
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }

    void Kill() {
        kill(m_pid, SIGKILL);
        // Collecting the process here means that it is fully gone, not a zombie, when the test
        // looks for its window next.
        waitpid(m_pid, nullptr, 0);
        // Tells the destructor that there is nothing left to wait for. Pid() gives -1 from now on,
        // so a test that needs the id must take it before the kill.
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    HWND m_hwnd = nullptr;
    std::string m_buffer;
};

TEST(CrossProcessWindow, FoundByClassAndTitleWithItsProcessAndExtraBytes) {
    Peer peer({"--class", "JOVIXCAM_CLASS", "--title", "JOVIXCAM_WINDOW"});
    ASSERT_NE(peer.Window(), nullptr);
    EXPECT_EQ(FindWindowW(L"JOVIXCAM_CLASS", L"JOVIXCAM_WINDOW"), peer.Window());
    EXPECT_EQ(FindWindowW(L"jovixcam_class", nullptr), peer.Window()) << "class names compare without case";
    EXPECT_EQ(FindWindowW(nullptr, L"JOVIXCAM_WINDOW"), peer.Window());
    EXPECT_EQ(FindWindowW(L"JOVIXCAM_CLASS", L"jovixcam_window"), nullptr) << "titles compare exactly";
    EXPECT_EQ(FindWindowW(L"OTHER_CLASS", L"JOVIXCAM_WINDOW"), nullptr);
    // The search starts after the peer's window, so null means that no second window matches.
    EXPECT_EQ(FindWindowExW(nullptr, peer.Window(), L"JOVIXCAM_CLASS", L"JOVIXCAM_WINDOW"), nullptr);

    DWORD pid = 0;
    EXPECT_NE(GetWindowThreadProcessId(peer.Window(), &pid), 0u);
    EXPECT_EQ(pid, static_cast<DWORD>(peer.Pid()));
    EXPECT_TRUE(IsWindow(peer.Window()));
    // The peer stored this value at byte 12 of its extra bytes when it started.
    EXPECT_EQ(GetWindowLongW(peer.Window(), 12), 0x1234567);
    EXPECT_EQ(GetWindowLongW(peer.Window(), GWL_EXSTYLE), static_cast<LONG>(WS_EX_TOOLWINDOW));
    // Another process's extra bytes can be read but not written.
    EXPECT_EQ(SetWindowLongW(peer.Window(), 12, 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    wchar_t title[64];
    // The length is counted without the terminating null.
    EXPECT_EQ(GetWindowTextW(peer.Window(), title, 64), 15);
    EXPECT_STREQ(title, L"JOVIXCAM_WINDOW");

    // EnumWindows lists our windows and the peer's.
    const HWND own = CreateWindowExW(0, testing_support::TestWindowClass(), L"own", WS_POPUP, 0, 0, 0, 0, nullptr,
                                     nullptr, nullptr, nullptr);
    ASSERT_NE(own, nullptr);
    std::vector<HWND> seen;
    // A lambda without captures can serve as the callback, so the list travels through the LPARAM.
    // Returning TRUE keeps the enumeration going.
    EnumWindows([](HWND hwnd, LPARAM list) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
        return TRUE;
    }, reinterpret_cast<LPARAM>(&seen));
    EXPECT_NE(std::find(seen.begin(), seen.end(), peer.Window()), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), own), seen.end());
    DestroyWindow(own);
}

// The directory's change count moves when another process adds a window and when one of
// ours goes, and stays while nothing changes.
TEST(CrossProcessWindow, AnOwnedPopupIsATopLevelWindowOthersFind) {
    Peer peer({"--owned", "--class", "OWNED_CLASS", "--title", "OWNED_WINDOW"});
    ASSERT_NE(peer.Window(), nullptr);
    EXPECT_EQ(FindWindowW(L"OWNED_CLASS", L"OWNED_WINDOW"), peer.Window());
    // The peer gives its hidden owner the same class and the title "Owner". For a pop-up,
    // GetParent returns the owner.
    EXPECT_EQ(FindWindowW(L"OWNED_CLASS", L"Owner"), GetParent(peer.Window())) << "the owner is found too";
}

TEST(CrossProcessWindow, OwnedPopupsAreTopLevelAndChildWindowsAreNot) {
    const std::wstring className = testing_support::TestWindowClass();
    HWND owner = CreateWindowExW(0, className.c_str(), L"Owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
    HWND owned = CreateWindowExW(0, className.c_str(), L"Owned", WS_POPUP, 0, 0, 10, 10, owner, nullptr, nullptr,
                                 nullptr);
    HWND child = CreateWindowExW(0, className.c_str(), L"Child", WS_CHILD, 0, 0, 10, 10, owner, nullptr, nullptr,
                                 nullptr);
    ASSERT_TRUE(owner && owned && child);
    EXPECT_EQ(FindWindowW(className.c_str(), L"Owned"), owned);
    EXPECT_EQ(FindWindowW(className.c_str(), L"Child"), nullptr) << "a child window is no top-level window";
    std::vector<HWND> listed;
    EnumWindows(
        [](HWND hwnd, LPARAM list) {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&listed));
    EXPECT_NE(std::find(listed.begin(), listed.end(), owned), listed.end());
    EXPECT_EQ(std::find(listed.begin(), listed.end(), child), listed.end());
    // Destroying the owner takes the owned window and the child with it, so neither is destroyed
    // separately.
    DestroyWindow(owner);
    EXPECT_EQ(FindWindowW(className.c_str(), L"Owned"), nullptr) << "owned windows go with their owner";
}

TEST(CrossProcessWindow, TheDirectorysCountMovesWithEveryWindowThatComesOrGoes) {
    const uint64_t before = platform::WindowDirectoryGeneration();
    Peer peer({"--class", "JOVIXCAM_CLASS", "--title", "JOVIXCAM_WINDOW"});
    ASSERT_NE(peer.Window(), nullptr);
    const uint64_t withPeer = platform::WindowDirectoryGeneration();
    // Only a difference is asked for, not a step of one, because a starting peer may change the
    // directory more than once.
    EXPECT_NE(withPeer, before);
    EXPECT_EQ(platform::WindowDirectoryGeneration(), withPeer);
    platform::FindTopLevelWindows(L"JOVIXCAM_CLASS", L"JOVIXCAM_WINDOW");  // looking changes nothing
    EXPECT_EQ(platform::WindowDirectoryGeneration(), withPeer);

    const HWND own = CreateWindowExW(0, testing_support::TestWindowClass(), L"own", WS_POPUP, 0, 0, 0, 0, nullptr,
                                     nullptr, nullptr, nullptr);
    ASSERT_NE(own, nullptr);
    const uint64_t withOwn = platform::WindowDirectoryGeneration();
    EXPECT_NE(withOwn, withPeer);
    DestroyWindow(own);
    EXPECT_NE(platform::WindowDirectoryGeneration(), withOwn);
}

TEST(CrossProcessWindow, OneWalkFindsEveryWindowOfAClassWithItsProcessAndExtraBytesUntilItGoes) {
    Peer first({"--class", "JOVIXCAM_CLASS", "--title", "JOVIXCAM_WINDOW"});
    Peer second({"--class", "JOVIXCAM_CLASS", "--title", "JOVIXCAM_WINDOW"});
    // Same class but another title: it must be missing from the search by title and present in the
    // search by class alone.
    Peer other({"--class", "JOVIXCAM_CLASS", "--title", "OTHER_TITLE"});
    ASSERT_NE(first.Window(), nullptr);
    ASSERT_NE(second.Window(), nullptr);
    ASSERT_NE(other.Window(), nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.cbWndExtra = 32;
    windowClass.lpszClassName = L"JOVIXCAM_CLASS";
    // Window classes belong to a process, so this one can register the name that the peers use.
    // Its 32 extra bytes leave room for the 8 byte value written at offset 12 below.
    RegisterClassW(&windowClass);
    const HWND own = CreateWindowExW(0, L"JOVIXCAM_CLASS", L"JOVIXCAM_WINDOW", WS_POPUP, 0, 0, 0, 0, nullptr,
                                     nullptr, nullptr, nullptr);
    ASSERT_NE(own, nullptr);
    SetWindowLongPtrW(own, 12, 0x7654321);

    auto found = platform::FindTopLevelWindows(L"JOVIXCAM_CLASS", L"JOVIXCAM_WINDOW");
    // Three windows match: this process's own, the first peer's and the second peer's.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].hwnd, own) << "this process's windows first";
    EXPECT_EQ(found[0].processId, GetCurrentProcessId());
    for (const Peer* peer : {&first, &second}) {
        // Only this process's window has a fixed place, at the front. The peers may come in either
        // order, so each is looked up by its handle from the second entry on.
        const auto info = std::find_if(found.begin() + 1, found.end(), [&](const platform::WindowInfo& w) {
            return w.hwnd == peer->Window();
        });
        ASSERT_NE(info, found.end());
        EXPECT_EQ(info->processId, static_cast<DWORD>(peer->Pid()));
        LONG event = 0;
        // A LONG at offset 12 ends at byte 16. It is copied out because the bytes need not be
        // aligned for reading it in place.
        ASSERT_GE(info->extra.size(), 16u);
        std::memcpy(&event, info->extra.data() + 12, sizeof event);
        EXPECT_EQ(event, 0x1234567);
    }
    LONG_PTR ownEvent = 0;
    // This value was written as a LONG_PTR, so it takes bytes 12 to 19 and needs 20.
    ASSERT_GE(found[0].extra.size(), 20u);
    std::memcpy(&ownEvent, found[0].extra.data() + 12, sizeof ownEvent);
    EXPECT_EQ(ownEvent, 0x7654321);
    EXPECT_EQ(platform::FindTopLevelWindows(L"jovixcam_class", nullptr).size(), 4u)
        << "any title, any case of class";

    // Gone: a killed process's window and a destroyed one of ours.
    first.Kill();
    DestroyWindow(own);
    found = platform::FindTopLevelWindows(L"JOVIXCAM_CLASS", L"JOVIXCAM_WINDOW");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].hwnd, second.Window());
}

TEST(CrossProcessWindow, AWindowWithoutExtraBytesIsFoundAndHasNoneToRead) {
    Peer peer({"--class", "BARE_CLASS", "--title", "BARE_WINDOW", "--no-extra-bytes"});
    ASSERT_NE(peer.Window(), nullptr);
    EXPECT_EQ(FindWindowW(L"BARE_CLASS", L"BARE_WINDOW"), peer.Window());
    // Zero is also a possible stored value, so only the last error tells a bad index from a zero.
    // Clearing it first makes sure that the error comes from the next call.
    SetLastError(0);
    EXPECT_EQ(GetWindowLongW(peer.Window(), 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
    EXPECT_EQ(GetWindowLongW(peer.Window(), GWL_EXSTYLE), static_cast<LONG>(WS_EX_TOOLWINDOW));
}

TEST(CrossProcessWindow, ReceivesPostedAndSentMessagesAndCopyData) {
    Peer peer({});
    ASSERT_NE(peer.Window(), nullptr);
    EXPECT_TRUE(PostMessageW(peer.Window(), WM_USER + 1, 5, -6));
    EXPECT_EQ(peer.ReadLine(), "posted 5 -6");
    EXPECT_EQ(SendMessageW(peer.Window(), WM_USER + 2, 40, 2), 42);
    EXPECT_EQ(SendMessageW(peer.Window(), WM_USER + 5, 0, 0), getpid()) << "the receiver knows who sent it";

    std::vector<BYTE> bytes(100000);
    // The BYTE counter wraps from 255 to 0, so the data repeats every 256 bytes and lost or
    // altered bytes are likely to show in the sum.
    std::iota(bytes.begin(), bytes.end(), BYTE{0});
    COPYDATASTRUCT copy{3, static_cast<DWORD>(bytes.size()), bytes.data()};
    // The peer answers the byte sum plus 1000 times the kind, and the kind is 3.
    LRESULT expected = 3000;
    for (BYTE b : bytes) expected += b;
    EXPECT_EQ(SendMessageW(peer.Window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy)), expected);
    EXPECT_EQ(peer.ReadLine(), "copydata 3 100000");
    COPYDATASTRUCT empty{7, 0, nullptr};
    // No bytes and a null pointer still arrive as a message: 0 plus 1000 times 7.
    EXPECT_EQ(SendMessageW(peer.Window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&empty)), 7000);
    EXPECT_EQ(peer.ReadLine(), "copydata 7 0");

    // WM_COPYDATA cannot be posted, and messages that carry pointers do not cross.
    EXPECT_FALSE(PostMessageW(peer.Window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy)));
    EXPECT_EQ(GetLastError(), ERROR_MESSAGE_SYNC_ONLY);
    wchar_t text[] = L"x";
    // The text pointer means nothing in the peer's address space, so the call fails here instead
    // of delivering it.
    EXPECT_EQ(SendMessageW(peer.Window(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CrossProcessWindow, SendMessageTimeoutGivesUpOnABusyWindowAndGivesTheResultOtherwise) {
    Peer peer({});
    ASSERT_NE(peer.Window(), nullptr);
    // A starting value that no call here produces, so that it shows whether the result was
    // written.
    DWORD_PTR result = 99;
    EXPECT_EQ(SendMessageTimeoutW(peer.Window(), WM_USER + 2, 1, 2, SMTO_NORMAL, 5000, &result), 1);
    EXPECT_EQ(result, 3u);
    // The peer stays busy until released, so a send that gives up returns while the peer
    // still works on it; one that waited for the answer would find the peer gone on by itself.
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, L"CrossProcessPeerRelease");
    ASSERT_NE(release, nullptr);
    // Two different times: 60000 goes to the peer as its own limit for staying busy, while 100 ms
    // is how long this call waits. The result is set to 0 when it gives up.
    EXPECT_EQ(SendMessageTimeoutW(peer.Window(), WM_USER + 4, 0, 60000, SMTO_ABORTIFHUNG, 100, &result), 0);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_EQ(result, 0u);
    SetEvent(release);
    // The wait is longer than the peer's 60 seconds, so even a peer that ran into its own limit
    // would get to print "gave up" and be told apart.
    EXPECT_EQ(peer.ReadLine(std::chrono::seconds(90)), "released");
    CloseHandle(release);
    // The peer answers again once it is done.
    EXPECT_EQ(SendMessageW(peer.Window(), WM_USER + 2, 20, 22), 42);
}

TEST(CrossProcessWindow, ASenderServesMessagesSentBackToItWhileItWaits) {
    Peer peer({});
    ASSERT_NE(peer.Window(), nullptr);
    // Answers with the product where the peer's own window would answer with the sum, so the
    // result shows which window handled the message.
    testing_support::TestWindow own([](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        return message == WM_USER + 2 ? static_cast<LRESULT>(wParam) * lParam : 0;
    });
    // The peer sends 7 and 8 back to this window while this thread still waits for its answer; 7 *
    // 8 + 1000 = 1056. If a waiting sender did not serve incoming messages, both sides would wait
    // for each other.
    EXPECT_EQ(SendMessageW(peer.Window(), WM_USER + 3, reinterpret_cast<WPARAM>(own.Get()), 0), 1056);
}

TEST(CrossProcessWindow, APeerOfAnotherUserIsRefused) {
    ucred self{getpid(), getuid(), getgid()};
    EXPECT_TRUE(platform::PeerAllowed(self));
    ucred other = self;
    // Only the user id differs from this process, so the refusal rests on that alone.
    other.uid = getuid() + 1;
    EXPECT_FALSE(platform::PeerAllowed(other));

    // The peer sees us as another user: nothing we send or post reaches its window.
    Peer peer({"--refuse-peers"});
    ASSERT_NE(peer.Window(), nullptr);
    EXPECT_FALSE(PostMessageW(peer.Window(), WM_USER + 1, 1, 2));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // An accepted message would have been answered with 42.
    EXPECT_EQ(SendMessageW(peer.Window(), WM_USER + 2, 40, 2), 0);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(peer.ReadLine(std::chrono::milliseconds(300)), "") << "the posted message must not arrive";
}

TEST(CrossProcessWindow, AKilledProcessLeavesNoWindowsBehind) {
    Peer peer({"--class", "KilledClass", "--title", "Killed"});
    ASSERT_NE(peer.Window(), nullptr);
    const HWND hwnd = peer.Window();
    ASSERT_EQ(FindWindowW(L"KilledClass", L"Killed"), hwnd);
    // The path is built while the peer still has its id, since Kill resets it.
    const auto folder = platform::RuntimeDir() / ("proc." + std::to_string(peer.Pid()));
    ASSERT_TRUE(std::filesystem::exists(folder));
    peer.Kill();
    EXPECT_EQ(FindWindowW(L"KilledClass", L"Killed"), nullptr);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(PostMessageW(hwnd, WM_USER + 1, 0, 0));
    EXPECT_EQ(SendMessageW(hwnd, WM_USER + 2, 1, 1), 0);
    EXPECT_FALSE(std::filesystem::exists(folder)) << "the dead process's entries are cleaned";
}

// The message socket's wire form, as a sender writes it (CrossProcessMessages.cpp).
struct WireRequest {
    // The struct is written to the socket as it lies in memory, so the order and width of its
    // fields are the protocol. A change here must match what the receiving side reads.
    uint32_t magic = 0x44524551;  // "DREQ"
    uint32_t kind = 3;            // WM_COPYDATA with its bytes
    uint64_t hwnd = 0;
    uint32_t message = WM_COPYDATA;
    // Fills the gap that the compiler would otherwise leave, so wParam starts at byte 24 and no
    // unset padding is sent.
    uint32_t reserved = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    uint64_t dataKind = 0;
    // The number of data bytes that the sender announces to follow this header.
    uint64_t dataSize = 0;
};
// The answer to one request, 16 bytes read straight into this struct.
struct WireReply {
    uint32_t magic;
    uint32_t error;
    int64_t result;
};

// Gives a connected socket that the caller must close, or -1 when the connection fails.
int ConnectTo(const std::filesystem::path& socketPath) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and the last byte is never written, so the path always ends with a
    // null.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads until the other side closes; false when it has not closed within the hang guard.
bool ClosedByPeer(int fd, std::string* read = nullptr) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buffer[256];
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        // Waking every 100 ms lets the loop look at its end time even when nothing arrives.
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        // A reset connection counts as closed, just like an orderly end.
        if (n <= 0) return true;
        if (read) read->append(buffer, static_cast<size_t>(n));
    }
    return false;
}

// Asks for the state before looking at the clock, so one that already holds returns at once
// without sleeping.
bool WaitUntil(const std::function<bool()>& state) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!state()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Reads the count from the process's status file in /proc, skipping the eight characters of
// "Threads:". Gives -1 when the file or the line is not there.
int ThreadsOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

// Idle connections cannot make the peer start a thread each: beyond the cap they are
// answered ERROR_BUSY and closed, and the peer serves senders again once they go.
TEST(CrossProcessWindow, ConnectionsToTheMessageSocketAreCapped) {
    Peer peer({"--class", "CappedClass"});
    ASSERT_NE(peer.Window(), nullptr);
    // This send also opens the connection that later sends reuse, so it holds one of the peer's
    // places before the idle ones arrive.
    ASSERT_EQ(SendMessageW(peer.Window(), WM_USER + 2, 40, 2), 42);
    const auto socketPath = platform::RuntimeDir() / ("proc." + std::to_string(peer.Pid())) / "sock";
    const int before = ThreadsOf(peer.Pid());
    std::vector<int> held;
    for (int i = 0; i < 100; ++i) {
        const int fd = ConnectTo(socketPath);
        ASSERT_GE(fd, 0);
        held.push_back(fd);
    }
    // The peer accepts in order: our pooled connection and the first 63 take the 64
    // places; the last ones are refused.
    for (size_t i = 70; i < held.size(); ++i) {
        // With 63 idle connections served, index 63 is the first one refused. Starting at 70
        // leaves a margin of a few places.
        std::string read;
        ASSERT_TRUE(ClosedByPeer(held[i], &read)) << i;
        WireReply reply{};
        // Exactly one reply and then the close, although this side never sent a request.
        ASSERT_EQ(read.size(), sizeof reply) << i;
        std::memcpy(&reply, read.data(), sizeof reply);
        EXPECT_EQ(reply.error, ERROR_BUSY) << i;
    }
    // Stops at 60, a little short of the 63 expected, for the same margin. A poll without waiting
    // that returns 0 means neither data nor a close has come.
    for (size_t i = 0; i < 60; ++i) {
        pollfd p{held[i], POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 0), 0) << "served connection " << i << " waits for its request";
    }
    EXPECT_LE(ThreadsOf(peer.Pid()), before + 64);
    EXPECT_EQ(SendMessageW(peer.Window(), WM_USER + 2, 40, 2), 42) << "the pooled connection still works";
    for (int fd : held) close(fd);
    // The peer needs a moment to notice the closed connections, so the send is repeated until it
    // is answered.
    EXPECT_TRUE(WaitUntil([&] { return SendMessageW(peer.Window(), WM_USER + 2, 40, 2) == 42; }));
}

// A WM_TIMER whose lParam names a procedure would make the receiver call an address the
// sender chose, and a made-up WM_DESTROY or WM_NCDESTROY would make a window object let go
// of a window that lives on: the receiver refuses them, whatever the sender wrote on the socket.
TEST(CrossProcessWindow, TimerProceduresAndDestructionMessagesFromAnotherProcessAreRefused) {
    Peer peer({"--class", "TimerClass"});
    ASSERT_NE(peer.Window(), nullptr);
    const int fd = ConnectTo(platform::RuntimeDir() / ("proc." + std::to_string(peer.Pid())) / "sock");
    ASSERT_GE(fd, 0);
    struct Case {
        UINT message;
        int64_t lParam;
        uint32_t error;
    };
    // The two accepted cases mark the limits of the rule: a WM_TIMER without a procedure passes,
    // and so does the same large lParam on a message that treats it as a plain number.
    for (const Case& c : {Case{WM_TIMER, 0x41414141, ERROR_INVALID_PARAMETER}, Case{WM_TIMER, 0, ERROR_SUCCESS},
                          Case{WM_DESTROY, 0, ERROR_INVALID_PARAMETER}, Case{WM_NCDESTROY, 0, ERROR_INVALID_PARAMETER},
                          Case{WM_USER + 1, 0x41414141, ERROR_SUCCESS}}) {
        // All ten requests use one connection, so a refusal has to be answered like any other
        // request, with the connection left open.
        for (uint32_t kind : {1u, 2u}) {  // posted and sent
            WireRequest request;
            request.kind = kind;
            request.hwnd = reinterpret_cast<uintptr_t>(peer.Window());
            request.message = c.message;
            request.lParam = c.lParam;
            // Without MSG_NOSIGNAL, writing to a connection that the peer has closed would end the
            // test process with SIGPIPE instead of failing this check.
            ASSERT_EQ(send(fd, &request, sizeof request, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof request));
            WireReply reply{};
            // MSG_WAITALL asks for the whole reply, so one that arrives in pieces is not taken for
            // a short one.
            ASSERT_EQ(recv(fd, &reply, sizeof reply, MSG_WAITALL), static_cast<ssize_t>(sizeof reply));
            EXPECT_EQ(reply.error, c.error) << c.message << " " << c.lParam << " kind " << kind;
        }
    }
    close(fd);
    EXPECT_EQ(SendMessageW(peer.Window(), WM_USER + 2, 40, 2), 42) << "the peer lives on";
    EXPECT_TRUE(IsWindow(peer.Window()));
}

// WM_COPYDATA bytes are held as they arrive, not as announced; a request that stalls, and
// one that would take more than the memory budget, lose their connection.
TEST(CrossProcessWindow, CopyDataIsTakenAsItArrivesAndStallsAreDropped) {
    platform::MessageServerLimits limits;
    // One MiB for the buffered bytes. The long stall time keeps the first part of the test from
    // losing its connection to the stall rule.
    limits.maxBufferedBytes = 1u << 20;
    limits.stall = std::chrono::seconds(60);
    platform::SetMessageServerLimits(limits);
    ASSERT_TRUE(platform::StartMessageServer());
    // The server runs in this process, so its socket lies in the folder named after our own id.
    const auto socketPath = platform::RuntimeDir() / ("proc." + std::to_string(getpid())) / "sock";
    WireRequest announce;
    // 64 MiB, far above the budget. Announcing it alone must not cost the connection, because only
    // bytes that have arrived are counted.
    announce.dataSize = uint64_t{64} << 20;

    // 64 MiB announced, 10 bytes sent: 10 bytes held, until the sender goes.
    const int partial = ConnectTo(socketPath);
    ASSERT_EQ(send(partial, &announce, sizeof announce, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof announce));
    ASSERT_EQ(send(partial, "0123456789", 10, MSG_NOSIGNAL), 10);
    ASSERT_TRUE(WaitUntil([] { return platform::MessageServerBufferedBytes() == 10; }));
    close(partial);
    // Waiting for the connection to go comes first; only then must its 10 bytes have been given
    // back.
    ASSERT_TRUE(WaitUntil([] { return platform::MessageServerConnections() == 0; }));
    EXPECT_EQ(platform::MessageServerBufferedBytes(), 0u);

    // Requests that stall after their announcement hold nothing and are dropped.
    limits.stall = std::chrono::milliseconds(300);
    platform::SetMessageServerLimits(limits);
    std::vector<int> waiting;
    for (int i = 0; i < 20; ++i) {
        const int fd = ConnectTo(socketPath);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(send(fd, &announce, sizeof announce, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof announce));
        waiting.push_back(fd);
    }
    // Together the 20 requests announce 1280 MiB, yet nothing is held because none of their bytes
    // were sent.
    EXPECT_EQ(platform::MessageServerBufferedBytes(), 0u);
    for (int fd : waiting) EXPECT_TRUE(ClosedByPeer(fd)) << "stalled: dropped";
    for (int fd : waiting) close(fd);

    // One that sends more than the budget loses its connection.
    limits.stall = std::chrono::seconds(60);
    platform::SetMessageServerLimits(limits);
    const int greedy = ConnectTo(socketPath);
    ASSERT_EQ(send(greedy, &announce, sizeof announce, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof announce));
    // Sending needs its own thread, as it can block once the socket's buffers are full while this
    // thread watches for the close. Up to 64 blocks of 64 KiB make 4 MiB, four times the budget,
    // and the loop stops at the first failed send.
    std::thread sender([greedy] {
        const std::string bytes(64u << 10, 'x');
        for (int i = 0; i < 64; ++i)
            if (send(greedy, bytes.data(), bytes.size(), MSG_NOSIGNAL) <= 0) break;
    });
    EXPECT_TRUE(ClosedByPeer(greedy)) << "over the budget: dropped";
    // The thread has to end before the descriptor is closed; otherwise it could write to a
    // descriptor that is gone or already used for something else.
    sender.join();
    close(greedy);
    EXPECT_TRUE(WaitUntil([] { return platform::MessageServerConnections() == 0; }));
    EXPECT_EQ(platform::MessageServerBufferedBytes(), 0u);
}

}  // namespace
