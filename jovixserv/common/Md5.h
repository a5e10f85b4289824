// MD5 (RFC 1321) and its lower-case hexadecimal form.
#pragma once

#include <cstdint>

struct Md5Context {
    std::uint32_t state[4];   // A, B, C, D
    std::uint32_t count[2];   // message length in bits, low word first
    unsigned char buffer[64]; // the block being filled
};

void Md5Init(Md5Context* context);
void Md5Update(Md5Context* context, const unsigned char* input, unsigned int length);
// Writes the 16-byte digest and wipes the context.
void Md5Final(unsigned char digest[16], Md5Context* context);
// Runs the compression function over one 64-byte block.
void Md5Transform(std::uint32_t state[4], const unsigned char block[64]);

// The digest of a zero-terminated text's bytes as 32 lower-case hexadecimal digits, in
// memory from malloc that the caller frees with free. Null for a null text or when memory
// runs out.
char* Md5OfString(const char* text);
// The 16 digest bytes as 32 lower-case hexadecimal digits ("%02x" each), from malloc.
char* Md5ToHex(const unsigned char digest[16]);
