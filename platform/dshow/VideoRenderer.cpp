/*
 * Checks incoming video types, stores each complete frame and stretches it into a target window,
 * which is either the owner or a window the renderer makes itself. The streaming side enters
 * through DoRenderSample, while IVideoWindow calls change the target, position and styles. Frame
 * data and window properties have separate locks, and a third lock serializes drawing. Where
 * drawing and window locks are both needed, the drawing lock is taken first. Window calls that can
 * re-enter the window procedure are made with the window lock released, because the procedure
 * takes it as well.
 */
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
    // A negative height, meaning top-down rows, is accepted; only zero is refused. The width must
    // be positive.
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
    // DIB rows are padded to four bytes: a 5x2 picture has 15 bytes of pixels per row, stored as
    // 16, so its size is 32.
    size_t size = DIBSIZE(info->bmiHeader);
    if (static_cast<size_t>(sample->GetActualDataLength()) < size) return S_OK;  // a short frame is not shown
    {
        // The frame is stored even when there is no window to draw into, so a later paint or
        // GetLastFrame can use it. The lock ends before drawing so that readers do not wait for
        // the stretch.
        std::lock_guard guard(m_frameLock);
        m_lastFrame.assign(data, data + size);
        m_lastFormat = *info;
        m_hasFrame = true;
    }
    DrawIntoOwner(data, *info);
    return S_OK;
}

void CVideoRenderer::DrawIntoOwner(const BYTE* bits, const VIDEOINFOHEADER& format) {
    std::lock_guard drawing(m_drawLock);
    HWND owner = nullptr;
    RECT position{};
    {
        // The target is copied out under the window lock, which is released before the drawing
        // calls so that property calls need not wait for them.
        std::lock_guard guard(m_windowLock);
        if (m_visible == OAFALSE) return;
        if (m_ownWindow != nullptr) {
            owner = m_ownWindow;
            // The own window sits at m_position on the screen, but drawing uses its client
            // coordinates. A position of {100, 50, 420, 290} therefore becomes {0, 0, 320, 240}.
            position = RECT{0, 0, m_position.right - m_position.left, m_position.bottom - m_position.top};
        } else {
            if (m_owner == 0) return;
            owner = reinterpret_cast<HWND>(m_owner);
            position = m_position;
        }
    }
    // The owner belongs to the program, which may have destroyed it since put_Owner.
    if (!IsWindow(owner)) return;
    HDC dc = GetDC(owner);
    if (dc == nullptr) return;
    BITMAPINFO bitmap{};
    bitmap.bmiHeader = format.bmiHeader;
    // The sign of biHeight gives only the row order, which the header still carries; the source
    // rectangle needs the plain row count.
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

HRESULT CVideoRenderer::put_WindowStyle(long style) {
    PutWindowValue(m_style, style);
    if (HWND own = OwnWindow()) {
        long visible = OAFALSE;
        get_Visible(&visible);
        // The own window is top-level, so WS_CHILD is dropped and WS_POPUP added, and WS_VISIBLE
        // follows m_visible instead of the caller's bit. m_style keeps the value as given, so
        // get_WindowStyle returns exactly that.
        SetWindowLongPtrW(own, GWL_STYLE,
                          static_cast<LONG_PTR>((static_cast<DWORD>(style) & ~(WS_CHILD | WS_VISIBLE)) | WS_POPUP |
                                                (visible != OAFALSE ? WS_VISIBLE : 0)));
    }
    return S_OK;
}

HRESULT CVideoRenderer::get_WindowStyle(long* style) { return GetWindowValue(m_style, style); }

HRESULT CVideoRenderer::put_WindowStyleEx(long style) {
    PutWindowValue(m_styleEx, style);
    if (HWND own = OwnWindow()) {
        SetWindowLongPtrW(own, GWL_EXSTYLE, static_cast<LONG_PTR>(static_cast<DWORD>(style)));
        // Setting the style bit alone does not reorder windows; SetWindowPos puts this one among
        // the topmost.
        if ((static_cast<DWORD>(style) & WS_EX_TOPMOST) != 0)
            SetWindowPos(own, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    return S_OK;
}

HRESULT CVideoRenderer::get_WindowStyleEx(long* style) { return GetWindowValue(m_styleEx, style); }

HRESULT CVideoRenderer::put_Visible(long visible) {
    // Any nonzero value is stored as OATRUE, so putting 1 reads back as -1. DrawIntoOwner checks
    // the value for each frame.
    return PutWindowValue(m_visible, visible != 0 ? OATRUE : OAFALSE);
}

HRESULT CVideoRenderer::get_Visible(long* visible) { return GetWindowValue(m_visible, visible); }

HRESULT CVideoRenderer::put_Owner(OAHWND owner) {
    OAHWND previous = 0;
    {
        std::lock_guard guard(m_windowLock);
        previous = m_owner;
        m_owner = owner;
    }
    // Both helpers take m_windowLock themselves, so it has to be free by now. Going from no owner
    // to no owner does nothing, which keeps a renderer that never had an owner headless.
    if (owner != 0)
        DestroyOwnWindow();
    else if (previous != 0)
        MakeOwnWindow();
    return S_OK;
}

namespace {

constexpr wchar_t kOwnWindowClass[] = L"DezoduVideoRenderer";

}  // namespace

// The window holds a raw pointer to this object, so it must go before the members do.
CVideoRenderer::~CVideoRenderer() { DestroyOwnWindow(); }

HWND CVideoRenderer::OwnWindow() {
    std::lock_guard guard(m_windowLock);
    return m_ownWindow;
}

void CVideoRenderer::MakeOwnWindow() {
    // The class is registered once per process. A failure is remembered as well, and no renderer
    // then gets a window of its own.
    static const bool registered = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &CVideoRenderer::OwnWindowProc;
        windowClass.lpszClassName = kOwnWindowClass;
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        return RegisterClassW(&windowClass) != 0;
    }();
    if (!registered || OwnWindow() != nullptr) return;
    long style = 0;
    long styleEx = 0;
    long visible = OAFALSE;
    RECT position{};
    {
        std::lock_guard guard(m_windowLock);
        style = m_style;
        styleEx = m_styleEx;
        visible = m_visible;
        position = m_position;
    }
    // The same mask as in put_WindowStyle: the default 0x06CF0000 becomes 0x96CF0000 when visible
    // and 0x86CF0000 when hidden.
    const DWORD windowStyle = (static_cast<DWORD>(style) & ~(WS_CHILD | WS_VISIBLE)) | WS_POPUP |
                              (visible != OAFALSE ? WS_VISIBLE : 0);
    // Runs without m_windowLock, since creation calls OwnWindowProc on this thread. The last
    // argument hands `this` to WM_NCCREATE. If creation fails, a null handle is stored and the
    // renderer stays without a window.
    HWND window = CreateWindowExW(static_cast<DWORD>(styleEx), kOwnWindowClass, L"ActiveMovie Window", windowStyle,
                                  position.left, position.top, position.right - position.left,
                                  position.bottom - position.top, nullptr, nullptr, nullptr, this);
    std::lock_guard guard(m_windowLock);
    m_ownWindow = window;
}

void CVideoRenderer::DestroyOwnWindow() {
    HWND window = nullptr;
    {
        std::lock_guard guard(m_windowLock);
        window = m_ownWindow;
        m_ownWindow = nullptr;
    }
    if (window != nullptr) {
        // Clearing the pointer first sends the messages that DestroyWindow raises to the default
        // handling, so they no longer reach this object.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }
}

LRESULT CALLBACK CVideoRenderer::OwnWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    auto* self = reinterpret_cast<CVideoRenderer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Messages that arrive before WM_NCCREATE, or after DestroyOwnWindow has cleared the pointer,
    // have no renderer.
    if (self == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    const bool input = (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
                       (message >= WM_KEYFIRST && message <= WM_KEYLAST);
    if (input) {
        OAHWND drain = 0;
        self->get_MessageDrain(&drain);
        if (drain != 0) {
            // lParam is passed on unchanged, so mouse positions in client coordinates stay
            // relative to this window, not to the drain.
            PostMessageW(reinterpret_cast<HWND>(drain), message, wParam, lParam);
            return 0;
        }
    }
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        // The empty paint cycle validates the window, without which WM_PAINT would keep coming,
        // and lets the background be erased. The stored frame is then drawn over it through a
        // separate DC.
        BeginPaint(hwnd, &paint);
        EndPaint(hwnd, &paint);
        std::vector<BYTE> frame;
        VIDEOINFOHEADER format{};
        if (self->GetLastFrame(frame, format)) self->DrawIntoOwner(frame.data(), format);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HRESULT CVideoRenderer::get_Owner(OAHWND* owner) { return GetWindowValue(m_owner, owner); }

HRESULT CVideoRenderer::put_MessageDrain(OAHWND drain) { return PutWindowValue(m_drain, drain); }

HRESULT CVideoRenderer::get_MessageDrain(OAHWND* drain) { return GetWindowValue(m_drain, drain); }

HRESULT CVideoRenderer::SetWindowPosition(long left, long top, long width, long height) {
    if (width < 0 || height < 0) return E_INVALIDARG;
    HWND own = nullptr;
    HWND owner = nullptr;
    RECT old{};
    // Stored as edges, not as a size: left 10, top 20, width 320 and height 240 give {10, 20, 330,
    // 260}. GetWindowPosition subtracts them again.
    const RECT now{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(left + width),
                   static_cast<LONG>(top + height)};
    {
        std::lock_guard drawing(m_drawLock);
        std::lock_guard guard(m_windowLock);
        old = m_position;
        m_position = now;
        own = m_ownWindow;
        // A hidden picture covers nothing, so the owner is then left null and no repaint is
        // requested.
        owner = m_visible != OAFALSE ? reinterpret_cast<HWND>(m_owner) : nullptr;
    }
    // Both locks are released by now. MoveWindow may repaint at once, and the paint handler takes
    // them again through DrawIntoOwner.
    if (own != nullptr) {
        MoveWindow(own, static_cast<int>(left), static_cast<int>(top), static_cast<int>(width),
                   static_cast<int>(height), TRUE);
    } else if (owner != nullptr && IsWindow(owner) && !EqualRect(&old, &now)) {
        // The owner shows again what the picture covered at its old place.
        RedrawWindow(owner, &old, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }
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
