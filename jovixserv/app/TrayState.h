// What the main window's notification-area icon shows for the face and peer-link state:
// the text (tooltip balloon) and the icon.
#pragma once

#include "platform/kernel/WinTypes.h"

struct TrayState {
    const char* text;
    WORD icon;
};

// Link state 2 (connected) and 3 (a shared tool runs) are shown; any other is not.
TrayState ChooseTrayState(int linkState, bool faceFound);
