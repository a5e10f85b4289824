/*
 * Checks the record helpers that compute something: the row stride of an image and the check value
 * of a strip packet. Each packet case starts from a zeroed or patterned 109-byte block, passes it
 * through Build and CheckValue, and then changes single bytes to show which of them IsValid
 * covers.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "jovixserv/engine/records/AccessoryParams.h"
#include "jovixserv/engine/records/CamFrameHeader.h"
#include "jovixserv/engine/records/CodeStripGeometry.h"
#include "jovixserv/engine/records/CodeStripPacket.h"
#include "jovixserv/engine/records/FaceData.h"
#include "jovixserv/engine/records/ImageDescriptor.h"
#include "jovixserv/engine/records/LinkMouseState.h"
#include "outside/doviv3dengine/Doviv3Dengine.h"  // the declarations must compile against the records

namespace {

TEST(ImageDescriptorTest, StrideIsRoundedUpToFourBytes) {
    struct Case {
        int bits, width, stride;
    };
    // Width 321 at 24 bits needs 963 bytes and is rounded up to 964; width 320 needs 960, a
    // multiple of 4 already, and stays.
    for (const Case& c : {Case{24, 320, 960}, Case{24, 321, 964}, Case{24, 1, 4}, Case{24, 2, 8}, Case{24, 3, 12},
                          Case{32, 5, 20}, Case{8, 13, 16}}) {
        EXPECT_EQ(ImageDescriptor::Stride(c.bits, c.width), c.stride) << c.bits << " bits, width " << c.width;
    }
}

TEST(CodeStripPacketTest, CheckValueTable) {
    std::array<std::uint8_t, sizeof(DidiLinkBlock)> block{};
    EXPECT_EQ(CodeStripPacket::CheckValue(block.data()), 0u);

    block[0] = 0x01;
    CodeStripPacket packet = CodeStripPacket::Build(block.data());
    EXPECT_EQ(CodeStripPacket::CheckValue(block.data()), 1u);
    // The check value is stored most significant byte first, so the value 1 ends up in the last of
    // its four bytes.
    const std::uint8_t expectedHead[8] = {0x0F, 0x35, 0x47, 0x1D, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(std::memcmp(&packet, expectedHead, sizeof expectedHead), 0);
    EXPECT_TRUE(packet.IsValid());

    // Words are little-endian: byte 7 is the top byte of the second word.
    block[7] = 0x80;
    EXPECT_EQ(CodeStripPacket::CheckValue(block.data()), 0x80000001u);

    // Byte 108 is carried but not checked.
    block[108] = 0xFF;
    EXPECT_EQ(CodeStripPacket::CheckValue(block.data()), 0x80000001u);
}

TEST(CodeStripPacketTest, DamagedPacketIsInvalid) {
    std::array<std::uint8_t, sizeof(DidiLinkBlock)> block{};
    // The pattern gives neighbouring bytes different values, so the check value is worked out from
    // more than zeros.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 37 + 5);
    CodeStripPacket packet = CodeStripPacket::Build(block.data());
    ASSERT_TRUE(packet.IsValid());

    CodeStripPacket badMarker = packet;
    badMarker.marker[3] ^= 1;
    EXPECT_FALSE(badMarker.IsValid());
    CodeStripPacket badCheck = packet;
    badCheck.check[0] ^= 0x40;
    EXPECT_FALSE(badCheck.IsValid());
    CodeStripPacket badBlock = packet;
    // Byte 107 is the last one the check value covers.
    badBlock.block[107] ^= 0x02;
    EXPECT_FALSE(badBlock.IsValid());
    CodeStripPacket lastByte = packet;
    lastByte.block[108] ^= 0xFF;
    EXPECT_TRUE(lastByte.IsValid());
}

}  // namespace
