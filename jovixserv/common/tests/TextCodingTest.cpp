/*
 * Checks the text codings that settings rely on: Base64, the byte scrambling built on top of it,
 * and MD5. Known vectors fix the output format, and round trips over generated bytes cover lengths
 * and values the vectors miss. The scrambler tests decode with Base64Decode to look at the raw
 * bytes, so a Base64 fault shows up there as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "jovixserv/common/Base64.h"
#include "jovixserv/common/Md5.h"
#include "jovixserv/common/Scrambler.h"

namespace {

std::string Md5Hex(const char* text) {
    // Md5OfString hands over memory that the caller must release with free, not delete. A null
    // result becomes a visible text, so that it can be compared like a digest.
    std::unique_ptr<char, decltype(&std::free)> hex(Md5OfString(text), &std::free);
    return hex ? std::string(hex.get()) : std::string("(null)");
}

std::string Bytes(size_t n) {
    std::string bytes(n, '\0');
    // The step 7 is odd, so the first 256 bytes are all different and a swapped or lost byte
    // cannot go unnoticed. Index 219 gives 219 * 7 + 3 = 1536, which is a zero byte, so longer
    // runs also test that zeros do not end the data.
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    return bytes;
}

}  // namespace

TEST(Base64, Rfc4648Vectors) {
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [clear, encoded] : vectors) {
        EXPECT_EQ(Base64Encode(clear), encoded);
        EXPECT_EQ(Base64Decode(encoded), clear);
    }
    // Reaches the last two characters of the alphabet: the bits split into 62, 63, 60 and 0, which
    // are '+', '/', '8' and 'A'.
    EXPECT_EQ(Base64Encode(std::string("\xfb\xff\x00", 3)), "+/8A");
}

TEST(Base64, LineBreaksFollowEvery76CharactersButNeverPrecedePadding) {
    struct Case {
        size_t bytes;
        size_t breaks;
        bool endsWithBreak;
    };
    // 57 bytes make exactly 76 characters; 56 make 75 and padding; 114 make two full lines.
    const std::vector<Case> cases = {{56, 0, false}, {57, 1, true}, {58, 1, false}, {113, 1, false},
                                     {114, 2, true}, {115, 2, false}};
    for (const auto& c : cases) {
        const std::string encoded = Base64Encode(Bytes(c.bytes));
        size_t breaks = 0;
        for (size_t pos = encoded.find("\r\n"); pos != std::string::npos; pos = encoded.find("\r\n", pos + 2)) {
            // Taking off two characters for each earlier break leaves the count of encoded
            // characters. The second break of 114 bytes stands at 154, and 154 - 2 = 152 = 2 * 76.
            EXPECT_EQ((pos - breaks * 2 + 0) % 76, 0u) << c.bytes;
            ++breaks;
        }
        EXPECT_EQ(breaks, c.breaks) << c.bytes;
        EXPECT_EQ(encoded.size() >= 2 && encoded.compare(encoded.size() - 2, 2, "\r\n") == 0, c.endsWithBreak)
            << c.bytes;
        EXPECT_EQ(encoded.find("\r\n="), std::string::npos);
        EXPECT_EQ(Base64Decode(encoded), Bytes(c.bytes)) << c.bytes;
    }
    // 56 bytes give 75 characters, and the single padding sign fills the line to 76 without a
    // break after it.
    EXPECT_EQ(Base64Encode(Bytes(56)).substr(75), "=");
}

TEST(Base64, DecodeSkipsForeignCharactersAndStopsAtPadding) {
    // Decoding works on what has gathered when the input ends: two characters hold 12 bits and
    // give one byte, three give two, and a single one has only 6 bits. The first padding sign ends
    // it for good, so text after it is ignored and a leading one gives nothing.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Zm9v\r\nYmFy", "foobar"},
        {"\nZ\rm 9v!", "foo"},
        {"Zm9vYg==Zm9v", "foob"},
        {"Zm9vY", "foo"},      // a single leftover character gives nothing
        {"Zm9vYm", "foob"},
        {"Zm9vYmE", "fooba"},
        {"=Zm9v", ""},
        {"***", ""},
    };
    for (const auto& [text, bytes] : cases) EXPECT_EQ(Base64Decode(text), bytes) << text;
}

TEST(Scrambler, ChainsBytesAndRoundTrips) {
    const std::string ab = ScrambleString("ab");
    // The stored bytes are 'a' ^ 'b' = 3 and 'a' itself; 3 ^ 'a' gives back 'b'. Losing one byte
    // therefore loses its neighbour too.
    EXPECT_EQ(Base64Decode(ab), (std::string{static_cast<char>('a' ^ 'b'), 'a'}));
    EXPECT_EQ(UnscrambleString(ab), "ab");
    // Equal neighbours and real zero bytes are the hard inputs here, since XOR turns equal bytes
    // into zeros and none of them may be taken for the end of the text.
    for (const std::string& text : {std::string("bob"), std::string("p@ss w0rd!"), std::string(200, 'x'),
                                    Bytes(255), std::string("\0\0", 2)}) {
        const std::string scrambled = ScrambleString(text);
        EXPECT_NE(scrambled, text);
        EXPECT_EQ(UnscrambleString(scrambled), text);
    }
    // A one-character name or password survives; a value stored by the old rule (a zero
    // byte) reads as it always did.
    for (const std::string& one : {std::string("x"), std::string("7"), std::string(1, '\xE9')}) {
        EXPECT_NE(Base64Decode(ScrambleString(one)), std::string(1, '\0')) << one;
        EXPECT_EQ(UnscrambleString(ScrambleString(one)), one);
    }
    EXPECT_EQ(UnscrambleString("AA=="), std::string(1, '\0'));
    EXPECT_EQ(ScrambleString(""), "");
    EXPECT_EQ(UnscrambleString(""), "");
    // None of these characters belongs to Base64, so nothing is decoded, and the unscrambler must
    // cope with no bytes at all.
    EXPECT_EQ(UnscrambleString("!!!"), "");
}

TEST(Md5, Rfc1321Suite) {
    // The last two texts have 62 and 80 characters. The first leaves no room for the length in its
    // 64-byte block and needs another one for padding; the second crosses a block in the data
    // itself.
    const std::vector<std::pair<const char*, const char*>> suite = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : suite) EXPECT_EQ(Md5Hex(text), digest) << text;
    EXPECT_EQ(Md5Hex(nullptr), "(null)");
}

TEST(Md5, PiecesGiveTheWholeDigestAndTheContextIsWiped) {
    const std::string text(1000, 'q');
    Md5Context whole;
    Md5Init(&whole);
    Md5Update(&whole, reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(text.size()));
    unsigned char expected[16];
    Md5Final(expected, &whole);
    // The sizes lie around the 64-byte block, where buffering goes wrong most easily: just below,
    // exact, just above and several blocks at once. The last piece is usually shorter, as with
    // 300, where 100 bytes remain.
    for (unsigned chunk : {1u, 55u, 63u, 64u, 65u, 300u}) {
        Md5Context context;
        Md5Init(&context);
        for (size_t i = 0; i < text.size(); i += chunk) {
            const auto n = static_cast<unsigned>(std::min<size_t>(chunk, text.size() - i));
            Md5Update(&context, reinterpret_cast<const unsigned char*>(text.data() + i), n);
        }
        unsigned char digest[16];
        Md5Final(digest, &context);
        EXPECT_EQ(std::memcmp(digest, expected, 16), 0) << chunk;
        // The context holds traces of the hashed text, so Md5Final must clear all of its bytes. It
        // cannot be used again without another Md5Init.
        const auto* raw = reinterpret_cast<const unsigned char*>(&context);
        EXPECT_TRUE(std::all_of(raw, raw + sizeof context, [](unsigned char b) { return b == 0; }));
    }
    std::unique_ptr<char, decltype(&std::free)> hex(Md5ToHex(expected), &std::free);
    EXPECT_EQ(std::string(hex.get()), Md5Hex(text.c_str()));
    // The twelve bytes not listed are zero. Each byte must give two lower-case digits, so 0x01
    // becomes "01" and not "1".
    const unsigned char bytes[16] = {0x00, 0x01, 0xab, 0xff};
    std::unique_ptr<char, decltype(&std::free)> small(Md5ToHex(bytes), &std::free);
    EXPECT_EQ(std::string(small.get()), "0001abff000000000000000000000000");
}
