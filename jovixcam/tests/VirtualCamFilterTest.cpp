// The virtual camera filter in this process: a graph of filter -> sample grabber -> null
// renderer, and this process as the hand-over writer (it holds the mapping, and the frames
// lie in its frame arena).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdint>
#include <cwchar>
#include <mutex>
#include <string>
#include <vector>

#include "jovixcam/CamLogo.h"
#include "jovixcam/CamMessages.h"
#include "jovixcam/VirtualCamFilter.h"
#include "platform/dshow/CreateObject.h"
#include "jovixcam/VirtualCamPin.h"
#include "platform/com/RunningObjectTable.h"
#include "platform/com/TaskMem.h"
#include "platform/com/tests/RunningNames.h"
#include "platform/dshow/DShow.h"
#include "platform/dshow/tests/TestFilters.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/FrameArena.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Process.h"
#include "platform/user/Window.h"

namespace {

using testing_support::PinOf;

// One sample as the grabber saw it, times in 100 ns units. The -1 defaults can't be taken for the
// first slot, which starts at 0.
struct Delivered {
    REFERENCE_TIME start = -1;
    REFERENCE_TIME end = -1;
    std::vector<BYTE> bytes;
};

// Filled on the delivering thread and read on the test's thread, so m_samples is touched only
// under m_lock, and readers get copies.
class Recorder : public testing_support::CTestGrabberCB {
public:
    HRESULT STDMETHODCALLTYPE SampleCB(double, IMediaSample* sample) override {
        Delivered d;
        sample->GetTime(&d.start, &d.end);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        // The bytes are copied because the sample's buffer goes back to its allocator for reuse
        // once the callback and the renderer are done with it.
        d.bytes.assign(data, data + sample->GetActualDataLength());
        std::lock_guard guard(m_lock);
        m_samples.push_back(std::move(d));
        m_changed.notify_all();
        return S_OK;
    }
    std::vector<Delivered> Samples() {
        std::lock_guard guard(m_lock);
        return m_samples;
    }
    // The samples once at least `count` have arrived (the pin delivers on a thread of its queue).
    std::vector<Delivered> WaitFor(size_t count) {
        std::unique_lock lock(m_lock);
        // Gives up after 20 s and returns what there is, so the result can be shorter than
        // `count`, and callers check its size before indexing. It can also be longer, if more
        // samples came in before the lock was taken again.
        m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_samples.size() >= count; });
        return m_samples;
    }
    void Clear() {
        std::lock_guard guard(m_lock);
        m_samples.clear();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Delivered> m_samples;
};

// This process as the writer: it holds the hand-over mapping.
class WriterMapping {
public:
    WriterMapping() {
        // INVALID_HANDLE_VALUE asks for a mapping backed by the paging file, found by other users
        // through its name alone.
        m_mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(CamFrameHeader),
                                       kCamMappingName);
        m_view = MapViewOfFile(m_mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(CamFrameHeader));
    }
    ~WriterMapping() {
        if (m_view != nullptr) UnmapViewOfFile(m_view);
        if (m_mapping != nullptr) CloseHandle(m_mapping);
    }
    bool Ok() const { return m_view != nullptr; }
    void Unmap() {
        UnmapViewOfFile(m_view);
        // Cleared so that Ok() turns false and the destructor doesn't unmap the same view twice.
        m_view = nullptr;
    }

private:
    HANDLE m_mapping = nullptr;
    void* m_view = nullptr;
};

// A frame in this process's arena: row r starts with the bytes r, r + 1, r + 2 (mod 256).
class ArenaFrame {
public:
    // Rows are padded to a multiple of 4 bytes, as in a DIB: width 320 gives 960, which stays 960,
    // while 321 would give 963 and be padded to 964.
    ArenaFrame(int width, int height) : m_stride((width * 3 + 3) & ~3), m_height(height) {
        m_block = static_cast<BYTE*>(platform::FrameArena::Own().Allocate(Size()));
        // Neighbouring rows differ by one in each byte, so a shifted or flipped picture doesn't
        // compare equal. Byte 5 of row 10 is 15. The values wrap at 256, so in a 480-row frame row
        // 256 equals row 0.
        for (int r = 0; r < height; ++r)
            for (int i = 0; i < m_stride; ++i) m_block[r * m_stride + i] = static_cast<BYTE>(r + i);
    }
    // The block goes with the object, so an ArenaFrame has to outlive the handling of each header
    // that carries its offset.
    ~ArenaFrame() { platform::FrameArena::Own().Free(m_block); }
    size_t Size() const { return static_cast<size_t>(m_stride) * m_height; }
    const BYTE* Data() const { return m_block; }
    uint32_t Offset() const { return platform::FrameArena::Own().OffsetOf(m_block); }

private:
    int m_stride, m_height;
    BYTE* m_block;
};

// Tests either call MakeFilter alone, to talk to the camera without a graph, or Build and then
// Run, to have frames delivered. They then act as the writer through OnFrameHeader or
// SendCopyData, and read the outcome from m_recorder.
class VirtualCamFilterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_writer.Ok()); }
    // Stops delivery before the members go; m_control is empty in tests that never built a graph.
    void TearDown() override {
        if (m_control) m_control->Stop();
    }
    void MakeFilter() {
        // The factory lambda keeps the raw object pointer beside the interface, because tests call
        // methods that IBaseFilter doesn't have. m_cam holds no reference: it is good only while
        // something else, normally m_filter, keeps the camera alive.
        CUnknown* created = nullptr;
        ASSERT_EQ(CreateObject([&](HRESULT* hr) { return created = CVirtualCamFilter::CreateInstance(nullptr, hr); },
                               IID_IBaseFilter, m_filter),
                  S_OK);
        m_cam = static_cast<CVirtualCamFilter*>(created);
    }
    // filter -> grabber -> null renderer; `type` fixes the connection's type.
    void Build(const AM_MEDIA_TYPE* type = nullptr) {
        // An existing camera is kept, so a test can prepare it before building or put a second
        // graph around the same one.
        if (!m_filter) MakeFilter();
        // The pointers are emptied before new objects are written into them. The control interface
        // belongs to the graph and would keep the old one alive.
        m_control.Release();
        m_graph.Release();
        m_grabber.Release();
        m_sink.Release();
        DShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&m_graph));
        DShowCreateInstance(CLSID_SampleGrabber, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&m_grabber));
        DShowCreateInstance(CLSID_NullRenderer, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&m_sink));
        CComPtr<ISampleGrabber> grab;
        m_grabber->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&grab));
        // 0 selects SampleCB, which gets the media sample with its times; BufferCB would get only
        // a start time and a buffer.
        grab->SetCallback(&m_recorder, 0);
        m_graph->AddFilter(m_filter, L"Dezodu");
        m_graph->AddFilter(m_grabber, L"Grabber");
        m_graph->AddFilter(m_sink, L"Sink");
        // ConnectDirect with a type allows that type and no filter in between. Without one the
        // pins agree on a type themselves.
        if (type != nullptr)
            ASSERT_EQ(m_graph->ConnectDirect(PinOf(m_filter, PINDIR_OUTPUT), PinOf(m_grabber, PINDIR_INPUT), type),
                      S_OK);
        else
            ASSERT_EQ(m_graph->Connect(PinOf(m_filter, PINDIR_OUTPUT), PinOf(m_grabber, PINDIR_INPUT)), S_OK);
        ASSERT_EQ(m_graph->Connect(PinOf(m_grabber, PINDIR_OUTPUT), PinOf(m_sink, PINDIR_INPUT)), S_OK);
        m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_control));
    }
    // Run may return S_FALSE while the filters are still changing state, so any success code will
    // do.
    void Run() { ASSERT_TRUE(SUCCEEDED(m_control->Run())); }
    // A header the camera should accept, for tests to send as it is or to spoil. `t` is a stream
    // time in 100 ns units and is added to the stream start, so the graph must be running first.
    // Width and height have to match the frame, because the length is taken from the frame itself.
    CamFrameHeader Header(const ArenaFrame& frame, REFERENCE_TIME t, int width = 320, int height = 240) {
        CamFrameHeader header{};
        header.kind = 2;
        header.width = width;
        header.height = height;
        header.time = m_cam->StreamStart() + t;
        header.frameAddress = frame.Offset();
        header.frameLength = static_cast<int32_t>(frame.Size());
        header.processId = GetCurrentProcessId();
        return header;
    }
    // SendMessageW returns only when the window procedure has answered, so the data need not
    // outlive the call, and the result is the camera's own answer.
    LRESULT SendCopyData(ULONG_PTR kind, const void* data, DWORD size) {
        COPYDATASTRUCT copy{kind, size, const_cast<void*>(data)};
        return SendMessageW(m_cam->Window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
    }
    // The size in the pin's first media type, which is what a new connection would be offered; an
    // existing connection may have another. Gives 0 x 0 if the type has no video header.
    SIZE OfferedSize() {
        CMediaType type;
        EXPECT_EQ(m_cam->Pin()->GetMediaType(0, &type), S_OK);
        const VIDEOINFOHEADER* info = VideoInfoOf(&type);
        return info != nullptr ? SIZE{info->bmiHeader.biWidth, info->bmiHeader.biHeight} : SIZE{0, 0};
    }

    // Members are destroyed from last to first, so the mapping and the recorder outlive the graph
    // and the camera that use them.
    WriterMapping m_writer;
    Recorder m_recorder;
    CComPtr<IBaseFilter> m_filter;
    CVirtualCamFilter* m_cam = nullptr;
    CComPtr<IGraphBuilder> m_graph;
    CComPtr<IBaseFilter> m_grabber, m_sink;
    CComPtr<IMediaControl> m_control;
};

TEST_F(VirtualCamFilterTest, TimeGateDeliversOneFramePerSlot) {
    struct Case {
        const char* name;
        std::vector<REFERENCE_TIME> arrivals;  // stream times of the headers
        std::vector<REFERENCE_TIME> stamps;    // sample start times delivered
    };
    // Slots are 400000 units (40 ms) long and the stamps are multiples of that. 10150000 lies in
    // slot 25, which starts at 10000000. 1300000 and 1500000 both lie in slot 3, so only one frame
    // comes through, stamped 1200000; 1700000 lies in slot 4 and is stamped 1600000.
    const Case cases[] = {
        {"20 ms arrivals, 40 ms frames",
         {0, 200000, 400000, 600000, 800000, 1000000, 1200000},
         {0, 400000, 800000, 1200000}},
        {"a frame before the start", {-1, -400000}, {}},
        {"a 1 s gap", {0, 10150000}, {0, 10000000}},
        {"late frames skip the slots they missed", {1300000, 1500000, 1700000}, {1200000, 1600000}},
    };
    ArenaFrame frame(320, 240);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Build makes a new camera only when m_filter is empty. Each case needs one that has
        // served no slot yet, or the times of the case before would count against it.
        m_filter.Release();
        m_control.Release();
        m_graph.Release();
        Build();
        Run();
        // The recorder is shared by all cases, so the samples of the previous one have to go.
        m_recorder.Clear();
        for (REFERENCE_TIME t : c.arrivals) m_cam->OnFrameHeader(Header(frame, t));
        // A last frame far on: once it is through, everything before it is.
        m_cam->OnFrameHeader(Header(frame, 1000 * 400000));
        // One more than the expected stamps, for the last frame.
        auto samples = m_recorder.WaitFor(c.stamps.size() + 1);
        m_control->Stop();
        ASSERT_FALSE(samples.empty());
        // If too many frames got through, the wait can end before the last frame is in, and this
        // check fails instead of the surplus going unseen.
        EXPECT_EQ(samples.back().start, 1000 * 400000);
        samples.pop_back();
        std::vector<REFERENCE_TIME> stamps;
        for (const Delivered& d : samples) {
            stamps.push_back(d.start);
            EXPECT_EQ(d.end - d.start, 400000);
        }
        EXPECT_EQ(stamps, c.stamps);
    }
}

// A writer that says its rate at its connection is followed: the rate is offered in the
// media type, and a reader that does not ask for one gets every frame, each stamped with the
// slot it belongs to, also when frames come a little early or late.
TEST_F(VirtualCamFilterTest, AReaderThatDoesNotAskGetsEveryFrameAtTheWritersRate) {
    // 30 frames a second in 100 ns units, different from the 400000 that applies when no rate is
    // given.
    constexpr REFERENCE_TIME kWriter = 333333;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kCamSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const LONGLONG said = kWriter;
    // Written before Build creates the camera, so that the rate is there before the type is
    // offered and the pins connect.
    RegSetValueEx(key, L"source sample", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&said), sizeof said);
    RegCloseKey(key);
    Build();
    CMediaType offered;
    ASSERT_EQ(m_cam->Pin()->GetMediaType(0, &offered), S_OK);
    EXPECT_EQ(VideoInfoOf(&offered)->AvgTimePerFrame, kWriter);
    Run();
    ArenaFrame frame(320, 240);
    // Each offset is below half a frame (166666), so the nearest slot is still the frame's own.
    // Frame 4 arrives at 1333332 - 150000 = 1183332, which is 3.55 slots in, and must still be
    // stamped 1333332; rounding down would put it in slot 3. The first offset is 0 because a frame
    // before the stream start would be dropped.
    const REFERENCE_TIME jitter[] = {0, 100000, -100000, 50000, -150000, 0, 120000, -60000, 0, 10000};
    std::vector<REFERENCE_TIME> expected;
    for (int k = 0; k < 10; ++k) {
        m_cam->OnFrameHeader(Header(frame, k * kWriter + jitter[k]));
        expected.push_back(k * kWriter);
    }
    // A frame dropped by the gate leaves this one short, so the wait runs its full time and the
    // comparison below fails.
    auto samples = m_recorder.WaitFor(expected.size());
    m_control->Stop();
    std::vector<REFERENCE_TIME> stamps;
    for (const Delivered& d : samples) {
        stamps.push_back(d.start);
        EXPECT_EQ(d.end - d.start, kWriter);
    }
    EXPECT_EQ(stamps, expected);
}

TEST_F(VirtualCamFilterTest, DeliversTheWritersFrameWithTheLogo) {
    Build();
    Run();
    ArenaFrame frame(320, 240);
    m_cam->OnFrameHeader(Header(frame, 0));
    const auto samples = m_recorder.WaitFor(1);
    ASSERT_EQ(samples.size(), 1u);
    // A copy, because the overlay draws into the buffer it is given. The last argument says
    // whether the rows are bottom-up, as they are here.
    std::vector<BYTE> expected(frame.Data(), frame.Data() + frame.Size());
    CCamLogo::Overlay(expected.data(), 320, 240, 960, true);
    EXPECT_EQ(samples[0].bytes, expected);
}

TEST_F(VirtualCamFilterTest, ForgedHeadersAreIgnored) {
    Build();
    Run();
    ArenaFrame frame(320, 240);
    // A live process of ours that others can open, but that has no view of the mapping.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t stranger = fork();
    if (stranger == 0) {
        // The child inherits the parent's view through fork. Unmapping it here affects only the
        // child, and the parent stays the writer.
        m_writer.Unmap();
        HANDLE self = OpenProcess(PROCESS_VM_READ, FALSE, GetCurrentProcessId());  // registers this process
        if (write(ready[1], self != nullptr ? "y" : "n", 1) != 1) _exit(1);
        // The child must never return into the test runner, where it would go on with the tests a
        // second time. It stays alive until the parent kills it.
        for (;;) pause();
    }
    char answer = 0;
    // Blocks until the child has dropped its view and registered, so that the cases below don't
    // race with its setup.
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    HANDLE opened = OpenProcess(PROCESS_VM_READ, FALSE, static_cast<DWORD>(stranger));
    ASSERT_NE(opened, nullptr);  // so only the writer check can refuse its frames
    CloseHandle(opened);
    struct Case {
        const char* name;
        void (*spoil)(CamFrameHeader&, pid_t);
    };
    // Each entry changes one field of an otherwise good header. The right length is 960 x 240 =
    // 230400, so four less gives 230396.
    const Case cases[] = {
        {"another kind", [](CamFrameHeader& h, pid_t) { h.kind = 3; }},
        {"too wide", [](CamFrameHeader& h, pid_t) { h.width = 1921; }},
        {"too high", [](CamFrameHeader& h, pid_t) { h.height = 1081; }},
        {"negative size", [](CamFrameHeader& h, pid_t) { h.width = -320; }},
        {"length other than stride x height", [](CamFrameHeader& h, pid_t) { h.frameLength -= 4; }},
        {"length past the frame", [](CamFrameHeader& h, pid_t) { h.frameLength = 0x7FFFFFFF; }},
        {"no process", [](CamFrameHeader& h, pid_t) { h.processId = 0; }},
        {"a process that is not the writer", [](CamFrameHeader& h, pid_t p) { h.processId = static_cast<uint32_t>(p); }},
        {"a process that does not exist", [](CamFrameHeader& h, pid_t) { h.processId = 0x7FFFFFF0; }},
        {"no frame", [](CamFrameHeader& h, pid_t) { h.frameAddress = 0; }},
    };
    REFERENCE_TIME t = 0;
    size_t delivered = 0;
    for (const Case& c : cases) {
        // Every header gets a slot of its own: the first case sends the bad one at 0 and the good
        // one at 400000, the second at 800000 and 1200000. The time gate therefore never accounts
        // for a missing frame.
        CamFrameHeader header = Header(frame, t);
        t += 400000;
        c.spoil(header, stranger);
        m_cam->OnFrameHeader(header);
        // A refused header must not change the offered size either, not even when its width or
        // height was the field spoiled.
        EXPECT_EQ(OfferedSize().cx, 320) << c.name;
        EXPECT_EQ(OfferedSize().cy, 240) << c.name;
        // A good header after it: only that one comes through.
        m_cam->OnFrameHeader(Header(frame, t));
        t += 400000;
        // One sample is added per case. A bad header that got through would show up as an extra
        // sample or with the wrong start time.
        const auto samples = m_recorder.WaitFor(++delivered);
        EXPECT_EQ(samples.size(), delivered) << c.name;
        // `t` has already moved on to the next case, so the good header's time is one slot back.
        EXPECT_EQ(samples.back().start, t - 400000) << c.name;
    }
    kill(stranger, SIGKILL);
    // Reaps the child, so that no zombie keeps its process id.
    waitpid(stranger, nullptr, 0);
}

// The reader keeps the header mapped while one writer publishes, maps it again for another
// writer, and lets go by itself when its writer ends.
TEST_F(VirtualCamFilterTest, TheHeaderIsKeptWhileItsWriterLivesAndLetGoWhenItEnds) {
    MakeFilter();
    // Writes a header under the calling process's id, opening the mapping by name so that it works
    // in the parent and in the child alike. Only kind, size and process id are set, as no frame is
    // delivered in this test.
    auto publish = [] {
        HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, kCamMappingName);
        auto* header = mapping != nullptr ? static_cast<CamFrameHeader*>(MapViewOfFile(
                                                mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(CamFrameHeader)))
                                          : nullptr;
        if (header != nullptr) {
            header->kind = CamFrameHeader::kKind;
            header->width = 320;
            header->height = 240;
            header->processId = GetCurrentProcessId();
            UnmapViewOfFile(header);
        }
        if (mapping != nullptr) CloseHandle(mapping);
        return header != nullptr;
    };
    ASSERT_TRUE(publish());
    // Called directly, because the camera is in no graph here and nothing else prompts it to read.
    m_cam->ReadSharedHeader();
    EXPECT_EQ(m_cam->HeaderWriter(), GetCurrentProcessId());

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t writer = fork();
    if (writer == 0) {
        HANDLE self = OpenProcess(PROCESS_VM_READ, FALSE, GetCurrentProcessId());  // registers this process
        // Unlike the stranger in the forged header test, this child keeps the view it inherited,
        // so it counts as a writer.
        if (write(ready[1], self != nullptr && publish() ? "y" : "n", 1) != 1) _exit(1);
        for (;;) pause();
    }
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    // The child answers only after publishing, so the read that follows finds its id in the
    // header.
    ASSERT_EQ(answer, 'y');
    m_cam->ReadSharedHeader();
    EXPECT_EQ(m_cam->HeaderWriter(), static_cast<DWORD>(writer));

    kill(writer, SIGKILL);
    // Until it is reaped, a killed child still exists as a zombie under its process id.
    waitpid(writer, nullptr, 0);
    // The worker notices without any signal.
    for (int i = 0; i < 1000 && m_cam->HeaderWriter() != 0; ++i) Sleep(10);
    // The loop above polls for at most 1000 x 10 ms, about 10 s, and leaves early once the writer
    // is gone.
    EXPECT_EQ(m_cam->HeaderWriter(), 0u);

    // Letting go isn't final: the next header published is picked up again.
    ASSERT_TRUE(publish());
    m_cam->ReadSharedHeader();
    EXPECT_EQ(m_cam->HeaderWriter(), GetCurrentProcessId());
    close(ready[0]);
    close(ready[1]);
}

TEST_F(VirtualCamFilterTest, ALargerSourceGivesTheLowerLeftPart) {
    Build();
    Run();
    ArenaFrame big(640, 480);
    // The connection was made at 320 x 240 and keeps that size. Only the type offered for later
    // connections follows the source, hence 640 x 480 here but 320 x 240 x 3 bytes in the sample.
    m_cam->OnFrameHeader(Header(big, 0, 640, 480));
    EXPECT_EQ(OfferedSize().cx, 640);
    EXPECT_EQ(OfferedSize().cy, 480);
    const auto samples = m_recorder.WaitFor(1);
    ASSERT_EQ(samples.size(), 1u);
    ASSERT_EQ(samples[0].bytes.size(), 320u * 240u * 3u);
    std::vector<BYTE> expected(320 * 240 * 3);
    // Rows are bottom-up, so the first 240 of them are the lower half. Of each 1920-byte row the
    // first 960 bytes are the left half.
    for (int r = 0; r < 240; ++r) std::memcpy(&expected[r * 960], big.Data() + r * 1920, 960);
    CCamLogo::Overlay(expected.data(), 320, 240, 960, true);
    EXPECT_EQ(samples[0].bytes, expected);
}

TEST_F(VirtualCamFilterTest, RowsToATopDownDownstreamAreFlipped) {
    // A negative height marks a top-down picture.
    CMediaType topDown = MakeRgb24Type(320, -240, 400000);
    Build(&topDown);
    Run();
    ArenaFrame frame(320, 240);
    m_cam->OnFrameHeader(Header(frame, 0));
    const auto samples = m_recorder.WaitFor(1);
    ASSERT_EQ(samples.size(), 1u);
    std::vector<BYTE> expected(320 * 240 * 3);
    // Row 0 of the source is the bottom one and becomes row 239, the last in memory; row 239
    // becomes row 0.
    for (int r = 0; r < 240; ++r) std::memcpy(&expected[(239 - r) * 960], frame.Data() + r * 960, 960);
    CCamLogo::Overlay(expected.data(), 320, 240, 960, false);
    EXPECT_EQ(samples[0].bytes, expected);
}

// The rows line up, so the frame comes over in one read; it must still land in the
// picture's bottom rows, the right way up, with black above it.
class ShorterSourceTest : public VirtualCamFilterTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ShorterSourceTest, FillsTheBottomRowsTheRightWayUpAndLeavesTheRestBlack) {
    const bool topDown = GetParam();
    CMediaType type = MakeRgb24Type(320, topDown ? -240 : 240, 400000);
    Build(&type);
    Run();
    ArenaFrame frame(320, 200);
    m_cam->OnFrameHeader(Header(frame, 0, 320, 200));
    const auto samples = m_recorder.WaitFor(1);
    ASSERT_EQ(samples.size(), 1u);
    std::vector<BYTE> expected(320 * 240 * 3, 0);
    // Bottom-up, the source fills rows 0 to 199 and leaves 200 to 239 black. Top-down, row 0 goes
    // to 239 and row 199 to 40, so the black rows are 0 to 39. Both are the upper 40 rows of the
    // picture.
    for (int r = 0; r < 200; ++r)
        std::memcpy(&expected[(topDown ? 239 - r : r) * 960], frame.Data() + r * 960, 960);
    CCamLogo::Overlay(expected.data(), 320, 240, 960, !topDown);
    EXPECT_EQ(samples[0].bytes, expected);
}
INSTANTIATE_TEST_SUITE_P(Orientation, ShorterSourceTest, ::testing::Bool());

TEST_F(VirtualCamFilterTest, CopyDataKindsAreCheckedAgainstTheirSizes) {
    MakeFilter();
    // Frame size: exactly 8 bytes, and a size a header could carry.
    const CamFrameSizeRecord size{640, 480};
    EXPECT_EQ(SendCopyData(CAMDATA_FRAME_SIZE, &size, sizeof size), 1);
    EXPECT_EQ(OfferedSize().cx, 640);
    EXPECT_EQ(OfferedSize().cy, 480);
    // The first eight bytes are a good 320 x 240 in little-endian order, so only the record's
    // length is wrong.
    const BYTE twelve[12] = {0x40, 1, 0, 0, 0xF0, 0, 0, 0};
    EXPECT_EQ(SendCopyData(CAMDATA_FRAME_SIZE, twelve, sizeof twelve), 0);
    // Here the length is right and the width is out of range; the offer has to stay at 640 x 480.
    const CamFrameSizeRecord huge{100000, 480};
    EXPECT_EQ(SendCopyData(CAMDATA_FRAME_SIZE, &huge, sizeof huge), 0);
    EXPECT_EQ(OfferedSize().cx, 640);
    // Puts the offer back to the size of the frame sent below, since Build connects with whatever
    // is offered then.
    const CamFrameSizeRecord back{320, 240};
    EXPECT_EQ(SendCopyData(CAMDATA_FRAME_SIZE, &back, sizeof back), 1);

    Build();
    ArenaFrame frame(320, 240);
    CamFrameRefRecord ref{};
    ref.time = 0;
    ref.frameAddress = frame.Offset();
    ref.frameLength = static_cast<int32_t>(frame.Size());
    ref.processId = GetCurrentProcessId();
    // Stopped: nothing.
    EXPECT_EQ(SendCopyData(CAMDATA_FRAME_REF, &ref, sizeof ref), 0);
    Run();
    // A reference carries an absolute time; the stream start itself makes it stream time 0, the
    // first slot.
    ref.time = m_cam->StreamStart();
    // Oversized or short records: nothing.
    std::vector<BYTE> oversized(sizeof ref + 4, 0);
    std::memcpy(oversized.data(), &ref, sizeof ref);
    EXPECT_EQ(SendCopyData(CAMDATA_FRAME_REF, oversized.data(), static_cast<DWORD>(oversized.size())), 0);
    EXPECT_EQ(SendCopyData(CAMDATA_FRAME_REF, &ref, sizeof ref - 4), 0);
    // A well-formed one from the writer: delivered (the answer is 0 all the same), and
    // the first to arrive.
    EXPECT_EQ(SendCopyData(CAMDATA_FRAME_REF, &ref, sizeof ref), 0);
    // The answer is 0 for refused and accepted references alike, so only the recorder shows that
    // one got through.
    auto samples = m_recorder.WaitFor(1);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].start, 0);

    // An inline frame: a short one is ignored, a whole one delivered on the next slot.
    std::vector<BYTE> inline_(320 * 240 * 3, 0x5A);
    // Both inline sends are answered with 1, whole or short. The whole length is 320 x 240 x 3 =
    // 230400 bytes.
    EXPECT_EQ(SendCopyData(CAMDATA_FRAME_INLINE, inline_.data(), 1000), 1);
    EXPECT_EQ(SendCopyData(CAMDATA_FRAME_INLINE, inline_.data(), static_cast<DWORD>(inline_.size())), 1);
    samples = m_recorder.WaitFor(2);
    ASSERT_EQ(samples.size(), 2u);
    // The inline data is pixels alone, with no time of its own. Slot 0 is taken by the reference
    // above, which leaves the slot at 400000.
    EXPECT_EQ(samples[1].start, 400000);
    EXPECT_EQ(samples[1].bytes[0], 0x5A);
}

TEST_F(VirtualCamFilterTest, StreamConfig) {
    MakeFilter();
    CComPtr<IAMStreamConfig> config;
    ASSERT_EQ(PinOf(m_filter, PINDIR_OUTPUT)->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&config)),
              S_OK);
    int count = 0, size = 0;
    EXPECT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(size, 128);
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    // There is one capability, at index 0. An index past the end is answered with S_FALSE, a
    // negative one with an error.
    EXPECT_EQ(config->GetStreamCaps(1, &type, reinterpret_cast<BYTE*>(&caps)), S_FALSE);
    EXPECT_EQ(config->GetStreamCaps(-1, &type, reinterpret_cast<BYTE*>(&caps)), E_INVALIDARG);
    ASSERT_EQ(config->GetStreamCaps(0, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
    EXPECT_EQ(caps.MaxOutputSize.cx, 320);
    EXPECT_EQ(caps.MinFrameInterval, 39215);
    EXPECT_EQ(caps.MaxBitsPerSecond, 110592000);
    EXPECT_EQ(VideoInfoOf(type)->AvgTimePerFrame, 400000);

    // The type returned by GetStreamCaps belongs to the caller, so it is edited in place for all
    // three SetFormat calls and deleted afterwards. A positive duration is taken over, a negative
    // one is refused and leaves the old one standing, and 0 brings back the default of 400000.
    reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->AvgTimePerFrame = 333333;
    EXPECT_EQ(config->SetFormat(type), S_OK);
    EXPECT_EQ(m_cam->FrameDuration(), 333333);
    reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->AvgTimePerFrame = -5;
    EXPECT_EQ(config->SetFormat(type), E_INVALIDARG);
    EXPECT_EQ(m_cam->FrameDuration(), 333333);
    reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->AvgTimePerFrame = 0;
    EXPECT_EQ(config->SetFormat(type), S_OK);
    EXPECT_EQ(m_cam->FrameDuration(), 400000);
    DeleteMediaType(type);

    CComPtr<IKsPropertySet> properties;
    ASSERT_EQ(PinOf(m_filter, PINDIR_OUTPUT)->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&properties)),
              S_OK);
    GUID category{};
    DWORD returned = 0;
    EXPECT_EQ(properties->Get(AMPROPSETID_Pin, 0, nullptr, 0, &category, sizeof category, &returned), S_OK);
    EXPECT_TRUE(IsEqualGUID(category, PIN_CATEGORY_CAPTURE));
    // 8 bytes can't hold a GUID, which takes 16.
    EXPECT_EQ(properties->Get(AMPROPSETID_Pin, 0, nullptr, 0, &category, 8, &returned), E_UNEXPECTED);
    EXPECT_EQ(properties->Set(AMPROPSETID_Pin, 0, nullptr, 0, &category, 16), E_NOTIMPL);
}

TEST_F(VirtualCamFilterTest, FrameDurationFromTheSettingsAndSavedAtTheEnd) {
    struct Case {
        LONGLONG stored;
        REFERENCE_TIME used;
    };
    // 30000 (3 ms) and -1 are not usable durations and give the default; 333333 is used as stored.
    for (const Case c : {Case{30000, 400000}, Case{333333, 333333}, Case{-1, 400000}}) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kCamSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                 nullptr),
                  ERROR_SUCCESS);
        // Has to be stored before the camera is made, as the duration is expected to be in place
        // right after that.
        RegSetValueEx(key, L"sample", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&c.stored), sizeof c.stored);
        MakeFilter();
        EXPECT_EQ(m_cam->FrameDuration(), c.used) << c.stored;
        // No graph has been built, so this is the last reference and the camera ends here.
        m_filter.Release();  // saves the duration
        LONGLONG saved = 0;
        DWORD size = sizeof saved, type = 0;
        EXPECT_EQ(RegQueryValueEx(key, L"sample", nullptr, &type, reinterpret_cast<BYTE*>(&saved), &size),
                  ERROR_SUCCESS);
        // The duration in use is saved, not the one read, so an unusable setting is replaced by
        // 400000.
        EXPECT_EQ(saved, c.used);
        RegCloseKey(key);
    }
}

TEST_F(VirtualCamFilterTest, TheOwnerHearsOfOpeningAndClosing) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.lpszClassName = L"OwnerForTest";
    RegisterClassW(&windowClass);
    // The owner must exist before the camera is made, or there would be nobody to tell of the
    // opening.
    HWND owner = CreateWindowExW(0, L"OwnerForTest", L"Doviv", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                 nullptr);
    ASSERT_NE(owner, nullptr);
    MakeFilter();
    // Fetched now, because m_cam is no longer valid once the filter is released; afterwards the
    // handle serves only for comparison.
    const HWND cameraWindow = m_cam->Window();
    EXPECT_EQ(GetWindowLongPtrW(cameraWindow, CVirtualCamFilter::kEventOffset) != 0, true);
    m_filter.Release();
    // PeekMessageW returns only posted messages. They wait in this thread's queue, so both can be
    // collected after the camera has gone, without a message loop in between.
    MSG msg;
    std::vector<std::pair<UINT, WPARAM>> got;
    while (PeekMessageW(&msg, owner, 0, 0, PM_REMOVE)) got.emplace_back(msg.message, msg.wParam);
    const std::vector<std::pair<UINT, WPARAM>> want = {{WM_CAM_OPENED, reinterpret_cast<WPARAM>(cameraWindow)},
                                                       {WM_CAM_CLOSED, reinterpret_cast<WPARAM>(cameraWindow)}};
    // An exact match: one opening, then one closing, and nothing else posted to the owner.
    EXPECT_EQ(got, want);
    EXPECT_FALSE(IsWindow(cameraWindow));
    DestroyWindow(owner);
}

using testing_support::RunningNames;

// The item name under which a graph is expected in the table. A graph at 0x12345678 in process
// 0x1a2b gives "FilterGraph 12345678 pid 00001a2b". Longer addresses take more digits, 41
// characters at most, which fits the buffer. The address is that of the pointer passed in, so
// callers must pass the same interface pointer the camera registers.
std::wstring GraphItem(IUnknown* graph) {
    wchar_t item[64];
    std::swprintf(item, 64, L"FilterGraph %08llx pid %08x",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(graph)),
                  static_cast<unsigned>(GetCurrentProcessId()));
    return item;
}

// Looks the graph up by its name. The result is empty if any step fails, which the tests take as
// not registered. Otherwise it holds a reference of its own until it is destroyed.
CComPtr<IUnknown> RunningGraph(IUnknown* graph) {
    CComPtr<IRunningObjectTable> table;
    CComPtr<IMoniker> moniker;
    CComPtr<IUnknown> object;
    if (SUCCEEDED(GetRunningObjectTable(0, &table)) && SUCCEEDED(CreateItemMoniker(L"!", GraphItem(graph).c_str(), &moniker)))
        table->GetObject(moniker, &object);
    return object;
}

// References on `object` besides the caller's.
ULONG OtherReferences(IUnknown* object) {
    object->AddRef();
    // Release returns the count that is left. With one reference held by the caller and one by the
    // table, AddRef makes 3, Release gives 2, and the result is 1.
    return object->Release() - 1;
}

TEST_F(VirtualCamFilterTest, TheJoinedGraphIsInTheRunningObjectTable) {
    MakeFilter();
    CComPtr<IGraphBuilder> first, second;
    ASSERT_EQ(DShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&first)), S_OK);
    ASSERT_EQ(DShowCreateInstance(CLSID_FilterGraph, nullptr, IID_IGraphBuilder, reinterpret_cast<void**>(&second)), S_OK);
    // The checks below compare the whole list of names, so it has to start out empty.
    ASSERT_TRUE(RunningNames().empty());

    // Added to a graph: the graph is registered, with a reference of the table's.
    ASSERT_EQ(first->AddFilter(m_filter, L"Dezodu"), S_OK);
    EXPECT_EQ(RunningNames(), std::vector<std::wstring>{L"!" + GraphItem(first)});
    // The temporary gives up its reference at the end of this statement, so it doesn't count in
    // the next check.
    EXPECT_EQ(RunningGraph(first).p, static_cast<IUnknown*>(first.p));
    // The one reference is the table's. The camera must not add its own to the graph it joined, as
    // the graph holds the camera and the two would keep each other alive.
    EXPECT_EQ(OtherReferences(first), 1u);

    // Removed from it: revoked and released.
    ASSERT_EQ(first->RemoveFilter(m_filter), S_OK);
    EXPECT_TRUE(RunningNames().empty());
    EXPECT_EQ(OtherReferences(first), 0u);

    // Joining another graph revokes the earlier registration; leaving revokes the last one.
    ASSERT_EQ(m_filter->JoinFilterGraph(first, L"Dezodu"), S_OK);
    ASSERT_EQ(m_filter->JoinFilterGraph(second, L"Dezodu"), S_OK);
    EXPECT_EQ(RunningNames(), std::vector<std::wstring>{L"!" + GraphItem(second)});
    EXPECT_FALSE(RunningGraph(first));
    EXPECT_EQ(OtherReferences(first), 0u);
    EXPECT_EQ(OtherReferences(second), 1u);
    // A null graph tells the filter that it is leaving.
    ASSERT_EQ(m_filter->JoinFilterGraph(nullptr, nullptr), S_OK);
    EXPECT_TRUE(RunningNames().empty());
    EXPECT_EQ(OtherReferences(second), 0u);
}

TEST_F(VirtualCamFilterTest, AGraphReleasedWhileRegisteredIsLetGoWhenTheCameraJoinsAnother) {
    // The consumer drops its graph without removing the camera: the table still holds it
    // (and it the camera) until the camera joins another graph.
    Build();
    // Built while m_graph still points to the old graph, because the name comes from its address.
    const std::wstring oldName = L"!" + GraphItem(m_graph);
    ASSERT_EQ(RunningNames(), std::vector<std::wstring>{oldName});
    m_control.Release();
    // The table keeps the old graph alive until the camera joins the new one, so the two can't
    // share an address, and their names differ.
    Build();  // releases the old graph and adds the camera to a new one
    EXPECT_EQ(RunningNames(), std::vector<std::wstring>{L"!" + GraphItem(m_graph)});
    FILTER_INFO info{};
    ASSERT_EQ(m_filter->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(m_graph.p));  // the old graph's end did not unjoin it
    // QueryFilterInfo adds a reference to the graph it returns, which the caller has to release.
    if (info.pGraph != nullptr) info.pGraph->Release();
    // Takes the camera out before the test ends, so that the table doesn't keep this graph and the
    // camera alive.
    ASSERT_EQ(m_graph->RemoveFilter(m_filter), S_OK);
    EXPECT_TRUE(RunningNames().empty());
}

}  // namespace
