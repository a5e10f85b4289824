// Remote and local mouse state handed to the 3D engine with every frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct LinkMouseState {
    static constexpr std::int32_t kEventNone = 0;
    static constexpr std::int32_t kEventMove = 0x200;
    static constexpr std::int32_t kEventButtonDown = 0x201;

    std::int32_t remoteX;      // from the strip decoder
    std::int32_t remoteY;
    std::int32_t remoteEvent;
    std::int32_t localX;       // from the preview window
    std::int32_t localY;
    std::int32_t localEvent;
};

static_assert(std::is_trivially_copyable_v<LinkMouseState> && std::is_standard_layout_v<LinkMouseState>);
static_assert(offsetof(LinkMouseState, remoteX) == 0);
static_assert(offsetof(LinkMouseState, remoteY) == 4);
static_assert(offsetof(LinkMouseState, remoteEvent) == 8);
static_assert(offsetof(LinkMouseState, localX) == 12);
static_assert(offsetof(LinkMouseState, localY) == 16);
static_assert(offsetof(LinkMouseState, localEvent) == 20);
static_assert(sizeof(LinkMouseState) == 24);
