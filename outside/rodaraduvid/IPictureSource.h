// Where Rodaraduvid gets the pictures it reads: a window grabber (X11 or the headless
// surface, supplied by the window layer) or, for tests, the loopback.
#pragma once

#include "outside/rodaraduvid/StripPicture.h"

// A pointer report over the picture: picture coordinates (column, row in memory order),
// flags 0x100 while the left button is down.
struct PicturePointer {
    int x = 0;
    int y = 0;
    int flags = 0;
};

class IPictureSource {
public:
    virtual ~IPictureSource() = default;
    // Waits up to `timeoutMs` for a picture newer than the last one handed out; true with
    // `picture` valid until the next call.
    virtual bool NextPicture(int timeoutMs, StripPicture& picture) = 0;
    // Takes the oldest pointer report not yet handed out.
    virtual bool NextPointer(PicturePointer& pointer) = 0;
    // The pictures have ended for good (the watched window went away).
    virtual bool Gone() const { return false; }
    // The last NextPicture answered false because no picture could be had when one was due
    // (the watched window is hidden), not because none was due yet.
    virtual bool NoPicture() const { return false; }
};
