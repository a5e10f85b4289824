// The frame hand-over record in shared memory between the frame writer and the virtual
// camera readers; little-endian, 40 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct CamFrameHeader {
    static constexpr std::int32_t kKind = 2;

    std::int32_t kind;          // always kKind
    std::int32_t width;         // pixels; written at connection only
    std::int32_t height;        // rows; written at connection only
    std::int32_t reserved1;     // never written
    std::int64_t time;          // 100-ns units: sample start plus the pin's time base
    // Where the frame lies: its byte offset in the writer's exported frame arena (a
    // process cannot read another's memory here). 0 at connection.
    std::uint32_t frameAddress;
    std::int32_t frameLength;   // frame bytes; 0 at connection
    std::uint32_t processId;    // the writer's process
    std::uint32_t reserved2;    // never written
};

static_assert(std::is_trivially_copyable_v<CamFrameHeader> && std::is_standard_layout_v<CamFrameHeader>);
static_assert(offsetof(CamFrameHeader, kind) == 0);
static_assert(offsetof(CamFrameHeader, width) == 4);
static_assert(offsetof(CamFrameHeader, height) == 8);
static_assert(offsetof(CamFrameHeader, reserved1) == 12);
static_assert(offsetof(CamFrameHeader, time) == 16);
static_assert(offsetof(CamFrameHeader, frameAddress) == 24);
static_assert(offsetof(CamFrameHeader, frameLength) == 28);
static_assert(offsetof(CamFrameHeader, processId) == 32);
static_assert(offsetof(CamFrameHeader, reserved2) == 36);
static_assert(sizeof(CamFrameHeader) == 40);
