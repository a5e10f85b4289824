// One loop of the track model; its key is its start.
#pragma once

#include "platform/kernel/WinTypes.h"

struct LoopRegion {
    LONGLONG key;
    LONGLONG start;
    LONGLONG end;
};
