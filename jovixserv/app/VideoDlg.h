// CVideoDlg: the preview window. It opens the program's own virtual camera in a graph of
// its own (virtual camera -> sample grabber -> renderer), shows it in the dialog, blanks the
// code strip's start marker in what it shows (at the frame's real width), forwards the mouse
// over the picture to the peer link in frame coordinates, and goes full screen. Created by
// the main window, placed above it, hidden and shown by the tray commands. UI thread only.
#pragma once

#include <memory>

#include "jovixserv/engine/capture/CaptureGraph.h"
#include "jovixserv/engine/link/IMouseEvents.h"
#include "jovixserv/skin/SkinBaseButton.h"
#include "jovixserv/skin/SkinBaseDialog.h"
#include "platform/com/ComPtr.h"

class CVideoDlg : public CSkinBaseDialog {
public:
    explicit CVideoDlg(CWnd* parent = nullptr);
    ~CVideoDlg() override;

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;

    // The peer link's mouse sink (a reference is held); null clears it.
    void SetMouseEvents(IMouseEvents* sink);
    bool IsHiddenByUser() const { return m_hiddenByUser; }
    void SetHiddenByUser(bool hidden) { m_hiddenByUser = hidden; }
    bool IsButtonHeld() const { return m_buttonHeld; }
    bool IsFullScreen() const { return m_fullScreen; }
    HRESULT EnterFullScreen();
    HRESULT LeaveFullScreen();

    // The graph object, null when it could not be made.
    CCaptureGraph* Graph() const { return m_graph.get(); }
    IVideoWindow* VideoWindow() const { return m_videoWindow; }
    // The frame size of the connected video (0 x 0 before).
    SIZE FrameSize() const { return m_frameSize; }
    // Where the picture is drawn in the dialog's client area, as the dialog sets it up.
    RECT PictureRect() const;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    HRESULT BuildGraph();
    void DrainGraphEvents();
    void OnMinimize();
    void OnClose();
    // A mouse position of `msg` in frame coordinates.
    POINT FramePoint(const MSG& msg) const;

    CComPtr<IMediaEventEx> m_mediaEvents;
    CComPtr<IVideoWindow> m_videoWindow;
    CComPtr<IMouseEvents> m_mouseEvents;
    CSkinBaseButton m_close;
    CSkinBaseButton m_minimize;
    CSkinBaseButton m_maximize;
    CComPtr<IMediaControl> m_mediaControl;
    std::unique_ptr<CCaptureGraph> m_graph;
    bool m_hiddenByUser = false;
    bool m_buttonHeld = false;
    long m_savedStyle = 0;
    long m_savedStyleEx = 0;
    bool m_fullScreen = false;
    SIZE m_frameSize{};
};
