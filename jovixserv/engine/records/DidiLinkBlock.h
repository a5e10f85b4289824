// The peer link's block: the unit that travels in the picture as a code strip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct DidiLinkBlock {
    // Message text: at most 39 characters and a NUL; an empty text means no message.
    char text[40];
    // Engine data, handed to the 3D engine every frame and stamped unchanged.
    std::uint8_t engineData[69];
};

static_assert(std::is_trivially_copyable_v<DidiLinkBlock> && std::is_standard_layout_v<DidiLinkBlock>);
static_assert(offsetof(DidiLinkBlock, text) == 0);
static_assert(offsetof(DidiLinkBlock, engineData) == 40);
static_assert(sizeof(DidiLinkBlock) == 109);
