// MessageBeep: the display's bell.
#include <atomic>

#include "platform/user/DisplayDriver.h"
#include "platform/user/MessageBox.h"

namespace {

// A local static is built on first use, so a beep during another file's static initialisation
// finds the counter ready.
std::atomic<unsigned>& Beeps() {
    static std::atomic<unsigned> beeps{0};
    return beeps;
}

}  // namespace

BOOL MessageBeep(UINT) {
    ++Beeps();
    platform::Display().Bell();
    return TRUE;
}

namespace platform {

unsigned BeepCount() { return Beeps().load(); }

}  // namespace platform
