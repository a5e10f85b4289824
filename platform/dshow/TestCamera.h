// CTestCamera: the test camera, a source listed among the video input devices that
// animates a still picture (the built-in face photograph, or the "Picture" setting) at the
// frame time asked for. Its one pin is a capture pin with RGB24 formats from 160 x 120 to
// 1920 x 1080 (320 x 240, 640 x 480, 1280 x 720 and 1920 x 1080, and every size between in
// steps of 8); the frames are stamped on the stream time, one frame time apart.
#pragma once

#include <memory>

#include "platform/dshow/CaptureStream.h"
#include "platform/dshow/Picture.h"
#include "platform/dshow/TestCameraPainter.h"

class CTestCamera : public CSource {
public:
    CTestCamera(IUnknown* outer, HRESULT* hr);
};

class CTestCameraStream : public CCaptureStream {
public:
    CTestCameraStream(HRESULT* hr, CTestCamera* filter);

    HRESULT FillBuffer(IMediaSample* sample) override;
    HRESULT OnThreadStartPlay() override;

private:
    platform::Picture m_ownPicture;
    std::unique_ptr<platform::TestCameraPainter> m_painter;
    LONGLONG m_frameNumber = 0;
};
