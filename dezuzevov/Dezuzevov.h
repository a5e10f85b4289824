// Dezuzevov: draws the peer link's block as a code strip into a video frame.
#pragma once

#include <cstdint>

#if defined(DEZUZEVOV_BUILD)
#define DEZUZEVOV_API __attribute__((visibility("default")))
#else
#define DEZUZEVOV_API
#endif

// Results of Encode.
constexpr std::int32_t ENCODE_OK = 0;
constexpr std::int32_t ENCODE_E_NULL_ARGUMENT = -2;
// Kept for callers that test it: the packet is built on the stack, so it never occurs.
constexpr std::int32_t ENCODE_E_NO_MEMORY = -6;

// Stamps the 109-byte block `record` as a code strip into `frame`, a 320 x 240 RGB24
// frame stored bottom-up with rows of exactly 960 bytes (at least 5 rows must be there):
// marker, check value and block as white (1) and black (0) pixels 4-315 of rows 2-4.
// No other byte of the frame changes. Returns ENCODE_OK, or ENCODE_E_NULL_ARGUMENT when
// either pointer is NULL (nothing is drawn). Keeps no state: safe on any thread.
extern "C" DEZUZEVOV_API std::int32_t Encode(unsigned char* record, unsigned char* frame);
