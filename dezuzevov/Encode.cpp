/*
 * Builds a packet from the block and paints its bits, one pixel each, into three rows of the
 * frame.
 */
#include "dezuzevov/Dezuzevov.h"

#include <cstring>

#include "jovixserv/engine/records/CodeStripGeometry.h"
#include "jovixserv/engine/records/CodeStripPacket.h"

extern "C" DEZUZEVOV_API std::int32_t Encode(unsigned char* record, unsigned char* frame) {
    if (record == nullptr || frame == nullptr) return ENCODE_E_NULL_ARGUMENT;

    const CodeStripPacket packet = CodeStripPacket::Build(record);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&packet);
    // The byte pointer runs on from row to row without a reset, so a byte must not straddle two
    // rows: 312 bits make 39 bytes, and three rows hold 117.
    static_assert(CodeStripGeometry::kBitsPerRow % 8 == 0, "a row holds whole packet bytes");
    constexpr int kBytesPerRow = CodeStripGeometry::kBitsPerRow / 8;

    for (int row = 0; row < CodeStripGeometry::kRowCount; ++row) {
        unsigned char* pixel = frame + CodeStripGeometry::kFirstByteOffset + row * CodeStripGeometry::kRowBytes;
        for (int i = 0; i < kBytesPerRow; ++i) {
            const unsigned value = *bytes++;
            // The highest bit is drawn first, so 0x0F gives four black pixels, then four white.
            for (int bit = 7; bit >= 0; --bit) {
                const unsigned char level = (value >> bit) & 1 ? 255 : 0;
                pixel[0] = level;
                pixel[1] = level;
                pixel[2] = level;
                pixel += CodeStripGeometry::kBytesPerPixel;
            }
        }
    }
    return ENCODE_OK;
}
