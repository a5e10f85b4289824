/*
 * Turns bytes into Base64 text and back. The encoder takes three bytes at a time into a 24-bit
 * group and emits four characters, adding line breaks as it goes; the decoder collects four
 * characters into such a group and emits three bytes. Both work from one alphabet string, from
 * which the decoder's reverse table is built at compile time.
 */
#include "jovixserv/common/Base64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineLength = 76;

// Stops at 64, so the alphabet's closing NUL keeps the value -1 and is skipped by the decoder like
// other foreign characters.
constexpr std::array<signed char, 256> MakeValues() {
    std::array<signed char, 256> values{};
    for (auto& v : values) v = -1;
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    return values;
}
constexpr auto kValues = MakeValues();

}  // namespace

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 4 / 3 + bytes.size() / 38 + 8);
    size_t written = 0;  // characters of output, padding not counted
    // Masks to six bits itself, so callers pass the group merely shifted.
    auto put = [&](unsigned value) {
        out += kAlphabet[value & 0x3F];
        if (++written % kLineLength == 0) out += "\r\n";
    };
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The unsigned casts keep bytes from 0x80 up from being sign-extended over their
        // neighbours. "Man" is 0x4D616E, giving 19, 22, 5, 46 and so "TWFu".
        const unsigned group = (static_cast<unsigned char>(bytes[i]) << 16) |
                               (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        put(group >> 18);
        put(group >> 12);
        put(group >> 6);
        put(group);
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        // Absent bytes count as zero bits: a lone "M" (0x4D) gives 19 and 16, so "TQ==".
        const unsigned group = (static_cast<unsigned char>(bytes[i]) << 16) |
                               (rest == 2 ? static_cast<unsigned char>(bytes[i + 1]) << 8 : 0u);
        put(group >> 18);
        put(group >> 12);
        if (rest == 2) {
            put(group >> 6);
            out += "=";
        } else {
            out += "==";
        }
    }
    return out;
}

std::string Base64Decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3 / 4);
    unsigned group = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=') break;
        const int value = kValues[static_cast<unsigned char>(c)];
        if (value < 0) continue;
        group = (group << 6) | static_cast<unsigned>(value);
        if (++count == 4) {
            out += static_cast<char>((group >> 16) & 0xFF);
            out += static_cast<char>((group >> 8) & 0xFF);
            out += static_cast<char>(group & 0xFF);
            group = 0;
            count = 0;
        }
    }
    // Three characters hold 18 bits, of which the low two are filler; two hold 12 bits with four
    // of filler, so "TQ" gives 0x4D0 >> 4, which is "M".
    if (count == 3) {
        out += static_cast<char>((group >> 10) & 0xFF);
        out += static_cast<char>((group >> 2) & 0xFF);
    } else if (count == 2) {
        out += static_cast<char>((group >> 4) & 0xFF);
    }
    return out;
}
