// The text of a BSTR as UTF-8, the program's 8-bit text.
#pragma once

#include <string>

#include "platform/com/Bstr.h"

namespace platform {

// All of the string's characters (inner zeros too) as UTF-8; empty for a null BSTR.
std::string BstrToUtf8(BSTR text);

}  // namespace platform
