// CCameraSizes: the RGB24 frame sizes a camera's capture pin offers (IAMStreamConfig's
// capabilities), told in words and set exactly: the graph's own format choice takes the
// nearest size, which is not what a user who names a size wants.
#pragma once

#include <string>
#include <vector>

#include "platform/dshow/DShow.h"

class CCameraSizes {
public:
    explicit CCameraSizes(IAMStreamConfig* config);

    // Whether one of the capabilities gives exactly `width` x `height`.
    bool Offers(int width, int height) const;
    // "320 x 240, 160 x 120 to 640 x 480 in steps of 8"; "none" when nothing is offered.
    std::string Describe() const;
    // Sets the pin's format to exactly that size and frame time: VFW_E_INVALIDMEDIATYPE
    // when no capability offers the size, else what the pin answers.
    HRESULT SetExact(int width, int height, REFERENCE_TIME frameTime) const;

private:
    struct Range {
        CMediaType type;
        VIDEO_STREAM_CONFIG_CAPS caps;
        bool Fits(int width, int height) const;
    };

    IAMStreamConfig* m_config;
    std::vector<Range> m_ranges;
};
