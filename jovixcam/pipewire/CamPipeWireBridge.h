// CCamPipeWireBridge: the virtual camera "Dezodu" offered to PipeWire. It puts the PipeWire
// node "Dezodu" up while the main program publishes frames, at the writer's size and frame
// rate, as the hand-over's header tells them (CCamHandOverWatch); the node goes down one
// second after the last frame. Only while a PipeWire program streams from the node does it
// read the camera as any program does (CCamReader): without one it takes no frame and the
// writer waits for it on none. The programs that read the node are announced to the main
// program's owner window (CCamConsumerWindow). A missing PipeWire daemon is told once and
// looked for again every two seconds.
//
// Tick does the housekeeping on the thread that serves the windows' messages; frames are
// handed on as they arrive, on the camera's delivery thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "jovixcam/pipewire/CamHandOverWatch.h"
#include "jovixcam/pipewire/PipeWireCamSource.h"

class CCamReader;
class CCamConsumerWindow;

class CCamPipeWireBridge {
public:
    static constexpr std::uint64_t kSecond = 1000000000ull;
    static constexpr std::uint64_t kQuietBeforeWithdraw = kSecond;
    static constexpr std::uint64_t kConnectRetry = 2 * kSecond;
    static constexpr std::uint64_t kOpenRetry = kSecond;
    // The longest time between two rounds of housekeeping, in milliseconds (dovivcam-pipewire
    // also runs one after every message it serves): short enough for the node to follow the
    // writer at once, long enough that an idle bridge costs next to nothing. Frames never wait
    // for it.
    static constexpr unsigned kTickPeriodMs = 50;

    struct Options {
        std::wstring device = L"Dezodu";
        std::function<void(const std::string&)> log;  // one line, without its end
    };

    explicit CCamPipeWireBridge(Options options);
    ~CCamPipeWireBridge();
    CCamPipeWireBridge(const CCamPipeWireBridge&) = delete;
    CCamPipeWireBridge& operator=(const CCamPipeWireBridge&) = delete;

    // One round of housekeeping at `now` (CLOCK_MONOTONIC nanoseconds).
    void Tick(std::uint64_t now);
    bool Published() const;
    // Whether the camera is being read (a PipeWire program streams from the node).
    bool Reading() const { return static_cast<bool>(m_reader); }
    // The picture the node is up with; zero sizes while it is down.
    CPipeWireCamSource::Picture Picture() const;
    static std::uint64_t MonotonicNow();

private:
    struct ConsumerEvent {
        bool started = false;
        CPipeWireCamSource::Consumer consumer;
    };

    void OnFrame(const std::uint8_t* rgb24, int width, int height, double sampleTime);
    void Log(const std::string& line) const;
    void ConnectPipeWire(std::uint64_t now);
    void DropPipeWire();
    void OpenCamera(std::uint64_t now);
    void CloseCamera();
    void AnnounceConsumers();

    Options m_options;  // set by the constructor, constant after
    // The housekeeping thread alone (Tick and the destructor).
    std::unique_ptr<CCamReader> m_reader;
    std::uint64_t m_nextOpen = 0;
    bool m_toldNoCamera = false;

    mutable std::mutex m_sourceLock;  // the source, used by the delivery thread too
    std::unique_ptr<CPipeWireCamSource> m_source;  // guarded by m_sourceLock
    std::uint64_t m_nextConnect = 0;  // the housekeeping thread alone
    bool m_toldNoDaemon = false;      // the housekeeping thread alone
    std::atomic<bool> m_daemonGone{false};  // atomic: set by PipeWire's thread
    // Written by the housekeeping thread under m_sourceLock (or while there is no source);
    // read there without it, elsewhere under it.
    CPipeWireCamSource::Picture m_published;

    CCamHandOverWatch m_watch;  // the housekeeping thread alone

    std::mutex m_eventLock;
    std::vector<ConsumerEvent> m_events;  // guarded by m_eventLock
    std::map<std::uint32_t, std::unique_ptr<CCamConsumerWindow>> m_consumers;  // the housekeeping thread alone
};
