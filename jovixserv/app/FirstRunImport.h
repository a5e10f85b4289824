// The first run's import of "doviv.ini" (section "properties", plain values) into the
// application key. Only keys present in the file are written; user and password are
// scrambled once, and the password is stored sealed.
#pragma once

#include <string>

// The ini file beside the program's executable.
std::string FirstRunIniPath();
// False when the file does not exist (nothing is written).
bool ImportFirstRunSettings(const std::string& iniPath);
