#include "jovixserv/engine/capture/SampleGrabberCB.h"

#include <cstring>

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
    // The marker lies at byte width * 6 + 12; a buffer too short to hold it is left alone.
    long long offset = static_cast<long long>(m_width) * 6 + 12;
    if (m_width < 0 || length < 0 || offset + kMarkerBytes > length) return S_OK;
    std::memset(buffer + offset, 0, kMarkerBytes);
    return S_OK;
}
