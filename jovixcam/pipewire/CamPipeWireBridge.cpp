/*
 * Joins three threads' work around one PipeWire source. Tick first settles the connection, then
 * publishes or withdraws the node by what the watch saw, then opens or closes the camera by
 * whether the node streams, and last turns queued consumer events into windows. PipeWire's
 * callbacks only queue an event or raise a flag for the next Tick; the camera's frames go straight
 * through OnFrame to the source. The source is shared under m_sourceLock, the event queue under
 * m_eventLock.
 */
#include "jovixcam/pipewire/CamPipeWireBridge.h"

#include <time.h>

#include <algorithm>

#include "jovixcam/pipewire/CamConsumerWindow.h"
#include "jovixcam/pipewire/CamReader.h"

CCamPipeWireBridge::CCamPipeWireBridge(Options options) : m_options(std::move(options)) {}

CCamPipeWireBridge::~CCamPipeWireBridge() {
    // The camera first: no frame arrives while the node goes down.
    CloseCamera();
    {
        std::lock_guard guard(m_sourceLock);
        m_source.reset();
    }
    // Stops still in the queue are handled and logged first; clearing the map then destroys the
    // windows that remain, and each announces its own end.
    AnnounceConsumers();
    m_consumers.clear();
}

std::uint64_t CCamPipeWireBridge::MonotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * kSecond + static_cast<std::uint64_t>(now.tv_nsec);
}

void CCamPipeWireBridge::Log(const std::string& line) const {
    if (m_options.log) m_options.log(line);
}

bool CCamPipeWireBridge::Published() const {
    std::lock_guard guard(m_sourceLock);
    return m_source && m_source->Published();
}

CPipeWireCamSource::Picture CCamPipeWireBridge::Picture() const {
    std::lock_guard guard(m_sourceLock);
    // m_published is trusted only while the source says the node is up.
    return m_source && m_source->Published() ? m_published : CPipeWireCamSource::Picture{};
}

void CCamPipeWireBridge::OnFrame(const std::uint8_t* rgb24, int width, int height, double) {
    // Taken before the lock, so that waiting for Tick does not shift the frame's time. Holding the
    // lock through Push keeps the source from being destroyed meanwhile.
    const std::uint64_t now = MonotonicNow();
    std::lock_guard guard(m_sourceLock);
    if (m_source) m_source->Push(rgb24, width, height, now);
}

void CCamPipeWireBridge::ConnectPipeWire(std::uint64_t now) {
    // Set before the attempt, so a failed one also waits the full kConnectRetry.
    m_nextConnect = now + kConnectRetry;
    CPipeWireCamSource::Events events;
    events.started = [this](const CPipeWireCamSource::Consumer& consumer) {
        // No window is made here: a window belongs to the thread that creates it, and that has to
        // be the one running Tick.
        std::lock_guard guard(m_eventLock);
        m_events.push_back({true, consumer});
    };
    events.stopped = [this](const CPipeWireCamSource::Consumer& consumer) {
        std::lock_guard guard(m_eventLock);
        m_events.push_back({false, consumer});
    };
    // The source is not torn down inside its own callback; Tick does that when it finds the flag.
    events.disconnected = [this] { m_daemonGone = true; };
    std::string why;
    auto source = CPipeWireCamSource::Connect(std::move(events), why);
    if (!source) {
        if (!m_toldNoDaemon)
            Log(why + "; the camera is offered to PipeWire as soon as its daemon runs");
        m_toldNoDaemon = true;
        return;
    }
    if (m_toldNoDaemon) Log("connected to the PipeWire daemon");
    m_toldNoDaemon = false;
    // Zero sizes until the first Publish succeeds; no lock is needed while m_source is still
    // empty.
    m_published = {};
    std::lock_guard guard(m_sourceLock);
    m_source = std::move(source);
}

void CCamPipeWireBridge::DropPipeWire() {
    std::lock_guard guard(m_sourceLock);
    m_source.reset();
    m_published = {};
}

void CCamPipeWireBridge::OpenCamera(std::uint64_t now) {
    auto reader = std::make_unique<CCamReader>(
        [this](const BYTE* rgb24, int width, int height, double sampleTime) {
            OnFrame(rgb24, width, height, sampleTime);
        });
    std::string why;
    if (FAILED(reader->Open(m_options.device, why))) {
        if (!m_toldNoCamera) Log("the camera cannot be read: " + why);
        m_toldNoCamera = true;
        m_nextOpen = now + kOpenRetry;
        return;
    }
    m_toldNoCamera = false;
    // Kept only once it is open, so a non-null m_reader means a camera being read. Frames may come
    // earlier, as OnFrame does not use m_reader.
    m_reader = std::move(reader);
    Log("reads the camera at " + std::to_string(m_reader->Width()) + "x" + std::to_string(m_reader->Height()) +
        ": a PipeWire program streams from \"Dezodu\"");
}

void CCamPipeWireBridge::CloseCamera() {
    // May be called with no camera open, as the destructor does.
    if (!m_reader) return;
    m_reader->Close();
    m_reader.reset();
}

void CCamPipeWireBridge::Tick(std::uint64_t now) {
    // Reads and clears in one step, so a loss reported just after it is kept for the next Tick.
    if (m_daemonGone.exchange(false)) {
        Log("the PipeWire daemon went away");
        DropPipeWire();
        m_toldNoDaemon = true;  // told now; its return is told too
    }
    {
        bool connected = false;
        {
            std::lock_guard guard(m_sourceLock);
            connected = static_cast<bool>(m_source);
        }
        if (!connected && now >= m_nextConnect) ConnectPipeWire(now);
    }
    const CCamHandOverWatch::Writer writer = m_watch.Look(now);
    bool streaming = false;
    {
        std::lock_guard guard(m_sourceLock);
        if (m_source) {
            const bool up = m_source->Published();
            const bool resized = writer.width != m_published.width || writer.height != m_published.height;
            // A node that is up is published again only for a new size; one that is down waits
            // until the rate is known.
            if (writer.live && (up ? resized : writer.rateNum != 0)) {
                CPipeWireCamSource::Picture wanted{writer.width, writer.height, writer.rateNum, writer.rateDenom};
                // The rate stays as first published while the writer runs: consumers are not
                // asked to negotiate anew for it.
                if (up) wanted.rateNum = m_published.rateNum, wanted.rateDenom = m_published.rateDenom;
                // On failure m_published stays as it was, so the next Tick tries again.
                if (m_source->Publish(wanted)) {
                    m_published = wanted;
                    Log("offered to PipeWire as \"Dezodu\": " + std::to_string(wanted.width) + "x" +
                        std::to_string(wanted.height) + " at " + std::to_string(wanted.rateNum) + "/" +
                        std::to_string(wanted.rateDenom) + " frames per second");
                }
            } else if (!writer.live && up) {
                m_source->Withdraw();
                m_published = {};
                Log("withdrawn from PipeWire: the main program publishes no frames");
            }
            // Noted under the lock and used after it: the camera is opened and closed without
            // m_sourceLock, which OnFrame needs on the delivery thread.
            streaming = m_source->Published() && m_source->Streaming();
        }
    }
    // The camera is read only for a program that streams, at the size the node offers: a
    // writer that changed its size is read from a graph made anew.
    if (m_reader && !streaming) {
        CloseCamera();
        Log("stopped reading the camera: no PipeWire program streams from \"Dezodu\"");
    } else if (m_reader && (m_reader->Width() != m_published.width || m_reader->Height() != m_published.height) &&
               now >= m_nextOpen) {
        CloseCamera();
        // A tenth of a second until the next try if the size is still the old one; a failed
        // OpenCamera replaces this with the full kOpenRetry.
        m_nextOpen = now + kOpenRetry / 10;  // a camera that has not yet learnt the new size is asked again
        OpenCamera(now);
    }
    if (streaming && !m_reader && now >= m_nextOpen) OpenCamera(now);
    AnnounceConsumers();
}

void CCamPipeWireBridge::AnnounceConsumers() {
    std::vector<ConsumerEvent> events;
    {
        std::lock_guard guard(m_eventLock);
        // Emptied in one swap, so PipeWire's thread does not wait while windows are made.
        events.swap(m_events);
    }
    for (const auto& event : events) {
        const auto& who = event.consumer;
        if (event.started) {
            Log("read by " + (who.application.empty() ? std::string("a PipeWire client") : who.application) +
                " (process " + std::to_string(who.processId) + ")");
            // A second start for the same node replaces its window: the new one is announced
            // before the old one closes.
            m_consumers[who.node] = std::make_unique<CCamConsumerWindow>(who.application, who.processId);
        } else if (m_consumers.erase(who.node) > 0) {
            Log("no longer read by " + (who.application.empty() ? std::string("a PipeWire client") : who.application));
        }
    }
}
