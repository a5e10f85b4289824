#include "jovixserv/engine/capture/SampleGrabberCB.h"

#include <cstdlib>
#include <cstring>

#include "platform/dshow/DShowGuids.h"
#include "platform/dshow/MediaType.h"

namespace {
constexpr long kMarkerBytes = 96;  // 32 pixels of 3 bytes
}

HRESULT CSampleGrabberCB::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISampleGrabberCB)) {
        *object = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT CSampleGrabberCB::SampleCB(double, IMediaSample*) { return S_OK; }

HRESULT CSampleGrabberCB::BufferCB(double, BYTE* buffer, long length) {
    if (buffer == nullptr) return E_POINTER;
    // The marker lies 12 bytes into the third row (rows of RGB24 pixels padded to 4 bytes,
    // so width * 6 + 12 when the width is a multiple of 4); a buffer too short to hold it
    // is left alone.
    const long long stride = (static_cast<long long>(m_width) * 3 + 3) & ~3LL;
    const long long offset = stride * 2 + 12;
    if (m_width < 0 || length < 0 || offset + kMarkerBytes > length) return S_OK;
    std::memset(buffer + offset, 0, kMarkerBytes);
    return S_OK;
}

HRESULT CSampleGrabberCB::FollowConnectedWidth(ISampleGrabber* grabber) {
    if (grabber == nullptr) return E_POINTER;
    AM_MEDIA_TYPE type{};
    HRESULT hr = grabber->GetConnectedMediaType(&type);
    if (FAILED(hr)) return hr;
    hr = S_FALSE;
    if (IsEqualGUID(type.formattype, FORMAT_VideoInfo) && type.pbFormat != nullptr &&
        type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const LONG width = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader.biWidth;
        if (width != 0) {
            m_width = std::abs(static_cast<int>(width));
            hr = S_OK;
        }
    }
    FreeMediaType(type);
    return hr;
}
