// IjvxTransform: the transform filter's own interface, asked by the capture graph whether
// the face is in the picture.
#pragma once

#include "platform/com/Unknown.h"

inline constexpr IID IID_IjvxTransform = {0x62BDEE67, 0x8285, 0x4183, {0x9C, 0xC2, 0xDD, 0x63, 0xDA, 0xA2, 0x97, 0x78}};

struct IjvxTransform : IUnknown {
    // S_OK when the face was found in the last sampled frame, S_FALSE when not.
    virtual HRESULT STDMETHODCALLTYPE IsFaceFound() = 0;
};
