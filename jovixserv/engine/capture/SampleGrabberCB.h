// CSampleGrabberCB: the preview's sample grabber callback. It blackens the code strip's
// start marker (32 RGB24 pixels from pixel 4 of the third row in buffer order) so that
// the preview never shows a readable strip, within the buffer it is given. The rows are
// those of the frame width it is told (FollowConnectedWidth reads it from the grabber once
// connected). It lives inside its capture graph object and is not reference counted.
#pragma once

#include "platform/dshow/GrabberInterfaces.h"

class CSampleGrabberCB : public ISampleGrabberCB {
public:
    CSampleGrabberCB() = default;
    virtual ~CSampleGrabberCB() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SampleCB(double sampleTime, IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE BufferCB(double sampleTime, BYTE* buffer, long length) override;

    void SetWidth(int width) { m_width = width; }
    // Takes the width of the grabber's connected video type; the width stays when the
    // grabber is not connected or its type carries no video format.
    HRESULT FollowConnectedWidth(ISampleGrabber* grabber);
    int Width() const { return m_width; }

private:
    int m_width = 320;
};
