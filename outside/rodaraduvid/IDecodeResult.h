// The callback through which Rodaraduvid reports what it reads in the watched picture.
// It is called on Rodaraduvid's own thread.
#pragma once

#include "outside/rodaraduvid/RodaraduvidApi.h"

// Decoder states reported through OnDecoderStatus.
constexpr int RODARADUVID_STATUS_STANDBY = 0;    // not watching (stopped, or the watched window went away)
constexpr int RODARADUVID_STATUS_SEARCHING = 1;  // watching, no strip found lately
constexpr int RODARADUVID_STATUS_CAPTURING = 2;  // the peer's strip is being read

class RODARADUVID_API IDecodeResult {
public:
    IDecodeResult();

    // A block (109 bytes) read from the peer's strip; the pointer is valid during the call.
    virtual void OnDecodeResult(const unsigned char* block) = 0;
    // Reserved; Rodaraduvid does not call it.
    virtual int OnDecoderQuery(int first, int second) = 0;
    // The decoder's state changed (each value is reported only on a change).
    virtual void OnDecoderStatus(int status) = 0;
    // The user pointed at the peer's picture: frame coordinates (top-down, 320 x 240),
    // flags 0x100 while the left button is down.
    virtual void OnRemoteMouse(int x, int y, int flags) = 0;

protected:
    ~IDecodeResult();
    IDecodeResult(const IDecodeResult&) = default;
    IDecodeResult& operator=(const IDecodeResult&) = default;
};
