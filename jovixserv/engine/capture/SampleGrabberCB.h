// CSampleGrabberCB: the preview's sample grabber callback. It blackens the code strip's
// start marker (32 RGB24 pixels from pixel 4 of the third row in buffer order) so that
// the preview never shows a readable strip. It lives inside its capture graph object and
// is not reference counted.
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
    int Width() const { return m_width; }

private:
    int m_width = 320;
};
