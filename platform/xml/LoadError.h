// The outcome of a document's last load: 0 and empty texts when it succeeded.
#pragma once

#include <string>

#include "platform/kernel/WinTypes.h"

namespace platform {

struct LoadError {
    LONG code = 0;
    std::wstring reason;
    LONG line = 0;
    LONG linePosition = 0;
};

}  // namespace platform
