// One timed lyric line. Positions are stream bytes; -1 means not set. A line without text
// is not written to the document.
#pragma once

#include <optional>
#include <string>

#include "platform/kernel/WinTypes.h"

struct LyricLine {
    LONGLONG start = -1;
    LONGLONG end = -1;
    std::optional<std::string> text;  // 8-bit text
};
