// The graph's control, event and video window interfaces, as far as the system calls them.
// They are plain vtable interfaces here (no Automation dispatch).
#pragma once

#include "platform/dshow/GraphInterfaces.h"

using OAFilterState = long;
using OAHWND = LONG_PTR;
using OAEVENT = LONG_PTR;

struct IMediaControl : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Run() = 0;
    virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    // The state; with a time-out of 0 it answers at once.
    virtual HRESULT STDMETHODCALLTYPE GetState(LONG milliseconds, OAFilterState* state) = 0;
    // Stops the graph (a live graph has no pending data to wait for).
    virtual HRESULT STDMETHODCALLTYPE StopWhenReady() = 0;
};

struct IMediaEvent : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetEventHandle(OAEVENT* handle) = 0;
    // E_ABORT when no event arrives within the time-out.
    virtual HRESULT STDMETHODCALLTYPE GetEvent(long* eventCode, LONG_PTR* param1, LONG_PTR* param2,
                                               long milliseconds) = 0;
    virtual HRESULT STDMETHODCALLTYPE WaitForCompletion(long milliseconds, long* eventCode) = 0;
    virtual HRESULT STDMETHODCALLTYPE CancelDefaultHandling(long eventCode) = 0;
    virtual HRESULT STDMETHODCALLTYPE RestoreDefaultHandling(long eventCode) = 0;
    virtual HRESULT STDMETHODCALLTYPE FreeEventParams(long eventCode, LONG_PTR param1, LONG_PTR param2) = 0;
};

struct IMediaEventEx : IMediaEvent {
    // Posts `message` with wParam 0 and `instanceData` as lParam to the window whenever an
    // event is queued; a null window stops the notification.
    virtual HRESULT STDMETHODCALLTYPE SetNotifyWindow(OAHWND hwnd, long message, LONG_PTR instanceData) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetNotifyFlags(long noNotifyFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNotifyFlags(long* noNotifyFlags) = 0;
};

// The video renderer's window.
struct IVideoWindow : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE put_WindowStyle(long style) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WindowStyle(long* style) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_WindowStyleEx(long style) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WindowStyleEx(long* style) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Visible(long visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Visible(long* visible) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Owner(OAHWND owner) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Owner(OAHWND* owner) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_MessageDrain(OAHWND drain) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MessageDrain(OAHWND* drain) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetWindowPosition(long left, long top, long width, long height) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetWindowPosition(long* left, long* top, long* width, long* height) = 0;
};

constexpr long OATRUE = -1;
constexpr long OAFALSE = 0;
