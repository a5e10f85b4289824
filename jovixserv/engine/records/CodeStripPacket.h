// The code strip packet: what one strip carries in the picture, marker first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "jovixserv/engine/records/DidiLinkBlock.h"

struct CodeStripPacket {
    std::uint8_t marker[4];  // kMarker
    std::uint8_t check[4];   // check value, most significant byte first
    std::uint8_t block[sizeof(DidiLinkBlock)];

    static constexpr std::uint8_t kMarker[4] = {0x0F, 0x35, 0x47, 0x1D};
    // Block bytes 0-107 are covered by the check value; byte 108 is carried unchecked.
    static constexpr std::size_t kCheckedBytes = 108;

    // XOR of the 27 little-endian 32-bit words of block bytes 0-107.
    static std::uint32_t CheckValue(const std::uint8_t* block) {
        std::uint32_t check = 0;
        for (std::size_t i = 0; i < kCheckedBytes; i += 4)
            check ^= static_cast<std::uint32_t>(block[i]) | static_cast<std::uint32_t>(block[i + 1]) << 8 |
                     static_cast<std::uint32_t>(block[i + 2]) << 16 | static_cast<std::uint32_t>(block[i + 3]) << 24;
        return check;
    }

    // The packet for a 109-byte block.
    static CodeStripPacket Build(const std::uint8_t* block) {
        CodeStripPacket packet;
        std::memcpy(packet.marker, kMarker, sizeof kMarker);
        const std::uint32_t check = CheckValue(block);
        for (int i = 0; i < 4; ++i) packet.check[i] = static_cast<std::uint8_t>(check >> (24 - 8 * i));
        std::memcpy(packet.block, block, sizeof packet.block);
        return packet;
    }

    // True when the marker and the check value are those of a good packet.
    bool IsValid() const {
        if (std::memcmp(marker, kMarker, sizeof kMarker) != 0) return false;
        const std::uint32_t stored = static_cast<std::uint32_t>(check[0]) << 24 |
                                     static_cast<std::uint32_t>(check[1]) << 16 |
                                     static_cast<std::uint32_t>(check[2]) << 8 | check[3];
        return stored == CheckValue(block);
    }
};

static_assert(std::is_trivially_copyable_v<CodeStripPacket> && std::is_standard_layout_v<CodeStripPacket>);
static_assert(offsetof(CodeStripPacket, marker) == 0);
static_assert(offsetof(CodeStripPacket, check) == 4);
static_assert(offsetof(CodeStripPacket, block) == 8);
static_assert(sizeof(CodeStripPacket) == 117);
