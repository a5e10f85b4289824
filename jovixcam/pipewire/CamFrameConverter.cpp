/*
 * Turns a bottom-up RGB24 picture into one of four top-down raw layouts. Convert walks the target
 * rows, finds the matching source row through SourceRow and hands it to the row function of the
 * format; I420 goes two rows at a time, as its chroma covers blocks of 2 x 2 pixels. The row
 * function asks HaveSsse3 and runs either the plain form alone or the SSSE3 form, which ends by
 * calling the plain form for the pixels left over. Sizes are not checked on this path: they must
 * pass Fits, and the target must hold FrameBytes bytes.
 */
#include "jovixcam/pipewire/CamFrameConverter.h"

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// Weights in 256ths that sum to 220; 128 rounds the shift and 16 is the level of black. White
// gives (56100 + 128) >> 8 = 219, so 235, and black gives 16, so the cast cuts nothing off.
inline std::uint8_t LumaOf(int r, int g, int b) {
    return static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}
// The weights sum to zero, so any grey gives 128. Pure blue gives 28688 >> 8 = 112, so 240; full
// yellow gives -28432 >> 8 = -112, so 16. The shift must round downwards for negative sums, and
// the SSSE3 form has to do the same.
inline std::uint8_t BlueDiffOf(int r, int g, int b) {
    return static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
}
// Works as BlueDiffOf does, with red as the positive weight: pure red gives 240, full cyan 16.
inline std::uint8_t RedDiffOf(int r, int g, int b) {
    return static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

// Row `y` counted from the top of the picture.
inline const std::uint8_t* SourceRow(const std::uint8_t* source, int width, int height, int y) {
    // With height 4 the top row is stored row 3. The row number is widened before the
    // multiplication, so the offset is not computed in int; the stride counts the padding, 16
    // bytes for a width of 5 rather than 15.
    return source + static_cast<std::size_t>(height - 1 - y) * CCamFrameConverter::SourceStride(width);
}

// ---- The rows of each format. Each has a plain form for any width and, where the processor has SSSE3,
// one that does 16 pixels at a time and leaves the rest of the row to the plain form; both
// compute with the same integers, so their bytes are the same.

// Pixels [from, width) of one row into BGRx (`bgr`) or RGBx.
void RgbxRowPlain(const std::uint8_t* in, int from, int width, bool bgr, std::uint8_t* out) {
    in += from * 3;
    out += from * 4;
    for (int x = from; x < width; ++x, in += 3, out += 4) {
        // The source has blue first, so BGRx keeps the byte order and RGBx swaps the outer two.
        out[0] = bgr ? in[0] : in[2];
        out[1] = in[1];
        out[2] = bgr ? in[2] : in[0];
        out[3] = 0xFF;
    }
}

// Pixels [from, width) of one row into YUY2 (width even).
void Yuy2RowPlain(const std::uint8_t* in, int from, int width, std::uint8_t* out) {
    in += from * 3;
    out += from * 2;
    // Two pixels share one U and one V, so `from` must be even as well, or the pairs would shift
    // against those of the SSSE3 form.
    for (int x = from; x + 1 < width; x += 2, in += 6, out += 4) {
        const int b0 = in[0], g0 = in[1], r0 = in[2], b1 = in[3], g1 = in[4], r1 = in[5];
        // Halves round up: 3 and 4 give (3 + 4 + 1) / 2 = 4. The colours are averaged first and
        // converted after, in the same order as in the SSSE3 form; swapping the steps here alone
        // would make the bytes differ.
        const int r = (r0 + r1 + 1) / 2, g = (g0 + g1 + 1) / 2, b = (b0 + b1 + 1) / 2;
        out[0] = LumaOf(r0, g0, b0);
        out[1] = BlueDiffOf(r, g, b);
        out[2] = LumaOf(r1, g1, b1);
        out[3] = RedDiffOf(r, g, b);
    }
}

// Pixels [from, width) of two rows into I420's luma rows and one row of each chroma plane.
void I420RowsPlain(const std::uint8_t* top, const std::uint8_t* bottom, int from, int width, std::uint8_t* lumaTop,
                   std::uint8_t* lumaBottom, std::uint8_t* u, std::uint8_t* v) {
    // Here x counts from the start of the row and the pointers are not advanced: pixels 16 and 17
    // go to chroma sample 8.
    for (int x = from; x + 1 < width; x += 2) {
        int r = 0, g = 0, b = 0;
        for (int dx = 0; dx < 2; ++dx) {
            const std::uint8_t* p = top + (x + dx) * 3;
            const std::uint8_t* q = bottom + (x + dx) * 3;
            lumaTop[x + dx] = LumaOf(p[2], p[1], p[0]);
            lumaBottom[x + dx] = LumaOf(q[2], q[1], q[0]);
            r += p[2] + q[2];
            g += p[1] + q[1];
            b += p[0] + q[0];
        }
        // Rounded to the nearest, halves up: the values 1, 2, 2 and 2 give (7 + 2) / 4 = 2.
        r = (r + 2) / 4, g = (g + 2) / 4, b = (b + 2) / 4;
        u[x / 2] = BlueDiffOf(r, g, b);
        v[x / 2] = RedDiffOf(r, g, b);
    }
}

#if defined(__x86_64__) || defined(__i386__)
#define DEZODU_CONVERTER_SSSE3 1

// The shuffle that gathers channel `channel` (0 blue, 1 green, 2 red) of 16 pixels from the
// 16-byte block `block` (0 to 2) of their 48 bytes; 0x80 marks the bytes the block lacks.
constexpr std::array<std::uint8_t, 16> GatherMask(int channel, int block) {
    std::array<std::uint8_t, 16> mask{};
    for (int pixel = 0; pixel < 16; ++pixel) {
        // Where the pixel's channel byte lies, relative to this block. Green of pixel 5 is byte 16
        // of the 48: block 0 gets 16, out of range, so 0x80, and block 1 gets index 0.
        const int at = pixel * 3 + channel - block * 16;
        mask[static_cast<std::size_t>(pixel)] = at >= 0 && at < 16 ? static_cast<std::uint8_t>(at) : 0x80;
    }
    return mask;
}

struct Channels {
    __m128i b, g, r;  // 16 bytes each
};

// The shuffle writes zero where the mask byte is 0x80, so each output byte comes from just one
// block and OR merges the three. For blue, block 0 gives pixels 0 to 5, block 1 pixels 6 to 10 and
// block 2 pixels 11 to 15. The target attribute permits SSSE3 instructions in this function
// whatever the rest is built for, so it may run only after HaveSsse3 has said yes.
__attribute__((target("ssse3"))) inline __m128i Gather(const __m128i block[3], int channel) {
    static constexpr std::array<std::array<std::array<std::uint8_t, 16>, 3>, 3> kMasks = {{
        {GatherMask(0, 0), GatherMask(0, 1), GatherMask(0, 2)},
        {GatherMask(1, 0), GatherMask(1, 1), GatherMask(1, 2)},
        {GatherMask(2, 0), GatherMask(2, 1), GatherMask(2, 2)},
    }};
    __m128i all = _mm_setzero_si128();
    for (int i = 0; i < 3; ++i)
        all = _mm_or_si128(all, _mm_shuffle_epi8(block[i], _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                                               kMasks[static_cast<std::size_t>(channel)]
                                                                     [static_cast<std::size_t>(i)].data()))));
    return all;
}

// 16 pixels of RGB24 (blue first) as three planes.
__attribute__((target("ssse3"))) inline Channels Load16(const std::uint8_t* in) {
    // Reads exactly 48 bytes, so 16 whole pixels must be left in the row. The loads are unaligned
    // ones because a row may start at any address.
    const __m128i block[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32))};
    return Channels{Gather(block, 0), Gather(block, 1), Gather(block, 2)};
}

// ((66 r + 129 g + 25 b + 128) >> 8) + 16 of 8 pixels in 16-bit lanes: at most 55848 before
// the shift, so the unsigned 16-bit sums hold it.
__attribute__((target("ssse3"))) inline __m128i Luma8(__m128i r, __m128i g, __m128i b) {
    __m128i sum = _mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(66)), _mm_mullo_epi16(g, _mm_set1_epi16(129)));
    sum = _mm_add_epi16(sum, _mm_mullo_epi16(b, _mm_set1_epi16(25)));
    sum = _mm_add_epi16(sum, _mm_set1_epi16(128));
    // The shift has to be the logical one: sums above 32767, as bright pixels have, would count as
    // negative in an arithmetic shift.
    return _mm_add_epi16(_mm_srli_epi16(sum, 8), _mm_set1_epi16(16));
}

// The luma of 16 pixels as 16 bytes.
__attribute__((target("ssse3"))) inline __m128i Luma16(const Channels& c) {
    const __m128i zero = _mm_setzero_si128();
    // Interleaving with zero widens the bytes to 16-bit lanes, pixels 0 to 7 in `low` and 8 to 15
    // in `high`; packing puts them back in that order.
    const __m128i low = Luma8(_mm_unpacklo_epi8(c.r, zero), _mm_unpacklo_epi8(c.g, zero), _mm_unpacklo_epi8(c.b, zero));
    const __m128i high = Luma8(_mm_unpackhi_epi8(c.r, zero), _mm_unpackhi_epi8(c.g, zero), _mm_unpackhi_epi8(c.b, zero));
    return _mm_packus_epi16(low, high);
}

// The two chroma values of 8 averaged pixels (16-bit lanes, 0 to 255): signed sums of at
// most 28816 in magnitude, shifted arithmetically as the plain form's ints are.
__attribute__((target("ssse3"))) inline void Chroma8(__m128i r, __m128i g, __m128i b, __m128i& u, __m128i& v) {
    const __m128i round = _mm_set1_epi16(128);
    __m128i blue = _mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(-38)), _mm_mullo_epi16(g, _mm_set1_epi16(-74)));
    blue = _mm_add_epi16(_mm_add_epi16(blue, _mm_mullo_epi16(b, _mm_set1_epi16(112))), round);
    __m128i red = _mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(112)), _mm_mullo_epi16(g, _mm_set1_epi16(-94)));
    red = _mm_add_epi16(_mm_add_epi16(red, _mm_mullo_epi16(b, _mm_set1_epi16(-18))), round);
    // The 128 that rounded the sums serves again here as the chroma value of grey.
    u = _mm_add_epi16(_mm_srai_epi16(blue, 8), round);
    v = _mm_add_epi16(_mm_srai_epi16(red, 8), round);
}

__attribute__((target("ssse3"))) void RgbxRowSsse3(const std::uint8_t* in, int width, bool bgr, std::uint8_t* out) {
    // Four pixels of three bytes each into four of four bytes, the fourth 0xFF.
    const __m128i spread = bgr ? _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1)
                               : _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    // The -1 entries of `spread` leave zero in the fourth byte, which this fills with the same
    // 0xFF as the plain form writes.
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    int x = 0;
    // The bound keeps each step's 48 bytes read and 64 bytes written inside the row. A width of 20
    // takes one step and leaves pixels 16 to 19 to the plain form.
    for (; x + 16 <= width; x += 16) {
        const std::uint8_t* p = in + x * 3;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        // Each entry starts at a multiple of 12 bytes, that is four pixels: bytes 0, 12, 24 and 36
        // of the 48. The shuffle uses only the first 12 bytes of each, so what follows them does
        // not matter.
        const __m128i quads[4] = {a, _mm_alignr_epi8(b, a, 12), _mm_alignr_epi8(c, b, 8), _mm_srli_si128(c, 4)};
        for (int i = 0; i < 4; ++i)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4 + i * 16),
                             _mm_or_si128(_mm_shuffle_epi8(quads[i], spread), alpha));
    }
    RgbxRowPlain(in, x, width, bgr, out);
}

// The sums of neighbouring bytes, pixel pair by pixel pair, in 16-bit lanes.
__attribute__((target("ssse3"))) inline __m128i PairSums(__m128i bytes) {
    // Multiplying by 1 leaves just the adding. The pixel bytes must be the first operand, the one
    // taken as unsigned; a pair sums to at most 510, so the lanes cannot saturate.
    return _mm_maddubs_epi16(bytes, _mm_set1_epi8(1));
}

// (a + b + c + d + 2) / 4 of each 2 x 2 block of two rows' bytes, in 16-bit lanes.
__attribute__((target("ssse3"))) inline __m128i Average4(__m128i top, __m128i bottom) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(PairSums(top), PairSums(bottom)), _mm_set1_epi16(2)), 2);
}

__attribute__((target("ssse3"))) void Yuy2RowSsse3(const std::uint8_t* in, int width, std::uint8_t* out) {
    int x = 0;
    const __m128i one = _mm_set1_epi16(1);
    for (; x + 16 <= width; x += 16) {
        const Channels c = Load16(in + x * 3);
        const __m128i luma = Luma16(c);
        __m128i u, v;
        // Adding one and shifting by one is the plain form's (a + b + 1) / 2, done for the 8 pairs
        // at once.
        Chroma8(_mm_srli_epi16(_mm_add_epi16(PairSums(c.r), one), 1),
                _mm_srli_epi16(_mm_add_epi16(PairSums(c.g), one), 1),
                _mm_srli_epi16(_mm_add_epi16(PairSums(c.b), one), 1), u, v);
        // Y0 U Y1 V: the lumas interleaved with the chroma pairs.
        const __m128i uv = _mm_unpacklo_epi8(_mm_packus_epi16(u, u), _mm_packus_epi16(v, v));
        // The low halves give pixels 0 to 7 and the high halves below pixels 8 to 15, 16 bytes
        // each.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 2), _mm_unpacklo_epi8(luma, uv));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 2 + 16), _mm_unpackhi_epi8(luma, uv));
    }
    // x is a multiple of 16 here, so the plain form starts on a whole pixel pair.
    Yuy2RowPlain(in, x, width, out);
}

__attribute__((target("ssse3"))) void I420RowsSsse3(const std::uint8_t* top, const std::uint8_t* bottom, int width,
                                                    std::uint8_t* lumaTop, std::uint8_t* lumaBottom, std::uint8_t* u,
                                                    std::uint8_t* v) {
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const Channels p = Load16(top + x * 3);
        const Channels q = Load16(bottom + x * 3);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lumaTop + x), Luma16(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lumaBottom + x), Luma16(q));
        __m128i blue, red;
        Chroma8(Average4(p.r, q.r), Average4(p.g, q.g), Average4(p.b, q.b), blue, red);
        // Packing the lanes with themselves repeats the 8 values, and only the lower 8 bytes are
        // stored: a full 16-byte store would run past this step's share of the plane.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), _mm_packus_epi16(blue, blue));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), _mm_packus_epi16(red, red));
    }
    I420RowsPlain(top, bottom, x, width, lumaTop, lumaBottom, u, v);
}

bool HaveSsse3() {
    // The row functions ask for every row, so the processor is queried on the first call and the
    // answer kept.
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return have;
}
#endif

void RgbxRow(const std::uint8_t* in, int width, bool bgr, std::uint8_t* out) {
#ifdef DEZODU_CONVERTER_SSSE3
    if (HaveSsse3()) return RgbxRowSsse3(in, width, bgr, out);
#endif
    RgbxRowPlain(in, 0, width, bgr, out);
}

void Yuy2Row(const std::uint8_t* in, int width, std::uint8_t* out) {
#ifdef DEZODU_CONVERTER_SSSE3
    if (HaveSsse3()) return Yuy2RowSsse3(in, width, out);
#endif
    Yuy2RowPlain(in, 0, width, out);
}

void I420Rows(const std::uint8_t* top, const std::uint8_t* bottom, int width, std::uint8_t* lumaTop,
              std::uint8_t* lumaBottom, std::uint8_t* u, std::uint8_t* v) {
#ifdef DEZODU_CONVERTER_SSSE3
    if (HaveSsse3()) return I420RowsSsse3(top, bottom, width, lumaTop, lumaBottom, u, v);
#endif
    I420RowsPlain(top, bottom, 0, width, lumaTop, lumaBottom, u, v);
}

}  // namespace

std::uint32_t CCamFrameConverter::Stride(Format format, int width) {
    switch (format) {
    case Format::Bgrx:
    case Format::Rgbx: return static_cast<std::uint32_t>(width) * 4;
    case Format::Yuy2: return static_cast<std::uint32_t>(width) * 2;
    case Format::I420: return static_cast<std::uint32_t>(width);
    }
    // Reached only with a value that is none of the enumerators.
    return 0;
}

std::size_t CCamFrameConverter::FrameBytes(Format format, int width, int height) {
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Each chroma plane has a quarter of the pixels: 640 x 480 gives 307200 + 2 * 76800 = 460800
    // bytes.
    if (format == Format::I420) return pixels + 2 * (pixels / 4);
    return static_cast<std::size_t>(Stride(format, width)) * static_cast<std::size_t>(height);
}

bool CCamFrameConverter::Fits(Format format, int width, int height) {
    // Negative sizes must stop here, since the casts to unsigned types in Stride and FrameBytes
    // would make huge numbers of them.
    if (width < 1 || height < 1) return false;
    switch (format) {
    case Format::Yuy2: return width % 2 == 0;
    case Format::I420: return width % 2 == 0 && height % 2 == 0;
    default: return true;
    }
}

void CCamFrameConverter::Convert(Format format, const std::uint8_t* source, int width, int height,
                                 std::uint8_t* target) {
    switch (format) {
    case Format::Bgrx:
    case Format::Rgbx: {
        // Target rows are packed without the source's padding: 5 pixels take 20 bytes here and 16
        // in the source.
        for (int y = 0; y < height; ++y)
            RgbxRow(SourceRow(source, width, height, y), width, format == Format::Bgrx,
                    target + static_cast<std::size_t>(y) * Stride(format, width));
        return;
    }
    case Format::Yuy2:
        for (int y = 0; y < height; ++y)
            Yuy2Row(SourceRow(source, width, height, y), width,
                    target + static_cast<std::size_t>(y) * Stride(format, width));
        return;
    case Format::I420: {
        const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        // The planes follow each other without a gap, in the layout FrameBytes counts: for 640 x
        // 480, U starts at byte 307200 and V at 384000.
        std::uint8_t* uPlane = target + pixels;
        std::uint8_t* vPlane = uPlane + pixels / 4;
        const std::size_t half = static_cast<std::size_t>(width / 2);
        // Each pass fills two luma rows and one row of `half` bytes in each chroma plane: picture
        // rows 2 and 3 go with chroma row 1.
        for (int y = 0; y + 1 < height; y += 2) {
            std::uint8_t* lumaTop = target + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
            I420Rows(SourceRow(source, width, height, y), SourceRow(source, width, height, y + 1), width, lumaTop,
                     lumaTop + width, uPlane + static_cast<std::size_t>(y / 2) * half,
                     vPlane + static_cast<std::size_t>(y / 2) * half);
        }
        return;
    }
    }
}
