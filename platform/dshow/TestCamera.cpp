/*
 * Produces the frames of a synthetic capture device. The filter's constructor creates its stream,
 * which reads the settings, picks a picture and hands it to a painter. For each frame, FillBuffer
 * waits for the frame's stream time, has the painter draw straight into the sample's buffer and
 * then stamps the sample. Times come from a frame counter that OnThreadStartPlay resets, so each
 * start of play counts from 0 again.
 */
#include "platform/dshow/TestCamera.h"

#include <cstdlib>

#include "platform/dshow/TestCameraSettings.h"
#include "platform/kernel/Text.h"

namespace {

std::vector<CaptureCapability> TestCameraCapabilities() {
    // Any frame time from 100 ns (as fast as the graph goes) to 1 s.
    constexpr REFERENCE_TIME kFastest = 1, kSlowest = UNITS;
    std::vector<CaptureCapability> caps;
    caps.push_back(MakeRgb24Capability({320, 240}, {320, 240}, 1, kFastest, kSlowest, {320, 240}));
    caps.push_back(MakeRgb24Capability({640, 480}, {640, 480}, 1, kFastest, kSlowest, {640, 480}));
    caps.push_back(MakeRgb24Capability({1280, 720}, {1280, 720}, 1, kFastest, kSlowest, {1280, 720}));
    caps.push_back(MakeRgb24Capability({1920, 1080}, {1920, 1080}, 1, kFastest, kSlowest, {1920, 1080}));
    caps.push_back(MakeRgb24Capability({160, 120}, {1920, 1080}, 8, kFastest, kSlowest, {160, 120}));
    return caps;
}

}  // namespace

CTestCamera::CTestCamera(IUnknown* outer, HRESULT* hr)
    : CSource(L"Test camera", outer, CLSID_DezoduTestCamera, hr) {
    auto* stream = new CTestCameraStream(hr, this);  // owned by the filter from here on
    (void)stream;
}

CTestCameraStream::CTestCameraStream(HRESULT* hr, CTestCamera* filter)
    : CCaptureStream(L"Test camera stream", hr, filter, L"Capture", TestCameraCapabilities(),
                     MakeRgb24Type(320, 240, 333333)) {
    // Read once, here: a later change to the settings does not reach this stream.
    TestCameraSettings settings = TestCameraSettings::Load();
    const platform::Picture* picture = &platform::BuiltInFacePicture();
    if (!settings.picture.empty() && m_ownPicture.LoadPngFile(platform::WideToUtf8(settings.picture)))
        picture = &m_ownPicture;
    // The painter keeps a reference to the picture, so m_ownPicture has to outlive it; it is
    // declared before m_painter and therefore destroyed after it.
    m_painter = std::make_unique<platform::TestCameraPainter>(*picture, settings.motion);
}

HRESULT CTestCameraStream::OnThreadStartPlay() {
    m_frameNumber = 0;
    return S_OK;
}

HRESULT CTestCameraStream::FillBuffer(IMediaSample* sample) {
    REFERENCE_TIME frameTime = FrameTime();
    // Computed from the counter rather than the clock, so a late frame does not shift the stamps
    // after it: at 333333 per frame, frame 3 runs from 999999 to 1333332.
    REFERENCE_TIME start = m_frameNumber * frameTime;
    if (!WaitForStreamTime(start)) return S_FALSE;
    const VIDEOINFOHEADER* info = VideoInfoOf(&m_mt);
    if (info == nullptr) return E_UNEXPECTED;
    int width = info->bmiHeader.biWidth;
    int height = std::abs(info->bmiHeader.biHeight);
    int stride = WIDTHBYTES(width * 24);
    long size = stride * height;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    if (data == nullptr || sample->GetSize() < size) return E_UNEXPECTED;
    m_painter->Paint(data, width, height, stride, start);
    REFERENCE_TIME end = start + frameTime;
    sample->SetTime(&start, &end);
    sample->SetActualDataLength(size);
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(m_frameNumber == 0);
    ++m_frameNumber;
    return S_OK;
}
