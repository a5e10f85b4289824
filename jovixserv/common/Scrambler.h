// The credential scrambler: keeps stored user names and passwords from being readable at
// a glance. It is keyless and anyone who knows it reverses it; it protects nothing.
#pragma once

#include <string>

// Chains every byte with the one before it (the first with the last) and encodes the
// result in Base64. A one-byte text is encoded as it is (chained with itself it would be
// lost).
std::string ScrambleString(const std::string& text);
// Reverses ScrambleString; the empty text when `text` holds no Base64 data.
std::string UnscrambleString(const std::string& text);
