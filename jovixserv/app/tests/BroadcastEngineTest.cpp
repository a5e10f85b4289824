// The broadcast engine: the address, the profile, and the encoder's control against a fake
// encoder program (FakeEncoder.cpp) that plays the ways an encoder can behave.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "jovixserv/app/AppSettings.h"
#include "jovixserv/app/BroadcastEngine.h"
#include "jovixserv/app/BroadcastFailure.h"
#include "jovixserv/common/CreateInstance.h"
#include "jovixserv/common/Settings.h"
#include "platform/com/Apartment.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/kernel/Text.h"
#include "testing/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Short waits: the fakes answer at once, and a test that fails must not take minutes.
BroadcastTimings FastTimings() {
    // Taken at face value, 2000 tries with 5 ms between them give about 10 s to find the encoder's
    // window, and 40 tries with 25 ms about 1 s to press its button. A mode that never enables the
    // button therefore fails in about a second.
    BroadcastTimings timings;
    timings.idleTimeoutMs = 10000;
    timings.findTries = 2000;
    timings.findWaitMs = 5;
    timings.pressTries = 40;
    timings.pressWaitMs = 25;
    timings.stopTimeoutMs = 10000;
    return timings;
}

// GetErrorInfo hands over the thread's error object and clears it, so a second call for the same
// failure gives an empty string. Read it once, straight after the call that failed and before
// another COM call can replace it.
std::string ErrorDescription() {
    CComPtr<IErrorInfo> info;
    std::wstring text;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        BSTR description = nullptr;
        if (SUCCEEDED(info->GetDescription(&description)) && description != nullptr) text = description;
        // The caller owns the BSTR that GetDescription returns. The text has been copied by now,
        // and SysFreeString accepts null, so this also holds when the call gave nothing.
        SysFreeString(description);
    }
    return platform::WideToUtf8(text);
}

class BroadcastEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitialize(nullptr);
        // The space in the folder's name makes the tests cover paths that need quoting on a
        // command line or in a profile.
        m_encoder = m_dir.Path() / "encoder folder";
        fs::create_directories(m_encoder);
        // The fake is linked under the file name the engine starts, so a test can take the encoder
        // away by removing the link and leave the built program alone.
        fs::create_symlink(DEZODU_FAKE_ENCODER, m_encoder / "broadcast.dll");
        m_log = m_dir.Path() / "events.txt";
    }
    void TearDown() override { CoUninitialize(); }

    // Writes the template that WriteProfile copies from. The address in it is a dummy to be
    // replaced; the fake element carries the mode to play and the log to write. Each call
    // overwrites the file, so call it before Start, and again to change the mode.
    void Template(const std::string& mode, const std::string& extra = "") {
        std::ofstream(m_encoder / "startup.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<flashmediaencoder_profile><output><rtmp><url>"
               "rtmp://template/live/x</url></rtmp></output><fake><mode>"
            << mode << "</mode><log>" << m_log.string() << "</log></fake>" << extra
            << "</flashmediaencoder_profile>\n";
    }
    CComPtr<CBroadcastEngine> Engine(const BroadcastTimings& timings = FastTimings()) {
        CComPtr<CBroadcastEngine> engine;
        EXPECT_EQ(CreateInstance(&engine, timings, m_encoder), S_OK);
        return engine;
    }
    // The log is written by another process, so it is read afresh on each call. A log that does
    // not exist yet gives an empty list.
    std::vector<std::string> Events() {
        std::ifstream in(m_log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Compares whole lines, so "quit" is not satisfied by "quit ignored".
    bool Logged(const std::string& line) {
        for (const auto& event : Events())
            if (event == line) return true;
        return false;
    }
    // Waits (pumping) for an event of the encoder, which acts on posted clicks in its own time.
    bool WaitForEvent(const std::string& line) {
        // At most 1000 rounds of up to 10 ms, about 10 s; an arriving message ends a round early.
        // The closing Logged call gives the result, so an event written during the last round
        // still counts.
        for (int i = 0; i < 1000 && !Logged(line); ++i) {
            MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, 0);
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        }
        return Logged(line);
    }

    testing_support::TempDir m_dir;
    fs::path m_encoder;
    fs::path m_log;
};

TEST(BroadcastAddress, PlaceholdersAreReplacedEverywhereAndEscaped) {
    struct Case {
        const char* user;
        const char* password;
        const char* channel;
        const char* address;
    };
    // The third case uses placeholder names as values: the user "[YOUR PASSWORD]" must come out
    // escaped and not turn into "secret", so inserted text is not searched again. In the second,
    // "ch/../x" becomes "ch%2F..%2Fx" and stays one path segment. In the last, the two UTF-8 bytes
    // of the umlaut are escaped one by one, and an empty channel leaves two slashes.
    const Case cases[] = {
        {"anna", "pw", "music", "rtmp://in.example:1935/mogulus/music/username=anna/password=pw/isAutoLive=true"},
        {"a/b", "p?w#1", "ch/../x",
         "rtmp://in.example:1935/mogulus/ch%2F..%2Fx/username=a%2Fb/password=p%3Fw%231/isAutoLive=true"},
        {"[YOUR PASSWORD]", "secret", "[YOUR CHANNEL]",
         "rtmp://in.example:1935/mogulus/%5BYOUR%20CHANNEL%5D/username=%5BYOUR%20PASSWORD%5D/"
         "password=secret/isAutoLive=true"},
        {"J\xC3\xBCrgen", "a b=c&d", "", "rtmp://in.example:1935/mogulus//username=J%C3%BCrgen/password=a%20b%3Dc%26d/isAutoLive=true"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBroadcastEngine::BuildAddress("in.example:1935", c.user, c.password, c.channel), c.address)
            << c.user;
}

TEST(BroadcastAddress, IngestHostIsASettingThatTakesNoPath) {
    // Needs the value to be unset at this point. A host with a port is accepted as it stands,
    // while one holding a slash is dropped whole in favour of the default, not cut at the slash.
    EXPECT_EQ(GetBroadcastHost(), kDefaultBroadcastHost);
    ASSERT_TRUE(RegSetString(kBroadcastHostValue, "live.example:1936"));
    EXPECT_EQ(GetBroadcastHost(), "live.example:1936");
    ASSERT_TRUE(RegSetString(kBroadcastHostValue, "evil.example/other?"));
    EXPECT_EQ(GetBroadcastHost(), kDefaultBroadcastHost);
}

TEST_F(BroadcastEngineTest, ProfileGetsTheAddressPrivatelyOrTheStartFails) {
    auto engine = Engine();
    Template("normal");
    ASSERT_EQ(engine->WriteProfile("rtmp://h/mogulus/c/username=u/password=p%3F/isAutoLive=true"), S_OK);
    const fs::path profile = engine->ProfilePath();
    ASSERT_FALSE(profile.empty());
    struct stat st {};
    ASSERT_EQ(stat(profile.c_str(), &st), 0);
    // The mask drops the file type bits. The address holds the password, so both the profile and
    // its folder are closed to group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(profile.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::stringstream saved;
    saved << std::ifstream(profile).rdbuf();
    // The address goes in as given: "p%3F" is already escaped and must not become "p%253F".
    EXPECT_NE(saved.str().find("<url>rtmp://h/mogulus/c/username=u/password=p%3F/isAutoLive=true</url>"),
              std::string::npos)
        << saved.str();
    EXPECT_NE(saved.str().find("<mode>normal</mode>"), std::string::npos) << "the rest of the template stays";

    // A template without the element, or none at all.
    std::ofstream(m_encoder / "startup.xml") << "<flashmediaencoder_profile><output/></flashmediaencoder_profile>";
    EXPECT_EQ(engine->WriteProfile("rtmp://h/a/b"), E_UNEXPECTED);
    EXPECT_NE(ErrorDescription().find("no address element"), std::string::npos);
    fs::remove(m_encoder / "startup.xml");
    EXPECT_EQ(engine->WriteProfile("rtmp://h/a/b"), E_UNEXPECTED);
    // Start writes the profile before it launches anything, so a missing template ends it with the
    // same code and no encoder runs.
    EXPECT_EQ(engine->Start("u", "p", "c"), E_UNEXPECTED);
    EXPECT_FALSE(engine->IsRunning());
}

TEST_F(BroadcastEngineTest, MissingEncoderFolderFailsTheCreation) {
    CComPtr<CBroadcastEngine> engine;
    // The folder is checked when the object is created, not at Start; on failure the caller's
    // pointer stays null.
    EXPECT_EQ(CreateInstance(&engine, FastTimings(), m_dir.Path() / "missing"), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(engine, nullptr);
}

TEST_F(BroadcastEngineTest, StartPressesStartAndStopEndsTheEncoderAndDeletesTheProfile) {
    ASSERT_TRUE(RegSetString(kBroadcastHostValue, "ingest.test"));
    Template("normal");
    auto engine = Engine();
    ASSERT_EQ(engine->Start("us er", "pa/ss", "chan"), S_OK) << ErrorDescription();
    EXPECT_TRUE(engine->IsRunning());
    // The click on the start button is posted, so the encoder may log it a little after Start has
    // returned.
    ASSERT_TRUE(WaitForEvent("start"));
    const fs::path profile = engine->ProfilePath();
    EXPECT_TRUE(fs::exists(profile));
    EXPECT_TRUE(Logged("args /p " + profile.string()));
    // The path is made canonical because a process reports its working directory with symbolic
    // links resolved.
    EXPECT_TRUE(Logged("cwd " + fs::canonical(m_encoder).string()));
    EXPECT_TRUE(Logged("url rtmp://ingest.test/mogulus/chan/username=us%20er/password=pa%2Fss/isAutoLive=true"));
    EXPECT_TRUE(Logged("mode 600"));
    // FindWindowW also finds hidden windows of other processes. The title carries the encoder's
    // state, so finding this one shows that it is publishing.
    HWND main = FindWindowW(L"FakeEncoder", L"Fake encoder: Publishing to the server");
    ASSERT_NE(main, nullptr);
    EXPECT_FALSE(IsWindowVisible(main)) << "the encoder runs hidden";

    EXPECT_EQ(engine->Stop(), S_OK);
    EXPECT_FALSE(engine->IsRunning());
    // No wait is needed from here on: Stop returns only after the encoder has ended, so its log is
    // complete.
    EXPECT_TRUE(Logged("stop"));
    EXPECT_TRUE(Logged("quit"));
    EXPECT_EQ(engine->LastExitCode(), 0u);
    EXPECT_FALSE(fs::exists(profile)) << "the password does not stay on disk";
}

// Start is not taken for success before the encoder says that it publishes: a refused
// connection fails the start with the encoder's reason; a broadcast that fails later is
// seen by CheckEncoder, with its reason.
TEST_F(BroadcastEngineTest, StartWaitsForTheEncodersStateAndCheckFollowsIt) {
    Template("refused");
    auto engine = Engine();
    EXPECT_EQ(engine->Start("u", "p", "c"), E_FAIL);
    // The reason is read before Stop is called. Stop then succeeds after the failed start, and
    // CheckEncoder answers S_FALSE once there is no encoder to check.
    EXPECT_EQ(ErrorDescription(), "cannot reach 127.0.0.1:1: connection refused");
    EXPECT_EQ(engine->Stop(), S_OK);
    EXPECT_EQ(engine->CheckEncoder(), S_FALSE);

    Template("drop");
    engine = Engine();
    ASSERT_EQ(engine->Start("u", "p", "c"), S_OK) << ErrorDescription();
    EXPECT_EQ(engine->CheckEncoder(), S_OK);
    HRESULT checked = S_OK;
    // The first answer other than S_OK ends the loop and is kept in checked; otherwise it gives up
    // after 1000 rounds.
    for (int i = 0; i < 1000 && (checked = engine->CheckEncoder()) == S_OK; ++i) {
        MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, 0);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    EXPECT_EQ(checked, E_FAIL);
    EXPECT_EQ(ErrorDescription(), "the connection was lost");
    EXPECT_EQ(engine->Stop(), S_OK);
    EXPECT_TRUE(Logged("quit"));
}

TEST_F(BroadcastEngineTest, LateStartButtonAndADialogBeforeTheMainWindowAreWaitedFor) {
    for (const char* mode : {"late", "dialog"}) {
        // Both modes share one log, so the first one's "start" and "quit" would satisfy the second
        // one's checks if it stayed.
        fs::remove(m_log);
        Template(mode);
        auto engine = Engine();
        ASSERT_EQ(engine->Start("u", "p", "c"), S_OK) << mode << ": " << ErrorDescription();
        EXPECT_TRUE(WaitForEvent("start")) << mode;
        if (std::string(mode) == "dialog") {
            EXPECT_TRUE(Logged("dialog hidden"));
            EXPECT_TRUE(Logged("owner at 10000 10000"));
        }
        EXPECT_EQ(engine->Stop(), S_OK);
        EXPECT_TRUE(Logged("quit")) << mode;
    }
}

TEST_F(BroadcastEngineTest, StartButtonNeverEnabledFailsAndStopStillEndsTheEncoder) {
    Template("never");
    auto engine = Engine();
    EXPECT_EQ(engine->Start("u", "p", "c"), E_FAIL);
    EXPECT_EQ(ErrorDescription(), "Can't control FlashMediaEncoder: Start button is not enabled.");
    EXPECT_TRUE(engine->IsRunning()) << "the encoder runs until Stop";
    // A failed Start can leave the encoder running and its profile on disk. Stop has to clear up
    // both, though broadcasting never began.
    EXPECT_EQ(engine->Stop(), S_OK);
    EXPECT_TRUE(Logged("quit"));
    EXPECT_FALSE(Logged("start"));
    EXPECT_FALSE(fs::exists(engine->ProfilePath()));
}

TEST_F(BroadcastEngineTest, EncoderThatIgnoresQuitIsTerminatedWithExitCode2) {
    Template("ignorequit");
    BroadcastTimings timings = FastTimings();
    // This test has to sit out the whole timeout, so it is cut from 10 s to 300 ms.
    timings.stopTimeoutMs = 300;
    auto engine = Engine(timings);
    ASSERT_EQ(engine->Start("u", "p", "c"), S_OK) << ErrorDescription();
    ASSERT_TRUE(WaitForEvent("start"));
    EXPECT_EQ(engine->Stop(), S_OK);
    EXPECT_TRUE(Logged("quit ignored"));
    EXPECT_EQ(engine->LastExitCode(), CBroadcastEngine::kTerminatedExitCode);
    EXPECT_FALSE(engine->IsRunning());
}

TEST_F(BroadcastEngineTest, EncoderThatDiesAtStartFailsTheStart) {
    Template("die");
    auto engine = Engine();
    EXPECT_EQ(engine->Start("u", "p", "c"), E_FAIL);
    EXPECT_EQ(ErrorDescription(), "Starting FlashMediaEncoder is failed.");
    EXPECT_EQ(engine->Stop(), S_OK);
    // The fake ended by itself with code 3. Stop on a process that is already gone still succeeds
    // and keeps that code, not the one for a terminated encoder.
    EXPECT_EQ(engine->LastExitCode(), 3u);
    EXPECT_FALSE(fs::exists(engine->ProfilePath()));
}

TEST_F(BroadcastEngineTest, FailureTextGivesTheEnginesReasonOrTheSystemMessage) {
    Template("die");
    auto engine = Engine();
    const HRESULT hr = engine->Start("u", "p", "c");
    // E_FAIL alone says nothing of the cause; the second line is the description that Start left
    // behind. In the second half of the test the code is a system error, and its system message
    // takes that place.
    EXPECT_EQ(BroadcastStartFailureText(hr), "Failed to start broadcasting process.\nStarting FlashMediaEncoder is failed.");
    EXPECT_EQ(engine->Stop(), S_OK);
    fs::remove(m_encoder / "broadcast.dll");
    const HRESULT missing = engine->Start("u", "p", "c");
    wchar_t system[256] = {};
    FormatSystemMessage(system, 256, missing);
    EXPECT_EQ(BroadcastStartFailureText(missing),
              "Failed to start broadcasting process.\n" + platform::WideToUtf8(system));
}

TEST_F(BroadcastEngineTest, MissingEncoderProgramFailsWithItsSystemError) {
    Template("normal");
    fs::remove(m_encoder / "broadcast.dll");
    auto engine = Engine();
    EXPECT_EQ(engine->Start("u", "p", "c"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(engine->IsRunning());
    // Stop is not called here: a launch that fails must itself leave no profile behind.
    EXPECT_FALSE(fs::exists(engine->ProfilePath()));
}

TEST_F(BroadcastEngineTest, LastReleaseStopsARunningEncoder) {
    Template("normal");
    {
        // The smart pointer holds the only reference, so the end of this block destroys the
        // engine. The log is read right afterwards without waiting, which requires the release to
        // see the encoder out.
        auto engine = Engine();
        ASSERT_EQ(engine->Start("u", "p", "c"), S_OK) << ErrorDescription();
        ASSERT_TRUE(WaitForEvent("start"));
    }
    EXPECT_TRUE(Logged("stop"));
    EXPECT_TRUE(Logged("quit"));
}

TEST_F(BroadcastEngineTest, QuitDuringTheWaitIsKeptForTheProgramsOwnLoop) {
    Template("late");
    auto engine = Engine();
    // The quit message is already queued when Start begins to pump, and the "late" mode makes sure
    // that it has to wait. If the wait swallowed it, the program would never leave its main loop.
    // It must come back with its exit code, 9.
    PostQuitMessage(9);
    ASSERT_EQ(engine->Start("u", "p", "c"), S_OK) << ErrorDescription();
    EXPECT_EQ(engine->Stop(), S_OK);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 9u);
    EXPECT_TRUE(Logged("quit"));
}

// A window procedure cannot capture variables, so the test passes the engine through this global.
// It holds no reference and is valid only while the test's own pointer lives.
CBroadcastEngine* g_nestedEngine = nullptr;
HRESULT g_nestedResult = S_OK;

LRESULT CALLBACK NestedProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP + 7) {
        g_nestedResult = g_nestedEngine->Stop();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST_F(BroadcastEngineTest, HandlersRunByTheWaitsCannotStartOrStopAgain) {
    Template("late");
    auto engine = Engine();
    WNDCLASSW wc{};
    wc.lpfnWndProc = NestedProc;
    wc.lpszClassName = L"NestedBroadcastCaller";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, L"NestedBroadcastCaller", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                  nullptr);
    g_nestedEngine = engine;
    // Posted, not sent: the message stays in the queue until Start pumps it, so the handler runs
    // in the middle of Start. The result begins as S_OK, so ERROR_BUSY can only come from the
    // nested Stop. The refused call must not disturb the outer Start, and a Stop made afterwards
    // works as usual.
    PostMessageW(window, WM_APP + 7, 0, 0);
    ASSERT_EQ(engine->Start("u", "p", "c"), S_OK) << ErrorDescription();
    EXPECT_EQ(g_nestedResult, HRESULT_FROM_WIN32(ERROR_BUSY)) << "the handler ran inside Start's wait";
    EXPECT_TRUE(engine->IsRunning());
    EXPECT_EQ(engine->Stop(), S_OK);
    DestroyWindow(window);
}

}  // namespace
