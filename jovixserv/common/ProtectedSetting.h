// Secrets among the application's settings (the login and broadcast passwords): stored
// sealed for the current user (platform data protection) over the text the caller gives,
// which is already in its stored form (scrambled). A value written before sealing existed
// (scrambled only, or imported at the first run) has no marker and is read as it is.
#pragma once

#include <string>

// The marker in front of a sealed value (then the sealed blob in Base64).
inline constexpr char kProtectedValuePrefix[] = "dzp1:";

// Seals `text` and stores it; the empty text is stored as it is. False when sealing or
// the write fails, or the sealed value would be too long to read back (nothing is
// written in clear instead).
bool RegSetProtectedString(const char* name, const std::string& text);
// The text stored by RegSetProtectedString, or an unmarked value as it is. Empty when the
// value is missing or a sealed value cannot be opened (another user's, or changed).
std::string RegGetProtectedString(const char* name);
