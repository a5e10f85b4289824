// What the pipeline tests look for in a finished frame: the red nose accessory on the
// face of the test camera's picture, and the code strip with the block that was sent.
#pragma once

#include <cstdint>
#include <vector>

#include "jovixserv/engine/records/DidiLinkBlock.h"
#include "platform/dshow/DShowTypes.h"

namespace pipeline_testing {

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;  // from the top row, right and bottom excluded
};

// Where the face of the test camera's picture lies in a width x height frame at `time`.
Box TestCameraFace(int width, int height, REFERENCE_TIME time);
// The stream time of the test camera's frame that `frame` (bottom-up RGB24, maybe with an
// accessory, a strip or a logo drawn over a few pixels) shows: the time k x frameTime, k
// from `firstFrame` to `firstFrame + frames`, whose painted picture equals it in at least
// nine pixels out of ten. -1 when none does.
REFERENCE_TIME MatchTestCameraTime(const std::uint8_t* frame, int width, int height, REFERENCE_TIME frameTime,
                                   long long firstFrame, long long frames);
// The red nose's pixels (strong red) of a bottom-up RGB24 frame, counted inside `box`
// and outside it.
struct RedCount {
    int inside = 0;
    int outside = 0;
};
RedCount CountRed(const std::uint8_t* frame, int width, int height, const Box& box);
// The block the link sends while idle with `accessories` accessories on and no animation.
DidiLinkBlock IdleBlockWithAccessories(int accessories);

}  // namespace pipeline_testing
