// One loop region as the waveform view holds it: its model key (the byte position of its
// start when it was last stored) and its columns.
#pragma once

#include "platform/kernel/WinTypes.h"

struct ViewRegion {
    LONGLONG key;
    int start;
    int end;
};
