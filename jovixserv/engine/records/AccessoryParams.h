// The parameter block with which the tool manager adds an accessory to the 3D engine.
// Every byte not written is zero; build it value-initialised (AccessoryParams params{}).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct AccessoryParams {
    static constexpr std::int32_t kFlagsStarted = 0x23;  // a tool is started
    static constexpr std::int32_t kFlagsResumed = 3;     // a tool is resumed after a suspension

    std::int32_t flags;
    char caption[512];    // the item's caption, NUL-terminated
    char musicPath[260];  // music file of a music tool, NUL-terminated; empty for other tools
    std::int32_t score;   // the item's score
    std::uint8_t reserved[12];
};

static_assert(std::is_trivially_copyable_v<AccessoryParams> && std::is_standard_layout_v<AccessoryParams>);
static_assert(offsetof(AccessoryParams, flags) == 0);
static_assert(offsetof(AccessoryParams, caption) == 4);
static_assert(offsetof(AccessoryParams, musicPath) == 516);
static_assert(offsetof(AccessoryParams, score) == 776);
static_assert(offsetof(AccessoryParams, reserved) == 780);
static_assert(sizeof(AccessoryParams) == 792);
