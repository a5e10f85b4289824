// CVideoRenderer: the default video renderer. It takes RGB24 video and keeps the last
// frame it was given. With an owner window (IVideoWindow::put_Owner) each frame is
// also drawn, stretched, into the owner at the window position; without one the
// renderer is headless. When its owner is taken away again (a program going full screen),
// the renderer shows the frames in a top-level window of its own, made on the thread that
// took the owner away, at the window position (screen coordinates then) with the window
// styles set; that window passes its mouse and keyboard messages to the message drain,
// and goes when an owner is set again or the renderer goes. A picture drawn into the
// owner that moves or shrinks (the position changes) leaves nothing behind: the owner
// repaints what it covered, as it would when a child window moves away.
#pragma once

#include <mutex>
#include <vector>

#include "platform/dshow/BaseRenderer.h"
#include "platform/dshow/ControlInterfaces.h"

class CVideoRenderer : public CBaseRenderer, public IVideoWindow {
public:
    CVideoRenderer(IUnknown* outer, HRESULT* hr);

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;

    HRESULT CheckMediaType(const CMediaType* mediaType) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;

    // The last frame (bottom-up RGB24 rows with their padding) and its format; false before the first.
    bool GetLastFrame(std::vector<BYTE>& frame, VIDEOINFOHEADER& format);

    HRESULT STDMETHODCALLTYPE put_WindowStyle(long style) override;
    HRESULT STDMETHODCALLTYPE get_WindowStyle(long* style) override;
    HRESULT STDMETHODCALLTYPE put_WindowStyleEx(long style) override;
    HRESULT STDMETHODCALLTYPE get_WindowStyleEx(long* style) override;
    HRESULT STDMETHODCALLTYPE put_Visible(long visible) override;
    HRESULT STDMETHODCALLTYPE get_Visible(long* visible) override;
    HRESULT STDMETHODCALLTYPE put_Owner(OAHWND owner) override;
    HRESULT STDMETHODCALLTYPE get_Owner(OAHWND* owner) override;
    HRESULT STDMETHODCALLTYPE put_MessageDrain(OAHWND drain) override;
    HRESULT STDMETHODCALLTYPE get_MessageDrain(OAHWND* drain) override;
    HRESULT STDMETHODCALLTYPE SetWindowPosition(long left, long top, long width, long height) override;
    HRESULT STDMETHODCALLTYPE GetWindowPosition(long* left, long* top, long* width, long* height) override;

    ~CVideoRenderer() override;

    // The renderer's own window while it has one (for tests).
    HWND OwnWindow();

private:
    void DrawIntoOwner(const BYTE* bits, const VIDEOINFOHEADER& format);
    void MakeOwnWindow();
    void DestroyOwnWindow();
    static LRESULT CALLBACK OwnWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // The window properties, each read and written under the window lock.
    template <class T>
    HRESULT PutWindowValue(T& field, T value) {
        std::lock_guard guard(m_windowLock);
        field = value;
        return S_OK;
    }
    template <class T>
    HRESULT GetWindowValue(const T& field, T* value) {
        if (value == nullptr) return E_POINTER;
        std::lock_guard guard(m_windowLock);
        *value = field;
        return S_OK;
    }

    // Guarded by m_frameLock.
    std::mutex m_frameLock;
    std::vector<BYTE> m_lastFrame;
    VIDEOINFOHEADER m_lastFormat{};
    bool m_hasFrame = false;

    // Held while a frame is drawn, and while the window position or owner changes: a change
    // waits for the frame being drawn at the old place, whose pixels it then has repainted.
    std::mutex m_drawLock;
    // Every field from here on is guarded by m_windowLock.
    std::mutex m_windowLock;
    long m_style = 0x06CF0000;  // an overlapped window, as a new renderer window has
    long m_styleEx = 0;
    long m_visible = OATRUE;
    OAHWND m_owner = 0;
    OAHWND m_drain = 0;
    RECT m_position{0, 0, 320, 240};
    HWND m_ownWindow = nullptr;
};
