#include "platform/dshow/VideoRenderer.h"

#include <cstdlib>
#include <cstring>

#include "platform/gdi/Gdi.h"
#include "platform/user/User.h"

CVideoRenderer::CVideoRenderer(IUnknown* outer, HRESULT* hr)
    : CBaseRenderer(CLSID_VideoRenderer, L"Video renderer", outer, hr) {}

HRESULT CVideoRenderer::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (IsEqualIID(riid, IID_IVideoWindow)) return GetInterface(static_cast<IVideoWindow*>(this), object);
    return CBaseRenderer::NonDelegatingQueryInterface(riid, object);
}

HRESULT CVideoRenderer::CheckMediaType(const CMediaType* mediaType) {
    if (mediaType == nullptr) return E_POINTER;
    const VIDEOINFOHEADER* info = VideoInfoOf(mediaType);
    if (info == nullptr || !IsEqualGUID(mediaType->majortype, MEDIATYPE_Video) ||
        !IsEqualGUID(mediaType->subtype, MEDIASUBTYPE_RGB24) || info->bmiHeader.biBitCount != 24 ||
        info->bmiHeader.biWidth <= 0 || info->bmiHeader.biHeight == 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CVideoRenderer::DoRenderSample(IMediaSample* sample) {
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || data == nullptr) return S_OK;
    const VIDEOINFOHEADER* info = VideoInfoOf(&m_pInputPin->CurrentMediaType());
    if (info == nullptr) return S_OK;
    size_t size = DIBSIZE(info->bmiHeader);
    if (static_cast<size_t>(sample->GetActualDataLength()) < size) return S_OK;  // a short frame is not shown
    {
        std::lock_guard guard(m_frameLock);
        m_lastFrame.assign(data, data + size);
        m_lastFormat = *info;
        m_hasFrame = true;
    }
    DrawIntoOwner(data, *info);
    return S_OK;
}

void CVideoRenderer::DrawIntoOwner(const BYTE* bits, const VIDEOINFOHEADER& format) {
    HWND owner = nullptr;
    RECT position{};
    {
        std::lock_guard guard(m_windowLock);
        if (m_owner == 0 || m_visible == OAFALSE) return;
        owner = reinterpret_cast<HWND>(m_owner);
        position = m_position;
    }
    if (!IsWindow(owner)) return;
    HDC dc = GetDC(owner);
    if (dc == nullptr) return;
    BITMAPINFO bitmap{};
    bitmap.bmiHeader = format.bmiHeader;
    const LONG height = std::abs(format.bmiHeader.biHeight);
    StretchDIBits(dc, position.left, position.top, position.right - position.left, position.bottom - position.top, 0,
                  0, format.bmiHeader.biWidth, height, bits, &bitmap, DIB_RGB_COLORS, SRCCOPY);
    ReleaseDC(owner, dc);
}

bool CVideoRenderer::GetLastFrame(std::vector<BYTE>& frame, VIDEOINFOHEADER& format) {
    std::lock_guard guard(m_frameLock);
    if (!m_hasFrame) return false;
    frame = m_lastFrame;
    format = m_lastFormat;
    return true;
}

HRESULT CVideoRenderer::put_WindowStyle(long style) { return PutWindowValue(m_style, style); }

HRESULT CVideoRenderer::get_WindowStyle(long* style) { return GetWindowValue(m_style, style); }

HRESULT CVideoRenderer::put_WindowStyleEx(long style) { return PutWindowValue(m_styleEx, style); }

HRESULT CVideoRenderer::get_WindowStyleEx(long* style) { return GetWindowValue(m_styleEx, style); }

HRESULT CVideoRenderer::put_Visible(long visible) {
    return PutWindowValue(m_visible, visible != 0 ? OATRUE : OAFALSE);
}

HRESULT CVideoRenderer::get_Visible(long* visible) { return GetWindowValue(m_visible, visible); }

HRESULT CVideoRenderer::put_Owner(OAHWND owner) { return PutWindowValue(m_owner, owner); }

HRESULT CVideoRenderer::get_Owner(OAHWND* owner) { return GetWindowValue(m_owner, owner); }

HRESULT CVideoRenderer::put_MessageDrain(OAHWND drain) { return PutWindowValue(m_drain, drain); }

HRESULT CVideoRenderer::get_MessageDrain(OAHWND* drain) { return GetWindowValue(m_drain, drain); }

HRESULT CVideoRenderer::SetWindowPosition(long left, long top, long width, long height) {
    if (width < 0 || height < 0) return E_INVALIDARG;
    std::lock_guard guard(m_windowLock);
    m_position = {static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(left + width),
                  static_cast<LONG>(top + height)};
    return S_OK;
}

HRESULT CVideoRenderer::GetWindowPosition(long* left, long* top, long* width, long* height) {
    if (left == nullptr || top == nullptr || width == nullptr || height == nullptr) return E_POINTER;
    std::lock_guard guard(m_windowLock);
    *left = m_position.left;
    *top = m_position.top;
    *width = m_position.right - m_position.left;
    *height = m_position.bottom - m_position.top;
    return S_OK;
}
