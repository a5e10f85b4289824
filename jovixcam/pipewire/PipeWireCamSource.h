// CPipeWireCamSource: the virtual camera offered to PipeWire, as the video source node
// "Dezodu" (media class Video/Source) that desktops, browsers and video tools list among the
// cameras. It runs PipeWire's own loop thread; Publish puts the node up at a size and frame
// rate (or changes them, which the consumers negotiate anew), Push hands it a picture,
// Withdraw takes the node down. The programs that read from the node are reported as they
// come and go, with what PipeWire knows of them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CPipeWireCamSource {
public:
    struct Picture {
        int width = 0;
        int height = 0;
        std::uint32_t rateNum = 0;  // frames per second as a fraction
        std::uint32_t rateDenom = 1;
        bool operator==(const Picture&) const = default;
    };
    // A program that reads from the node: its PipeWire client's application name and
    // process id (0 when PipeWire does not know it).
    struct Consumer {
        std::uint32_t node = 0;  // the consumer's node in the PipeWire graph
        std::string application;
        std::uint32_t processId = 0;
    };
    struct Events {
        // Called on PipeWire's thread.
        std::function<void(const Consumer&)> started;
        std::function<void(const Consumer&)> stopped;
        std::function<void()> disconnected;  // the daemon went away
    };

    // Connects to the PipeWire daemon of this session; null with `why` when none answers.
    static std::unique_ptr<CPipeWireCamSource> Connect(Events events, std::string& why);
    ~CPipeWireCamSource();
    CPipeWireCamSource(const CPipeWireCamSource&) = delete;
    CPipeWireCamSource& operator=(const CPipeWireCamSource&) = delete;

    // Puts the node up (or changes its size and rate); false when PipeWire refuses it.
    bool Publish(const Picture& picture);
    void Withdraw();
    bool Published() const;
    // Whether a program streams from the node (the stream runs with a format agreed).
    bool Streaming() const;
    // The node's id and serial while it is up (0 otherwise).
    std::uint32_t NodeId() const;
    // Hands the node one picture: RGB24, rows bottom-up and padded to 4 bytes, of the
    // published size, taken at `monotonicNs` (CLOCK_MONOTONIC). Nothing happens while no
    // program reads, or when the size is not the published one.
    void Push(const std::uint8_t* rgb24, int width, int height, std::uint64_t monotonicNs);
    // Pictures handed to a consumer since the node went up.
    std::uint64_t Delivered() const;

    struct Impl;

private:
    explicit CPipeWireCamSource(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};
