// Where the code strip lies in a video frame. The frame is a 320 x 240 RGB24 buffer
// stored bottom-up, rows of exactly 960 bytes counted from the start of the buffer.
// The strip fills pixels 4-315 of rows 2, 3 and 4 with one bit per pixel, most
// significant bit of each packet byte first: white (255, 255, 255) is 1, black is 0.
// Both the encoder and every reader of the strip depend on exactly this geometry.
#pragma once

#include <cstddef>

#include "jovixserv/engine/records/CodeStripPacket.h"

struct CodeStripGeometry {
    static constexpr int kFrameWidth = 320;
    static constexpr int kFrameHeight = 240;
    static constexpr int kBytesPerPixel = 3;
    static constexpr std::size_t kRowBytes = kFrameWidth * kBytesPerPixel;
    static constexpr int kFirstRow = 2;
    static constexpr int kRowCount = 3;
    static constexpr int kFirstPixel = 4;
    static constexpr int kBitsPerRow = 312;
    static constexpr std::size_t kFirstByteOffset = kFirstRow * kRowBytes + kFirstPixel * kBytesPerPixel;
    // The smallest buffer the strip fits in: rows 0 to 4.
    static constexpr std::size_t kMinFrameBytes = (kFirstRow + kRowCount) * kRowBytes;
};

static_assert(CodeStripGeometry::kRowCount * CodeStripGeometry::kBitsPerRow == sizeof(CodeStripPacket) * 8);
static_assert(CodeStripGeometry::kFirstPixel + CodeStripGeometry::kBitsPerRow == 316);
static_assert(CodeStripGeometry::kFirstByteOffset == 1932);
