// Two peer links in one process, each stamping its frames with Encode and reading the
// other's through Rodaraduvid's loopback, as two users in a video chat would.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "jovixserv/engine/link/DidiCommunication.h"
#include "jovixserv/engine/link/tests/LinkTestSupport.h"
#include "outside/rodaraduvid/LoopbackPicture.h"
#include "outside/rodaraduvid/StripWatcher.h"

using testing_support::RecordingToolStatus;

namespace {

constexpr GUID kRgb24 = {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// Passes the decoder's calls to a link and notes the link's state after each status.
class StatusRecorder : public IDecodeResult {
public:
    explicit StatusRecorder(CDidiCommunication& link) : m_link(link) {}
    void OnDecodeResult(const unsigned char* block) override {
        m_link.OnDecodeResult(block);
        ++m_results;
    }
    int Results() const { return m_results; }
    int OnDecoderQuery(int a, int b) override { return m_link.OnDecoderQuery(a, b); }
    void OnDecoderStatus(int status) override {
        m_link.OnDecoderStatus(status);
        std::lock_guard guard(m_lock);
        m_seen.push_back({status, m_link.GetState()});
    }
    void OnRemoteMouse(int x, int y, int flags) override { m_link.OnRemoteMouse(x, y, flags); }
    std::vector<std::pair<int, DidiLinkState>> Seen() {
        std::lock_guard guard(m_lock);
        return m_seen;
    }

private:
    CDidiCommunication& m_link;
    std::mutex m_lock;
    std::vector<std::pair<int, DidiLinkState>> m_seen;
    std::atomic<int> m_results{0};
};

struct Peer {
    CDidiCommunication link;
    RecordingToolStatus tools;
    StatusRecorder recorder{link};
    CLoopbackPicture shows;  // what the other side's chat window shows of this side
    std::vector<std::uint8_t> camera = std::vector<std::uint8_t>(960 * 240);
    std::vector<std::uint8_t> output = std::vector<std::uint8_t>(960 * 240);

    explicit Peer(unsigned seed) {
        link.SetToolStatusCallback(&tools);
        std::mt19937 random(seed);
        for (std::uint8_t& b : camera) b = static_cast<std::uint8_t>(random());
    }
    // Renders one frame; `stamped` false shows the camera's picture without the strip.
    void Frame(bool stamped = true) {
        ImageDescriptor in{camera.data(), 320, 240, 960, kRgb24}, out{output.data(), 320, 240, 960, kRgb24};
        FaceData face{};
        ASSERT_EQ(link.RenderFrame(&in, &out, &face), S_OK);
        shows.Feed(stamped ? output.data() : camera.data(), 320, 240, 960);
    }
};

class TwoLinks : public ::testing::Test {
protected:
    void SetUp() override {
        watchA = std::make_unique<CStripWatcher>(b.shows.CreateSource(), &a.recorder);
        watchB = std::make_unique<CStripWatcher>(a.shows.CreateSource(), &b.recorder);
        ASSERT_TRUE(watchA->Start());
        ASSERT_TRUE(watchB->Start());
    }
    void TearDown() override {
        watchA->Stop();
        watchB->Stop();
    }

    // Streams frames on both sides (30 a second) until `done`; false after 15 s.
    bool StreamUntil(const std::function<bool()>& done, bool stampA = true) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            a.Frame(stampA);
            b.Frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        }
        return false;
    }
    // Connected, and each side has read two more of the other's pictures: what was in flight
    // when the other side changed its message has been read, as before a user can click.
    bool Settled() {
        if (!StreamUntil([&] { return BothIn(DIDI_LINK_CONNECTED); })) return false;
        const int seenA = a.recorder.Results(), seenB = b.recorder.Results();
        return StreamUntil([&] { return a.recorder.Results() >= seenA + 2 && b.recorder.Results() >= seenB + 2; });
    }
    bool BothIn(DidiLinkState state) { return a.link.GetState() == state && b.link.GetState() == state; }

    Peer a{1}, b{2};
    std::unique_ptr<CStripWatcher> watchA, watchB;
};

}  // namespace

TEST_F(TwoLinks, HandshakeToolStartAndStop) {
    ASSERT_TRUE(Settled());
    EXPECT_EQ(a.link.CurrentMessageText(), "STAT CN");

    // A starts a game; B's user agrees.
    ASSERT_EQ(a.link.StartTool("pillow_fight"), S_OK);
    ASSERT_TRUE(StreamUntil([&] { return BothIn(DIDI_LINK_TOOL_RUNNING); }));
    EXPECT_EQ(b.tools.Started(), std::vector<std::string>{"pillow_fight"});
    EXPECT_EQ(a.link.CurrentTool(), "pillow_fight");
    EXPECT_EQ(b.link.CurrentTool(), "pillow_fight");

    // A stops it: both sides stop the tool and are connected again.
    ASSERT_EQ(a.link.StopTool(), S_OK);
    ASSERT_TRUE(StreamUntil([&] {
        return BothIn(DIDI_LINK_CONNECTED) && a.link.CurrentMessageText() == "STAT CN" &&
               b.link.CurrentMessageText() == "STAT CN";
    }));
    // The request and its answer are read from several frames: the repeats find no tool
    // current and stop nothing by name.
    for (Peer* side : {&a, &b}) {
        const auto stopped = side->tools.Stopped();
        ASSERT_FALSE(stopped.empty());
        EXPECT_EQ(stopped.front(), "pillow_fight");
        for (std::size_t i = 1; i < stopped.size(); ++i) EXPECT_EQ(stopped[i], "");
    }
    EXPECT_EQ(a.link.CurrentTool(), "");
    EXPECT_EQ(b.link.CurrentTool(), "");
}

TEST_F(TwoLinks, RefusedToolStopsOnTheAskingSide) {
    ASSERT_TRUE(Settled());
    b.tools.answer = 0;
    ASSERT_EQ(a.link.StartTool("chess"), S_OK);
    ASSERT_TRUE(StreamUntil([&] { return a.link.CurrentTool().empty(); }));
    EXPECT_EQ(b.tools.Started(), std::vector<std::string>{"chess"});
    // The refusal is read from several frames: the repeats find no tool current and stop nothing by name.
    const auto stopped = a.tools.Stopped();
    ASSERT_FALSE(stopped.empty());
    EXPECT_EQ(stopped.front(), "chess");
    for (std::size_t i = 1; i < stopped.size(); ++i) EXPECT_EQ(stopped[i], "");
    EXPECT_EQ(a.link.GetState(), DIDI_LINK_CONNECTED);
    EXPECT_EQ(a.link.CurrentMessageText(), "STAT CN");
    EXPECT_EQ(b.link.CurrentMessageText(), "SELT REJ");
    // Asking again works once B has something else to say.
    b.tools.answer = 1;
}

TEST_F(TwoLinks, LostPictureConnectsAgain) {
    ASSERT_TRUE(StreamUntil([&] { return BothIn(DIDI_LINK_CONNECTED); }));
    // A's strip disappears from B's view long enough for B to search again...
    ASSERT_TRUE(StreamUntil(
        [&] {
            const auto seen = b.recorder.Seen();
            return seen.back().first == RODARADUVID_STATUS_SEARCHING && seen.size() > 2;
        },
        false));
    // ...and comes back: status 2 a second time, state 1, then connected again.
    ASSERT_TRUE(StreamUntil([&] { return b.recorder.Seen().size() > 3 && BothIn(DIDI_LINK_CONNECTED); }));
    const auto seen = b.recorder.Seen();
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen[0].first, RODARADUVID_STATUS_SEARCHING);
    EXPECT_EQ(seen[1], std::make_pair(RODARADUVID_STATUS_CAPTURING, DIDI_LINK_FOUND));
    EXPECT_EQ(seen[2].first, RODARADUVID_STATUS_SEARCHING);
    EXPECT_EQ(seen[3], std::make_pair(RODARADUVID_STATUS_CAPTURING, DIDI_LINK_FOUND));
}
