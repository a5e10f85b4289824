// XmlParseError: where and why the last load of a reader failed.
#pragma once

#include <string>

#include "platform/kernel/WinTypes.h"

struct XmlParseError {
    LONG line = -1;      // -1 until an error is recorded
    LONG errorCode = 0;  // 0 until an error is recorded
    std::wstring reason;
};
