/*
 * Drives the peer link as its decoder would and checks what it sends, which state it reaches and
 * which tool calls it makes. Most protocol cases are rows of one table: a setup brings a fresh
 * link to a state, one text is received, and the outcome is compared. Further tests render noise
 * frames and decode the strip again to see what was really stamped. The last ones run a real
 * decoding loop and use a second thread to check that tool calls neither deadlock with the UI
 * thread nor outlive their callback.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <thread>

#include "jovixserv/engine/link/DidiCommunication.h"
#include "jovixserv/engine/link/tests/LinkTestSupport.h"
#include "outside/rodaraduvid/LoopbackPicture.h"
#include "outside/rodaraduvid/Rodaraduvid.h"
#include "outside/rodaraduvid/StripDecoder.h"
#include "platform/user/Messages.h"
#include "platform/user/Window.h"

using testing_support::RecordingToolStatus;

namespace {

// MEDIASUBTYPE_RGB24
constexpr GUID kRgb24 = {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

DidiLinkBlock BlockWithText(const char* text) {
    DidiLinkBlock block{};
    // The block starts zeroed and the last byte is never written, so a longer text is cut to 39
    // characters and keeps its NUL.
    std::strncpy(block.text, text, sizeof block.text - 1);
    return block;
}

// The link driven as its decoder would drive it.
struct Side {
    CDidiCommunication link;
    RecordingToolStatus tools;

    Side() { link.SetToolStatusCallback(&tools); }
    void Receive(const char* text) {
        const DidiLinkBlock block = BlockWithText(text);
        link.OnDecodeResult(reinterpret_cast<const unsigned char*>(&block));
    }
    void Found() { link.OnDecoderStatus(RODARADUVID_STATUS_CAPTURING); }
    // The order matters: CONN OK completes a connection only once the peer's picture has been
    // found.
    void Connected() {
        Found();
        Receive("CONN OK");
    }
    void Running(const char* tool) {
        Connected();
        // A failed ASSERT leaves only this helper, not the test that called it; the SELT OK is
        // then not sent and the later expectations fail too.
        ASSERT_EQ(link.StartTool(tool), S_OK);
        Receive("SELT OK");
    }
};

// One protocol case. The message, state and tool are those after the received text, while asked
// and stopped list only the calls which that text caused, not those from the setup.
struct Row {
    const char* name;
    std::function<void(Side&)> setup;
    const char* received;
    const char* message;  // current message afterwards
    DidiLinkState state;
    const char* tool;
    std::vector<std::string> asked;    // OnStartTool calls
    std::vector<std::string> stopped;  // OnStopTool calls
};

// GoogleTest finds this overload by its name and prints the row's name in failures instead of raw
// bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class MessageTable : public ::testing::TestWithParam<Row> {};

auto Found = [](Side& s) { s.Found(); };
auto Connected = [](Side& s) { s.Connected(); };

}  // namespace

TEST_P(MessageTable, Row) {
    const Row& row = GetParam();
    Side side;
    row.setup(side);
    // The counts taken here separate the setup's calls from the row's own. In SeltRejRepeated the
    // setup has already stopped "game" once, so one entry is skipped and none may follow.
    const auto askedBefore = side.tools.Started().size();
    const auto stoppedBefore = side.tools.Stopped().size();
    side.Receive(row.received);
    EXPECT_EQ(side.link.CurrentMessageText(), row.message);
    EXPECT_EQ(side.link.GetState(), row.state);
    EXPECT_EQ(side.link.CurrentTool(), row.tool);
    // Local copies, so that both iterators of each range below belong to the same vector.
    const auto asked = side.tools.Started(), stopped = side.tools.Stopped();
    EXPECT_EQ(std::vector<std::string>(asked.begin() + askedBefore, asked.end()), row.asked);
    EXPECT_EQ(std::vector<std::string>(stopped.begin() + stoppedBefore, stopped.end()), row.stopped);
}

INSTANTIATE_TEST_SUITE_P(
    DidiCommunication, MessageTable,
    ::testing::Values(
        Row{"ConnRequest", Found, "CONN", "CONN OK", DIDI_LINK_FOUND, "", {}, {}},
        Row{"ConnOk", Found, "CONN OK", "STAT CN", DIDI_LINK_CONNECTED, "", {}, {}},
        Row{"ConnOther", Found, "CONN BUSY", "CONN", DIDI_LINK_FOUND, "", {}, {}},
        Row{"StatCnInStateOne", Found, "STAT CN", "STAT CN", DIDI_LINK_CONNECTED, "", {}, {}},
        Row{"StatCnAfterSttlAnswer",
            [](Side& s) { s.Running("game"); s.Receive("STTL"); }, "STAT CN", "STAT CN", DIDI_LINK_CONNECTED, "", {}, {}},
        Row{"StatCnInStateTwoOtherwise",
            [](Side& s) { s.Connected(); s.Receive("CONN"); }, "STAT CN", "CONN OK", DIDI_LINK_CONNECTED, "", {}, {}},
        Row{"StatRunInStateTwo", Connected, "STAT RUN", "STAT RUN", DIDI_LINK_TOOL_RUNNING, "", {}, {}},
        Row{"StatRunInStateOne", Found, "STAT RUN", "CONN", DIDI_LINK_FOUND, "", {}, {}},
        Row{"StatErr", Connected, "STAT ERR", "STAT CN", DIDI_LINK_CONNECTED, "", {}, {}},
        Row{"SeltAccepted", Connected, "SELT Ngame", "SELT OK", DIDI_LINK_CONNECTED, "game", {"game"}, {}},
        Row{"SeltRefusedByUser", [](Side& s) { s.Connected(); s.tools.answer = 0; }, "SELT Ngame", "SELT REJ",
            DIDI_LINK_CONNECTED, "", {"game"}, {}},
        Row{"SeltOtherToolWhileOneIsCurrent", [](Side& s) { s.Running("game"); }, "SELT Nchess", "SELT REJ",
            DIDI_LINK_TOOL_RUNNING, "game", {}, {}},
        Row{"SeltIgnoredWhileAnswering", [](Side& s) { s.Connected(); s.tools.answer = 0; s.Receive("SELT Ngame"); },
            "SELT Nchess", "SELT REJ", DIDI_LINK_CONNECTED, "", {}, {}},
        Row{"SeltWithoutCallback", [](Side& s) { s.Connected(); s.link.SetToolStatusCallback(nullptr); },
            "SELT Ngame", "SELT REJ", DIDI_LINK_CONNECTED, "", {}, {}},
        Row{"SeltOk", [](Side& s) { s.Connected(); ASSERT_EQ(s.link.StartTool("game"), S_OK); }, "SELT OK",
            "STAT RUN", DIDI_LINK_TOOL_RUNNING, "game", {}, {}},
        Row{"SeltRej", [](Side& s) { s.Connected(); ASSERT_EQ(s.link.StartTool("game"), S_OK); }, "SELT REJ",
            "STAT CN", DIDI_LINK_CONNECTED, "", {}, {"game"}},
        Row{"SeltOkRepeatedAfterStopAsked",
            [](Side& s) { s.Running("game"); ASSERT_EQ(s.link.StopTool(), S_OK); }, "SELT OK", "STTL",
            DIDI_LINK_TOOL_RUNNING, "game", {}, {}},
        Row{"SeltOkNotAsked", Connected, "SELT OK", "STAT CN", DIDI_LINK_CONNECTED, "", {}, {}},
        Row{"SeltRejRepeated",
            [](Side& s) { s.Connected(); ASSERT_EQ(s.link.StartTool("game"), S_OK); s.Receive("SELT REJ"); },
            "SELT REJ", "STAT CN", DIDI_LINK_CONNECTED, "", {}, {}},
        Row{"SttlWithTool", [](Side& s) { s.Running("game"); }, "STTL", "STTL OK", DIDI_LINK_CONNECTED, "", {},
            {"game"}},
        Row{"SttlWithoutTool", Connected, "STTL", "STTL FAIL", DIDI_LINK_CONNECTED, "", {}, {""}},
        Row{"SttlAnswer", [](Side& s) { s.Running("game"); ASSERT_EQ(s.link.StopTool(), S_OK); }, "STTL OK",
            "STAT CN", DIDI_LINK_CONNECTED, "", {}, {"game"}},
        Row{"Unparsable", Connected, "HELLO THERE", "STAT CN", DIDI_LINK_CONNECTED, "", {}, {}},
        Row{"Empty", Connected, "", "STAT CN", DIDI_LINK_CONNECTED, "", {}, {}}),
    [](const ::testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

// A new capture restarts the handshake from whatever state the link was in, including a running
// tool.
TEST(DidiCommunication, DecoderStatusTwoTwiceStartsOver) {
    Side side;
    side.Running("game");
    ASSERT_EQ(side.link.GetState(), DIDI_LINK_TOOL_RUNNING);
    side.Found();
    EXPECT_EQ(side.link.GetState(), DIDI_LINK_FOUND);
    EXPECT_EQ(side.link.CurrentMessageText(), "CONN");
    EXPECT_EQ(side.link.CurrentTool(), "");  // re-capture clears the tool
    // Searching alone does not drop the link; the state stays at found.
    side.link.OnDecoderStatus(RODARADUVID_STATUS_SEARCHING);
    EXPECT_EQ(side.link.GetState(), DIDI_LINK_FOUND);
    side.Found();
    EXPECT_EQ(side.link.GetState(), DIDI_LINK_FOUND);
    EXPECT_EQ(side.link.CurrentMessageText(), "CONN");
}

TEST(DidiCommunication, LosingThePeerStopsTheCurrentTool) {
    for (const int status : {RODARADUVID_STATUS_STANDBY, RODARADUVID_STATUS_CAPTURING}) {
        // A fresh side for each status, because the first report has already taken the tool away.
        Side side;
        side.Running("game");
        side.link.OnDecoderStatus(status);
        EXPECT_EQ(side.link.CurrentTool(), "");
        EXPECT_EQ(side.tools.Stopped(), std::vector<std::string>{"game"}) << status;
        side.link.OnDecoderStatus(status);  // no tool any more: nothing to stop
        EXPECT_EQ(side.tools.Stopped().size(), 1u);
    }
}

// The tool manager answers the start question on the UI thread, which takes the block lock
// for every mouse event on the preview: the question must be asked with no lock held.
TEST(DidiCommunication, MouseEventsGoThroughWhileTheStartQuestionWaits) {
    struct AskingManager : IToolStatusCB {
        CDidiCommunication* link = nullptr;
        // Starts as a failure, so S_OK at the end proves that the mouse event was really
        // delivered.
        HRESULT mouse = E_FAIL;
        int OnStartTool(const char*, int) override {
            // The "UI thread" moves the mouse while the question is open.
            auto ui = std::async(std::launch::async, [this] { return link->OnMouseEvent(5, 6, 0x100); });
            // Aborting is deliberate: the future from std::async waits for its task when
            // destroyed, so a plain test failure would hang on the same deadlock.
            if (ui.wait_for(std::chrono::seconds(20)) != std::future_status::ready) std::abort();  // a deadlock
            mouse = ui.get();
            return 1;
        }
        void OnStopTool(const char*, int) override {}
        void OnToolReserved() override {}
    } manager;
    // Declared after the manager, so the link that points to the manager is destroyed first.
    Side side;
    manager.link = &side.link;
    side.Connected();
    side.link.SetToolStatusCallback(&manager);
    side.Receive("SELT Ngame");
    EXPECT_EQ(manager.mouse, S_OK);
    EXPECT_EQ(side.link.CurrentMessageText(), "SELT OK");
    EXPECT_EQ(side.link.CurrentTool(), "game");
}

TEST(DidiCommunication, ToolCallsNeedTheirState) {
    Side side;
    // The argument is checked before the state: the link is still idle here, yet the answer is
    // E_INVALIDARG.
    EXPECT_EQ(side.link.StartTool(nullptr), E_INVALIDARG);
    side.Found();
    EXPECT_EQ(side.link.StartTool("game"), DIDI_E_WRONG_STATE);
    EXPECT_EQ(side.link.StopTool(), DIDI_S_NO_TOOL);
    side.Receive("CONN OK");
    EXPECT_EQ(side.link.StartTool(std::string(34, 'x').c_str()), E_INVALIDARG);  // would not fit the block
    side.link.SetToolStatusCallback(nullptr);
    EXPECT_EQ(side.link.StartTool("game"), DIDI_E_NO_CALLBACK);
    side.link.SetToolStatusCallback(&side.tools);
    // "SELT N" takes 6 characters, so 33 more make 39 and the NUL fills the 40 bytes; the 34 tried
    // above would leave no room for it.
    EXPECT_EQ(side.link.StartTool(std::string(33, 'x').c_str()), S_OK);
    EXPECT_EQ(side.link.CurrentMessageText(), "SELT N" + std::string(33, 'x'));
    EXPECT_EQ(side.link.StartTool("game"), DIDI_E_TOOL_CURRENT);
    // The tool is current but the peer has not answered, so the state is still connected and there
    // is nothing running to stop.
    EXPECT_EQ(side.link.StopTool(), DIDI_E_WRONG_STATE);  // not running yet
    side.Receive("SELT OK");
    side.link.SetToolStatusCallback(nullptr);
    // The missing callback is noticed before anything is sent, so the StopTool below still finds
    // the tool running.
    EXPECT_EQ(side.link.StopTool(), DIDI_E_NO_CALLBACK);
    side.link.SetToolStatusCallback(&side.tools);
    EXPECT_EQ(side.link.StopTool(), S_OK);
    EXPECT_EQ(side.link.CurrentMessageText(), "STTL");
}

TEST(DidiCommunication, MouseEventsFace) {
    CDidiCommunication link;
    IMouseEvents* mouse = link.GetMouseEvents();
    void* object = nullptr;
    EXPECT_EQ(mouse->QueryInterface(IID_IUnknown, &object), S_OK);
    EXPECT_EQ(object, mouse);
    EXPECT_EQ(mouse->QueryInterface(IID_IMouseEvents, &object), S_OK);
    EXPECT_EQ(mouse->QueryInterface(GUID_NULL, &object), E_NOINTERFACE);
    // The counts are fixed, so the successful QueryInterface calls above need no matching Release.
    EXPECT_EQ(mouse->AddRef(), 2u);
    EXPECT_EQ(mouse->Release(), 1u);
    EXPECT_EQ(link.OnDecoderQuery(1, 2), 3);
}

namespace {

// A 320 x 240 bottom-up frame with a picture of noise.
struct Frame {
    // A row is 320 pixels of 3 bytes, 960 in all, which is already a multiple of 4 and needs no
    // padding.
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(960 * 240);
    ImageDescriptor Descriptor() { return {pixels.data(), 320, 240, 960, kRgb24}; }
    // Memory starts with the bottom row, so y counts from the top: (100, 100) lies at 139 * 960 +
    // 300 = 133740.
    const std::uint8_t* Pixel(int x, int y) const { return pixels.data() + (239 - y) * 960 + x * 3; }
};

Frame Noise(unsigned seed) {
    Frame frame;
    std::mt19937 random(seed);
    // Values stay below 200, so no noise pixel can pass for the white mark that the press test
    // looks for. The fixed seed gives the same picture on every run.
    for (std::uint8_t& b : frame.pixels) b = static_cast<std::uint8_t>(random() % 200);
    return frame;
}

DidiLinkBlock ReadStrip(const Frame& frame) {
    CStripDecoder decoder;
    DidiLinkBlock block{};
    const StripPicture picture{frame.pixels.data(), 320, 240, 960, StripPixelFormat::Rgb24};
    // EXPECT and not ASSERT, since a fatal assertion can only be used in a function returning
    // void. After a failure the block may not hold a decoded strip.
    EXPECT_TRUE(decoder.Decode(picture, reinterpret_cast<std::uint8_t*>(&block)));
    return block;
}

}  // namespace

TEST(DidiCommunication, RenderFrameStampsTheCurrentMessage) {
    Side side;
    Frame in = Noise(1), out;
    FaceData face{};
    ASSERT_EQ(side.link.RenderFrame(nullptr, nullptr, &face), E_POINTER);
    ImageDescriptor inD = in.Descriptor(), outD = out.Descriptor();
    ASSERT_EQ(side.link.RenderFrame(&inD, &outD, &face), S_OK);
    EXPECT_EQ(ReadStrip(out).text[0], 0);  // nothing to say yet
    // The picture is the camera's outside the strip's rows.
    EXPECT_EQ(std::memcmp(in.pixels.data() + 960 * 10, out.pixels.data() + 960 * 10, 960 * 230), 0);

    // The peer's block is kept: its engine bytes go to the engine, its text bytes behind
    // our own message stay as they were.
    DidiLinkBlock peer = BlockWithText("CONN OK EXTRA WORDS HERE");
    side.Found();
    side.link.OnDecodeResult(reinterpret_cast<const unsigned char*>(&peer));
    ASSERT_EQ(side.link.RenderFrame(&inD, &outD, &face), S_OK);
    DidiLinkBlock stamped = ReadStrip(out);
    // The peer's CONN OK moved the link on to STAT CN. The comparison ends at the NUL stamped
    // behind it, before the peer's leftover words.
    EXPECT_STREQ(stamped.text, "STAT CN");
    EXPECT_EQ(stamped.engineData[0], 'D');  // the engine wrote its own data

    // Standby: nothing is sent; the text's first bytes are cleared, the rest stays.
    side.link.OnDecoderStatus(RODARADUVID_STATUS_STANDBY);
    EXPECT_EQ(side.link.GetState(), DIDI_LINK_IDLE);
    ASSERT_EQ(side.link.RenderFrame(&inD, &outD, &face), S_OK);
    stamped = ReadStrip(out);
    EXPECT_EQ(std::memcmp(stamped.text, "\0\0\0\0", 4), 0);
    // Covers the remaining 36 of the 40 text bytes. "STAT CN" was stamped in between, yet the
    // peer's "OK" is still there, so the outgoing text must not be written into the kept block.
    EXPECT_EQ(std::memcmp(stamped.text + 4, peer.text + 4, 36), 0);
}

TEST(DidiCommunication, PressSurvivesAMoveUntilRendered) {
    CDidiCommunication link;
    Frame in = Noise(2), out;
    FaceData face{};
    ImageDescriptor inD = in.Descriptor(), outD = out.Descriptor();
    // The engine marks a press with a white cross.
    EXPECT_EQ(link.OnMouseEvent(100, 100, 0x100), S_OK);
    // A move without the button, arriving before any frame was rendered, must not overwrite the
    // waiting press.
    EXPECT_EQ(link.OnMouseEvent(150, 150, 0), S_OK);
    // The peer's press is kept apart from the local one, so a single frame shows both marks.
    link.OnRemoteMouse(200, 120, 0x100);
    ASSERT_EQ(link.RenderFrame(&inD, &outD, &face), S_OK);
    for (auto [x, y] : {std::pair{100, 100}, std::pair{200, 120}}) {
        const std::uint8_t* p = out.Pixel(x, y);
        EXPECT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255) << x;
    }
    // The position of the swallowed move must show the plain camera pixel.
    EXPECT_EQ(std::memcmp(out.Pixel(150, 150), in.Pixel(150, 150), 3), 0);
    // The event was consumed: the next frame has no press.
    ASSERT_EQ(link.RenderFrame(&inD, &outD, &face), S_OK);
    EXPECT_EQ(std::memcmp(out.Pixel(100, 100), in.Pixel(100, 100), 3), 0);
    // A move after the frame is taken again.
    EXPECT_EQ(link.OnMouseEvent(100, 100, 0x100), S_OK);
    ASSERT_EQ(link.RenderFrame(&inD, &outD, &face), S_OK);
    EXPECT_EQ(out.Pixel(100, 100)[0], 255);
}

TEST(DidiCommunication, StartDecodingMapsTheDecodersAnswers) {
    CDidiCommunication link;
    EXPECT_EQ(link.StartDecoding(nullptr), E_INVALIDARG);
    HWND window = reinterpret_cast<HWND>(0x1234);
    // With no source factory the decoder has no picture to open, which is how the failing start is
    // produced.
    RodaraduvidSetSourceFactory(nullptr);
    EXPECT_EQ(link.StartDecoding(window), E_FAIL);  // no picture for the window

    CLoopbackPicture loopback;
    RodaraduvidSetSourceFactory([&](HWND w) { return w == window ? loopback.CreateSource() : nullptr; });
    EXPECT_EQ(link.StartDecoding(window), S_OK);
    EXPECT_EQ(link.StartDecoding(window), S_OK);  // already watching

    // A peer's frame in the watched window connects the link.
    CDidiCommunication peer;
    // The peer watches no window itself; this status alone gives it a CONN to put into its frames.
    peer.OnDecoderStatus(RODARADUVID_STATUS_CAPTURING);
    Frame in = Noise(3), out;
    FaceData face{};
    ImageDescriptor inD = in.Descriptor(), outD = out.Descriptor();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Decoding runs on its own thread, so frames are fed until the answer shows up, for at most
    // ten seconds.
    while (link.CurrentMessageText() != "CONN OK" && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(peer.RenderFrame(&inD, &outD, &face), S_OK);
        loopback.Feed(out.pixels.data(), 320, 240, 960);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The peer never reads this link's frames and so never confirms, which keeps the state at
    // found.
    EXPECT_EQ(link.GetState(), DIDI_LINK_FOUND);
    EXPECT_EQ(link.CurrentMessageText(), "CONN OK");  // the peer's CONN answered
    EXPECT_EQ(link.StopDecoding(), S_OK);
    EXPECT_EQ(link.GetState(), DIDI_LINK_IDLE);  // standby reported last
    EXPECT_EQ(link.CurrentMessageText(), "");
    // The factory's lambda refers to the local window and loopback, so it must be removed before
    // they go out of scope.
    RodaraduvidSetSourceFactory(nullptr);
}

// A tool manager like the program's: it answers a peer's request on the UI thread (its
// window's thread) while the decoder's thread waits, and goes with the main window at quit.
class UiThreadManager final : public IToolStatusCB {
public:
    // The flags are static so that the test can read them without touching a manager that may be
    // gone.
    static inline std::atomic<bool> inCall{false};
    static inline std::atomic<bool> callEnded{false};

    UiThreadManager() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (message == WM_USER + 1) return 1;  // the user agrees
            return DefWindowProcW(hwnd, message, wParam, lParam);
        };
        wc.lpszClassName = L"LinkTestManager";
        RegisterClassW(&wc);
        // A message-only window belongs to the thread that creates it, here the test's main
        // thread. Only that thread can run its procedure, and it is also the one that must destroy
        // it.
        m_window = CreateWindowExW(0, L"LinkTestManager", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    }
    ~UiThreadManager() { DestroyWindow(m_window); }

    int OnStartTool(const char*, int) override {
        inCall = true;
        // Sent from the decoder's thread, this blocks until the window's thread serves messages.
        const int answer = static_cast<int>(SendMessageW(m_window, WM_USER + 1, 0, 0));
        m_answers.push_back(answer);  // touches the manager after the wait
        // Set only after the last access to a member, so a true value means that the manager may
        // be destroyed.
        callEnded = true;
        return answer;
    }
    void OnStopTool(const char*, int) override {}
    void OnToolReserved() override {}

private:
    HWND m_window = nullptr;
    std::vector<int> m_answers;
};

// Shut-down as the program does it: the callback is cleared while a peer's request is being
// answered, and the manager goes at once. Clearing must wait for the running call (serving
// the UI thread's messages meanwhile), or the call ends in a manager that is gone.
TEST(DidiCommunication, ClearingTheCallbackWaitsForTheRunningRequestBeforeTheManagerGoes) {
    Side side;
    side.Connected();
    auto manager = std::make_unique<UiThreadManager>();
    side.link.SetToolStatusCallback(manager.get());
    std::atomic<bool> decoded{false};
    std::thread decoder([&] {
        side.Receive("SELT Ngame");  // the peer's request, on the decoder's thread
        decoded = true;
    });
    while (!UiThreadManager::inCall) std::this_thread::yield();
    // The decoder's thread is waiting for an answer from this very thread. Waiting here without
    // serving sent messages would therefore block both for good.
    side.link.SetToolStatusCallback(nullptr);
    // Must be checked before the reset below, which is the moment a call still running would lose
    // its manager.
    EXPECT_TRUE(UiThreadManager::callEnded) << "the callback was cleared while the manager was still in use";
    manager.reset();
    // Whatever happened, the decoder's thread gets its answer before the test ends.
    while (!decoded) {
        // The 10 ms limit makes the loop look at the flag again even when no message arrives.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    decoder.join();
    // The user's answer is still applied, although the callback was cleared while the question was
    // open.
    EXPECT_EQ(side.link.CurrentMessageText(), "SELT OK");
}
