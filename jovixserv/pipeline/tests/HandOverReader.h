// A frame reader as the virtual camera is one, for the pipeline's tests and benchmarks: a
// hidden "JOVIXCAM_CLASS" window holding a manual-reset event at extra byte 12; on each
// signal it reads the shared header, copies the frame in one read out of the writer's
// exported arena and resets its event, which tells the writer it has taken the frame. The
// header stays mapped and the writer's process open from frame to frame while it is the
// same writer.
#pragma once

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "jovixserv/engine/records/CamFrameHeader.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Process.h"
#include "platform/user/User.h"

namespace pipeline_testing {

class CHandOverReader {
public:
    struct Frame {
        CamFrameHeader header{};
        std::vector<std::uint8_t> bytes;
        bool read = false;  // every row could be read from the writer
        std::int64_t wokeNs = 0;  // CLOCK_MONOTONIC when the reader woke for the frame
    };
    // Called on the reader's thread for each frame before the event is reset.
    using FrameCallback = std::function<void(const Frame&)>;

    // `name`: a name unique among the readers of this user, for the event.
    explicit CHandOverReader(const std::wstring& name, FrameCallback callback = {})
        : m_callback(std::move(callback)) {
        m_event = CreateEventW(nullptr, TRUE, FALSE, (L"dezodu-test-reader-" + name).c_str());
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.cbWndExtra = 32;
        windowClass.lpszClassName = L"JOVIXCAM_CLASS";
        RegisterClassW(&windowClass);  // a second registration keeps the first
        m_window = CreateWindowExW(0, L"JOVIXCAM_CLASS", L"JOVIXCAM_WINDOW", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                   nullptr);
        if (m_window != nullptr && m_event != nullptr) {
            SetWindowLongPtrW(m_window, 12, reinterpret_cast<LONG_PTR>(m_event));
            SetWindowTextW(m_window, L"JOVIXCAM_WINDOW");  // publishes the extra bytes to other processes
            m_thread = std::thread([this] { Run(); });
        }
    }
    ~CHandOverReader() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_window != nullptr) DestroyWindow(m_window);
        if (m_event != nullptr) CloseHandle(m_event);
        if (m_process != nullptr) CloseHandle(m_process);
        ReleaseHeader();
    }
    CHandOverReader(const CHandOverReader&) = delete;
    CHandOverReader& operator=(const CHandOverReader&) = delete;

    bool IsReady() const { return m_thread.joinable(); }
    // Keeps the frames (all of them, or the last ones) for Frames().
    void KeepFrames(std::size_t count) {
        std::lock_guard guard(m_lock);
        m_keep = count;
    }
    // Frames read so far.
    std::size_t Count() {
        std::lock_guard guard(m_lock);
        return m_count;
    }
    bool WaitForFrames(std::size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, timeout, [&] { return m_count >= count; });
    }
    std::vector<Frame> Frames() {
        std::lock_guard guard(m_lock);
        return m_frames;
    }

private:
    void Run() {
        while (!m_stop) {
            if (WaitForSingleObject(m_event, 50) != WAIT_OBJECT_0) continue;
            Frame frame;
            frame.bytes = std::move(m_buffer);  // the last frame's memory, already touched
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            frame.wokeNs = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
            if (Read(frame)) {
                if (m_callback) m_callback(frame);
                std::lock_guard guard(m_lock);
                ++m_count;
                if (m_frames.size() < m_keep) m_frames.push_back(frame);
                m_changed.notify_all();
            }
            m_buffer = std::move(frame.bytes);
            ResetEvent(m_event);
        }
    }
    // Reads the header and, when it announces one, the frame; false when there is no frame.
    bool Read(Frame& frame) {
        // The header stays mapped while the same writer publishes, as the virtual camera keeps it.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (m_view == nullptr) {
                m_mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, L"JOVIXCAM_SHARED_MEMORY_OBJECT_ZUVAZO_APP");
                if (m_mapping == nullptr) return false;
                m_view = MapViewOfFile(m_mapping, FILE_MAP_READ, 0, 0, sizeof(CamFrameHeader));
                if (m_view == nullptr) {
                    ReleaseHeader();
                    return false;
                }
            }
            std::memcpy(&frame.header, m_view, sizeof frame.header);
            if (m_process == nullptr || frame.header.processId == m_processId) break;
            ReleaseHeader();  // another writer: the name is looked up again
        }
        const CamFrameHeader& h = frame.header;
        if (h.kind != CamFrameHeader::kKind || h.frameAddress == 0 || h.frameLength <= 0 ||
            h.width <= 0 || h.height <= 0 || h.width > 1920 || h.height > 1080)
            return false;
        const std::size_t stride = (static_cast<std::size_t>(h.width) * 3 + 3) & ~std::size_t{3};
        if (stride * static_cast<std::size_t>(h.height) != static_cast<std::size_t>(h.frameLength)) return false;
        frame.bytes.resize(static_cast<std::size_t>(h.frameLength));
        if (m_process != nullptr && m_processId != h.processId) {
            CloseHandle(m_process);
            m_process = nullptr;
        }
        if (m_process == nullptr) {
            m_process = OpenProcess(PROCESS_VM_READ, FALSE, h.processId);
            m_processId = h.processId;
        }
        HANDLE process = m_process;
        if (process == nullptr) return false;
        // The frame's rows lie one after the other, as they do here: one read takes them all.
        SIZE_T got = 0;
        frame.read =
            ReadProcessMemory(process, reinterpret_cast<LPCVOID>(static_cast<std::uintptr_t>(h.frameAddress)),
                              frame.bytes.data(), frame.bytes.size(), &got) &&
            got == frame.bytes.size();
        return true;
    }

    void ReleaseHeader() {
        if (m_view != nullptr) UnmapViewOfFile(m_view);
        if (m_mapping != nullptr) CloseHandle(m_mapping);
        m_view = nullptr;
        m_mapping = nullptr;
    }

    FrameCallback m_callback;
    HANDLE m_mapping = nullptr;
    const void* m_view = nullptr;
    HANDLE m_event = nullptr;
    HWND m_window = nullptr;
    HANDLE m_process = nullptr;  // the writer's, kept while it is the same
    DWORD m_processId = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::size_t m_keep = 0;
    std::size_t m_count = 0;
    std::vector<Frame> m_frames;
    std::vector<std::uint8_t> m_buffer;  // the reader thread's frame memory, kept between frames
    std::thread m_thread;
};

}  // namespace pipeline_testing
