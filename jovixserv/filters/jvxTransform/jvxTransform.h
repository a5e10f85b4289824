// CjvxTransform: the program's transform filter between the camera and the frame renderer.
// For each RGB24 frame it tracks the face, lets the peer link draw the accessories and
// stamp the code strip into the output frame, and samples whether the face is in the
// picture (IjvxTransform) every 1.5 s.
#pragma once

#include "jovixserv/engine/records/ImageDescriptor.h"
#include "jovixserv/engine/tracker/FaceTracker.h"
#include "jovixserv/filters/jvxTransform/IjvxTransform.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/TransformFilter.h"
#include "platform/kernel/Time.h"

class CDidiCommunication;

// The link that renders and stamps the frames of filters made by CreateTransformFilter
// from now on (the application's one link object; not owned). Without one, frames get
// the camera's picture unchanged.
void SetTransformFilterLink(CDidiCommunication* link);

class CjvxTransform : public CTransformFilter, public IjvxTransform {
public:
    // Milliseconds since some start; the face flag is sampled on this clock.
    using TickSource = DWORD (*)();
    static constexpr DWORD kFaceSampleMs = 1500;

    explicit CjvxTransform(CDidiCommunication* link = nullptr, TickSource ticks = &GetTickCount);
    ~CjvxTransform() override;

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;

    HRESULT CheckInputType(const CMediaType* mediaType) override;
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
    HRESULT GetMediaType(int position, CMediaType* mediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override;

    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE Stop() override;

    // IjvxTransform
    HRESULT STDMETHODCALLTYPE IsFaceFound() override;

    // Tracks, renders and stamps one frame; samples the face flag.
    HRESULT ProcessFrame(const ImageDescriptor* in, const ImageDescriptor* out);

    // The tracker of the current run (null before the first Run).
    CFaceTracker* Tracker() const { return m_tracker; }

private:
    BOOL m_started = FALSE;
    BOOL m_faceFound = FALSE;
    CCritSec m_lock;  // m_faceFound and m_sampleTime
    DWORD m_sampleTime = 0;
    CComPtr<CFaceTracker> m_tracker;
    CDidiCommunication* m_link;
    TickSource m_ticks;
};
