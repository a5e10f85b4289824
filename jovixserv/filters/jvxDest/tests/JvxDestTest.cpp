// The hand-over filter with readers in other processes (fork).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "jovixserv/filters/jvxDest/JvxDest.h"
#include "jovixserv/filters/jvxDest/JvxDestInputPin.h"
#include "platform/dshow/DShowErrors.h"
#include "platform/dshow/DShowGuids.h"
#include "platform/dshow/MediaSample.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/FrameArena.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Process.h"
#include "platform/registry/Registry.h"
#include "platform/user/Window.h"

namespace {

constexpr wchar_t kMappingName[] = L"JOVIXCAM_SHARED_MEMORY_OBJECT_ZUVAZO_APP";

// What a reader saw when it was woken.
struct ReaderReport {
    CamFrameHeader header;
    int32_t frameRead;      // 1 when the frame bytes could be read from the writer
    uint8_t firstBytes[4];  // the frame's first bytes
    int32_t otherWasSet;    // 1 when the other reader's event was set too (or there is none)
};

std::wstring EventName(int index) { return L"jvxdest-test-reader-" + std::to_wstring(index); }

// A reader in a forked process: a hidden "JOVIXCAM_CLASS" window holding its event at
// byte 12. It reports each wake-up over the pipe and then resets its event (takes the frame).
class Reader {
public:
    // `other`: the index of a reader whose event must also be set when this one wakes (-1 none).
    Reader(int index, int other, int frames) {
        int fromChild[2], toChild[2];
        EXPECT_EQ(pipe(fromChild), 0);
        EXPECT_EQ(pipe(toChild), 0);
        m_pid = fork();
        if (m_pid == 0) {
            close(fromChild[0]);
            close(toChild[1]);
            _exit(Run(index, other, frames, toChild[0], fromChild[1]));
        }
        close(fromChild[1]);
        close(toChild[0]);
        m_in = fromChild[0];
        m_out = toChild[1];
        char ready = 0;
        EXPECT_EQ(read(m_in, &ready, 1), 1);
    }
    ~Reader() {
        close(m_in);
        close(m_out);
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t Pid() const { return m_pid; }
    bool Next(ReaderReport& report) { return read(m_in, &report, sizeof report) == sizeof report; }
    // Lets a reader that watches another one take its frame.
    void Go() { EXPECT_EQ(write(m_out, "g", 1), 1); }

private:
    static int Run(int index, int other, int frames, int in, int out) {
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, EventName(index).c_str());
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.cbWndExtra = 32;
        windowClass.lpszClassName = L"JOVIXCAM_CLASS";
        if (event == nullptr || RegisterClassW(&windowClass) == 0) return 2;
        HWND window = CreateWindowExW(0, L"JOVIXCAM_CLASS", L"JOVIXCAM_WINDOW", 0, 0, 0, 0, 0, nullptr, nullptr,
                                      nullptr, nullptr);
        if (window == nullptr) return 3;
        SetWindowLongPtrW(window, CjvxDestInputPin::kReaderEventOffset, reinterpret_cast<LONG_PTR>(event));
        PublishAgain(window);
        char ready = 1;
        if (write(out, &ready, 1) != 1) return 4;
        for (int frame = 0; frame < frames; ++frame) {
            if (WaitForSingleObject(event, 10000) != WAIT_OBJECT_0) return 5;
            ReaderReport report{};
            HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, kMappingName);
            if (mapping == nullptr) return 6;
            const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(CamFrameHeader));
            if (view == nullptr) return 7;
            std::memcpy(&report.header, view, sizeof report.header);
            UnmapViewOfFile(view);
            CloseHandle(mapping);
            if (report.header.frameLength >= 4) {
                HANDLE process = OpenProcess(PROCESS_VM_READ, FALSE, report.header.processId);
                SIZE_T read = 0;
                report.frameRead =
                    process != nullptr &&
                    ReadProcessMemory(process, reinterpret_cast<LPCVOID>(uintptr_t{report.header.frameAddress}),
                                      report.firstBytes, 4, &read) &&
                    read == 4;
                if (process != nullptr) CloseHandle(process);
            }
            report.otherWasSet = 1;
            if (other >= 0) {
                report.otherWasSet = 0;
                HANDLE otherEvent = OpenEventW(SYNCHRONIZE, FALSE, EventName(other).c_str());
                if (otherEvent != nullptr) {
                    report.otherWasSet = WaitForSingleObject(otherEvent, 2000) == WAIT_OBJECT_0;
                    CloseHandle(otherEvent);
                }
            }
            if (write(out, &report, sizeof report) != sizeof report) return 8;
            char go = 0;
            if (other >= 0 && read(in, &go, 1) != 1) return 9;
            ResetEvent(event);
        }
        return 0;
    }
    // The window's extra bytes reach the directory when the window changes.
    static void PublishAgain(HWND window) { SetWindowTextW(window, L"JOVIXCAM_WINDOW"); }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
};

CMediaType Rgb24Type(LONG width, LONG height) {
    CMediaType type;
    type.SetType(&MEDIATYPE_Video);
    type.SetSubtype(&MEDIASUBTYPE_RGB24);
    type.SetFormatType(&FORMAT_VideoInfo);
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = height;
    info->bmiHeader.biBitCount = 24;
    return type;
}

class JvxDestTest : public ::testing::Test {
protected:
    void MakeFilter() {
        m_filter.Attach(CreateDestFilter());
        ASSERT_TRUE(m_filter);
        m_pin = static_cast<CjvxDest*>(static_cast<CBaseFilter*>(m_filter.p))->InputPin();
    }
    void Connect(LONG width, LONG height) {
        CMediaType type = Rgb24Type(width, height);
        ASSERT_EQ(m_pin->CheckMediaType(&type), S_OK);
        m_pin->SetMediaType(&type);
        ASSERT_EQ(m_pin->CompleteConnect(nullptr), S_OK);
    }
    // Sends a frame of `bytes` starting with `mark`, stamped [start, stop].
    HRESULT Send(BYTE* buffer, long size, REFERENCE_TIME start, REFERENCE_TIME stop) {
        CMediaSample sample(nullptr, buffer, size);
        sample.AddRef();  // never released to 0: the sample has no allocator
        sample.SetActualDataLength(size);
        sample.SetTime(&start, &stop);
        return m_pin->Receive(&sample);
    }

    CComPtr<IBaseFilter> m_filter;
    CjvxDestInputPin* m_pin = nullptr;
};

TEST_F(JvxDestTest, TakesOnlyRgb24Video) {
    MakeFilter();
    CMediaType rgb = Rgb24Type(320, 240);
    EXPECT_EQ(m_pin->CheckMediaType(&rgb), S_OK);
    CMediaType rgb32 = Rgb24Type(320, 240);
    reinterpret_cast<VIDEOINFOHEADER*>(rgb32.Format())->bmiHeader.biBitCount = 32;
    EXPECT_EQ(m_pin->CheckMediaType(&rgb32), VFW_E_TYPE_NOT_ACCEPTED);
    CMediaType yuv = Rgb24Type(320, 240);
    yuv.SetSubtype(&MEDIASUBTYPE_YUY2);
    EXPECT_EQ(m_pin->CheckMediaType(&yuv), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(m_filter->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&rgb.pUnk)), S_OK);
    rgb.pUnk->Release();
    rgb.pUnk = nullptr;
}

TEST_F(JvxDestTest, ReadersSeeTheSizeAtConnectionAndEachFrameAfterReceive) {
    Reader reader(0, -1, 2);
    MakeFilter();
    Connect(320, -240);
    ReaderReport report{};
    ASSERT_TRUE(reader.Next(report));
    EXPECT_EQ(report.header.kind, 2);
    EXPECT_EQ(report.header.width, 320);
    EXPECT_EQ(report.header.height, 240);
    EXPECT_EQ(report.header.frameAddress, 0u);
    EXPECT_EQ(report.header.frameLength, 0);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"Software\\DovivCam", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD value = 0, size = sizeof value, type = 0;
    EXPECT_EQ(RegQueryValueEx(key, L"width", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value, 320u);
    EXPECT_EQ(RegQueryValueEx(key, L"height", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 240u);
    RegCloseKey(key);

    std::vector<BYTE> frame(320 * 240 * 3, 0);
    frame[0] = 0xA1, frame[1] = 0xB2, frame[2] = 0xC3, frame[3] = 0xD4;
    EXPECT_EQ(Send(frame.data(), static_cast<long>(frame.size()), 5000, 6000), S_OK);
    ASSERT_TRUE(reader.Next(report));
    EXPECT_EQ(report.header.width, 320);
    EXPECT_EQ(report.header.time, 5000 + 0);
    EXPECT_EQ(report.header.frameLength, static_cast<int32_t>(frame.size()));
    EXPECT_EQ(report.header.processId, GetCurrentProcessId());
    ASSERT_EQ(report.frameRead, 1);
    EXPECT_EQ(std::memcmp(report.firstBytes, frame.data(), 4), 0);
}

TEST_F(JvxDestTest, AFrameAlreadyInTheArenaIsPublishedWhereItIs) {
    MakeFilter();
    Connect(4, 4);
    void* block = platform::FrameArena::Own().Allocate(48);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Send(static_cast<BYTE*>(block), 48, 0, 1), S_OK);
    EXPECT_EQ(m_pin->Header()->frameAddress, platform::FrameArena::Own().OffsetOf(block));
    EXPECT_EQ(m_pin->Header()->frameLength, 48);
    platform::FrameArena::Own().Free(block);
}

// The upstream filter writes its frames straight into the arena: the pin's allocator hands
// out arena buffers, and their frames are published where they are.
TEST_F(JvxDestTest, ItsAllocatorsBuffersLieInTheArenaAndArePublishedWhereTheyAre) {
    MakeFilter();
    Connect(320, 240);
    CComPtr<IMemAllocator> allocator;
    ASSERT_EQ(m_pin->GetAllocator(&allocator), S_OK);
    ALLOCATOR_PROPERTIES request{2, 320 * 240 * 3, 16, 0}, actual{};
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample* samples[2] = {};
    for (IMediaSample*& sample : samples) {
        ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
        BYTE* data = nullptr;
        ASSERT_EQ(sample->GetPointer(&data), S_OK);
        const uint32_t offset = platform::FrameArena::Own().OffsetOf(data);
        ASSERT_NE(offset, 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % 16, 0u);
        EXPECT_EQ(platform::FrameArena::Own().AddressOf(offset, 320 * 240 * 3), data);
        REFERENCE_TIME start = 0, stop = 1;
        sample->SetTime(&start, &stop);
        sample->SetActualDataLength(320 * 240 * 3);
        EXPECT_EQ(m_pin->Receive(sample), S_OK);
        EXPECT_EQ(m_pin->Header()->frameAddress, offset);
    }
    for (IMediaSample* sample : samples) sample->Release();
    EXPECT_EQ(allocator->Decommit(), S_OK);
}

TEST_F(JvxDestTest, InvalidSamplesLeaveTheHeaderUnchanged) {
    MakeFilter();
    Connect(4, 4);
    BYTE frame[48] = {1, 2, 3};
    ASSERT_EQ(Send(frame, 48, 100, 200), S_OK);
    const CamFrameHeader before = *m_pin->Header();
    struct Case {
        const char* name;
        std::function<void(CMediaSample&)> spoil;
    };
    const Case cases[] = {
        {"no time", [](CMediaSample& s) { s.SetTime(nullptr, nullptr); }},
        {"no stop time",
         [](CMediaSample& s) {
             REFERENCE_TIME start = 300;
             s.SetTime(&start, nullptr);
         }},
        {"stop before start",
         [](CMediaSample& s) {
             REFERENCE_TIME start = 300, stop = 299;
             s.SetTime(&start, &stop);
         }},
        {"no bytes", [](CMediaSample& s) { s.SetActualDataLength(0); }},
    };
    for (const Case& c : cases) {
        CMediaSample sample(nullptr, frame, 48);
        sample.AddRef();
        sample.SetActualDataLength(48);
        REFERENCE_TIME start = 300, stop = 400;
        sample.SetTime(&start, &stop);
        c.spoil(sample);
        EXPECT_EQ(m_pin->Receive(&sample), S_OK) << c.name;
        EXPECT_EQ(std::memcmp(m_pin->Header(), &before, sizeof before), 0) << c.name;
    }
    EXPECT_EQ(m_pin->Receive(nullptr), S_OK);
}

TEST_F(JvxDestTest, TwoReadersAreBothSetBeforeEitherIsWaitedFor) {
    Reader first(0, 1, 2);
    Reader second(1, 0, 2);
    MakeFilter();
    m_pin->SetReaderWaitLimit(10000);
    CMediaType type = Rgb24Type(4, 4);
    m_pin->SetMediaType(&type);
    HRESULT connected = E_FAIL;
    std::thread writer([&] { connected = m_pin->CompleteConnect(nullptr); });
    ReaderReport a{}, b{};
    EXPECT_TRUE(first.Next(a));
    EXPECT_TRUE(second.Next(b));
    EXPECT_EQ(a.otherWasSet, 1);
    EXPECT_EQ(b.otherWasSet, 1);
    first.Go();
    second.Go();
    writer.join();
    EXPECT_EQ(connected, S_OK);
    // The call ended only after both had taken the frame.
    for (int index : {0, 1}) {
        HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, EventName(index).c_str());
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << index;
        CloseHandle(event);
    }
}

TEST_F(JvxDestTest, AReaderThatHangsOrDiedHoldsTheWriterNoLongerThanTheLimit) {
    for (int signal : {SIGSTOP, SIGKILL}) {
        Reader reader(0, -1, 100);
        MakeFilter();
        m_pin->SetReaderWaitLimit(150);
        ASSERT_EQ(kill(reader.Pid(), signal), 0);
        BYTE frame[48] = {};
        // Each frame comes back, at the latest when the limit cuts its wait short (a wait
        // without the limit would never end); a stopped reader always runs into it.
        EXPECT_EQ(Send(frame, 48, 0, 1), S_OK);
        EXPECT_EQ(Send(frame, 48, 1, 2), S_OK);
        if (signal == SIGSTOP) {
            EXPECT_GE(m_pin->ReaderWaitsCut(), 1u);
        }
        EXPECT_LE(m_pin->ReaderWaitsCut(), 2u) << signal;
        m_filter.Release();
    }
}

// The pin keeps each reader's event open from frame to frame; a reader window that
// announces another event is woken through the new one, and a reader whose window went
// is no longer waited for.
TEST_F(JvxDestTest, AReaderThatChangesItsEventOrGoesIsFollowed) {
    MakeFilter();
    m_pin->SetReaderWaitLimit(60000);
    HANDLE first = CreateEventW(nullptr, TRUE, FALSE, L"jvxdest-test-own-first");
    HANDLE second = CreateEventW(nullptr, TRUE, FALSE, L"jvxdest-test-own-second");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.cbWndExtra = 32;
    windowClass.lpszClassName = L"JOVIXCAM_CLASS";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, L"JOVIXCAM_CLASS", L"JOVIXCAM_WINDOW", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                  nullptr);
    ASSERT_NE(window, nullptr);
    // Takes every frame announced through `event` until told to stop.
    std::atomic<bool> stop{false};
    auto taker = [&stop](HANDLE event, std::atomic<int>& taken) {
        while (!stop) {
            if (WaitForSingleObject(event, 20) != WAIT_OBJECT_0) continue;
            ++taken;
            ResetEvent(event);
        }
    };
    std::atomic<int> takenFirst{0}, takenSecond{0};
    std::thread firstTaker(taker, first, std::ref(takenFirst));
    std::thread secondTaker(taker, second, std::ref(takenSecond));
    BYTE frame[48] = {};
    SetWindowLongPtrW(window, CjvxDestInputPin::kReaderEventOffset, reinterpret_cast<LONG_PTR>(first));
    EXPECT_EQ(Send(frame, 48, 0, 1), S_OK);
    EXPECT_EQ(Send(frame, 48, 1, 2), S_OK);
    EXPECT_EQ(takenFirst, 2);
    SetWindowLongPtrW(window, CjvxDestInputPin::kReaderEventOffset, reinterpret_cast<LONG_PTR>(second));
    EXPECT_EQ(Send(frame, 48, 2, 3), S_OK);
    EXPECT_EQ(takenFirst, 2);
    EXPECT_EQ(takenSecond, 1);
    // Gone: a frame with its event left set would otherwise wait the whole minute.
    DestroyWindow(window);
    stop = true;
    firstTaker.join();
    secondTaker.join();
    SetEvent(second);
    EXPECT_EQ(Send(frame, 48, 3, 4), S_OK);
    EXPECT_EQ(m_pin->ReaderWaitsCut(), 0u) << "the frame waited out the limit for a reader that went";
    CloseHandle(first);
    CloseHandle(second);
}

// The readers found in one walk of the window directory are kept from frame to frame; a
// reader in another process whose window went with it is let go at the next frame, and a
// reader that came meanwhile is woken.
TEST_F(JvxDestTest, AReaderProcessThatEndedIsDroppedAndANewOneIsFound) {
    MakeFilter();
    m_pin->SetReaderWaitLimit(60000);  // a stale reader would hold every frame a minute
    auto leaving = std::make_unique<Reader>(0, -1, 100);
    Reader staying(1, -1, 100);
    BYTE frame[48] = {};
    ReaderReport report{};
    EXPECT_EQ(Send(frame, 48, 0, 1), S_OK);
    EXPECT_TRUE(leaving->Next(report));
    EXPECT_TRUE(staying.Next(report));
    // Killed with its event left set: the duplicate the pin holds keeps it set.
    HANDLE leftSet = OpenEventW(EVENT_MODIFY_STATE, FALSE, EventName(0).c_str());
    ASSERT_NE(leftSet, nullptr);
    leaving.reset();
    SetEvent(leftSet);
    Reader arriving(2, -1, 100);
    EXPECT_EQ(Send(frame, 48, 1, 2), S_OK);
    EXPECT_EQ(m_pin->ReaderWaitsCut(), 0u) << "the frame waited out the limit for a reader that ended";
    EXPECT_TRUE(staying.Next(report));
    EXPECT_EQ(report.header.time, 1);
    EXPECT_TRUE(arriving.Next(report));
    EXPECT_EQ(report.header.time, 1);
    CloseHandle(leftSet);
}

TEST_F(JvxDestTest, WithoutReadersNothingIsWaitedFor) {
    MakeFilter();
    m_pin->SetReaderWaitLimit(60000);
    BYTE frame[48] = {};
    EXPECT_EQ(Send(frame, 48, 0, 1), S_OK);
    EXPECT_EQ(m_pin->ReaderWaitsCut(), 0u);
    EXPECT_EQ(m_pin->Header()->frameLength, 48);
}

}  // namespace
