// Base64 with the standard alphabet and "=" padding. Stored settings and the web service
// rely on these exact forms.
#pragma once

#include <string>
#include <string_view>

// Encodes bytes. A carriage return and line feed follow every 76 characters of output
// (also when the output ends there); padding is never preceded by them.
std::string Base64Encode(std::string_view bytes);

// Decodes text: characters outside the alphabet (line breaks included) are skipped, and
// decoding stops at the first "=". A last group of three characters gives two bytes, of
// two characters one byte; a single leftover character gives nothing.
std::string Base64Decode(std::string_view text);
