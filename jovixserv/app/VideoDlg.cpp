/*
 * Shows live camera video inside a skinned dialog and turns mouse input over it into frame
 * coordinates for a sink. Opening the dialog lays out the skin and builds the graph; the video
 * window then becomes a child of the dialog and sends its input there. Graph events come back as
 * window messages. Hiding the dialog stops the stream, showing it runs it again, and destroying it
 * drops the interfaces. The COM pointers double as state: null means that step of the build was
 * not reached, and the methods that use them test for it.
 */
#include "jovixserv/app/VideoDlg.h"

#include <algorithm>

#include "jovixcam/DovivCamGuids.h"
#include "jovixserv/app/AppResources.h"
#include "jovixserv/app/DovivServApp.h"
#include "jovixserv/common/TracePoint.h"
#include "platform/dshow/MediaType.h"

namespace {

// The video window's styles that full screen takes away and adds.
constexpr long kFullScreenStyleMask = static_cast<long>(0xFF3BFFFF);  // without WS_CAPTION and WS_THICKFRAME
constexpr long kFullScreenStyleExRemoved = static_cast<long>(WS_EX_DLGMODALFRAME | WS_EX_CLIENTEDGE | WS_EX_STATICEDGE);
// How much wider and taller the window is than its frame's artwork: a see-through margin
// over the main window.
constexpr int kSeeThroughMargin = 15;

}  // namespace

CVideoDlg::CVideoDlg(CWnd* parent) : CSkinBaseDialog(IDD_PREVIEW, parent) {
    MapCommand(IDC_PREVIEW_CLOSE, [this] { OnClose(); });
    MapCommand(IDC_PREVIEW_MINIMIZE, [this] { OnMinimize(); });
    // Without a video window there is nothing to enlarge, so the button does nothing when the
    // graph was not built that far.
    MapCommand(IDC_PREVIEW_MAXIMIZE, [this] {
        if (m_videoWindow) EnterFullScreen();
    });
}

CVideoDlg::~CVideoDlg() {
    if (m_graph) m_graph->Close();
}

BOOL CVideoDlg::OnInitDialog() {
    AddBitmapPart(IDB_PREVIEW, RECT{0, 0, -1, -1}, SKIN_LEFT, SKIN_TOP, 0, 1, RGB(255, 0, 255));
    AddPngImage(IDR_PNG_PREVIEW, RECT{0, 0, -1, -1}, SKIN_LEFT, SKIN_TOP, SKIN_MOVE, 1);
    AddSkinButton(&m_close, IDB_PREVIEW_CLOSE, 337, 15, IDC_PREVIEW_CLOSE, SKIN_RIGHT, SKIN_TOP, "Close");
    AddSkinButton(&m_maximize, IDB_PREVIEW_MAXIMIZE, 325, 15, IDC_PREVIEW_MAXIMIZE, SKIN_RIGHT, SKIN_TOP, "Maximize");
    AddSkinButton(&m_minimize, IDB_MINIMIZE, 313, 20, IDC_PREVIEW_MINIMIZE, SKIN_RIGHT, SKIN_TOP, "Minimize");
    CSkinBaseDialog::OnInitDialog();
    // The window grows before PictureRect is asked below: the picture's rectangle is measured from
    // the client area, so a later resize would leave the still and the video at the old size.
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, window.right - window.left + kSeeThroughMargin,
                   window.bottom - window.top + kSeeThroughMargin,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    AddOwnZOrderLink(1);
    // Without video the picture static stays, showing bitmap 202. It takes the video's
    // rectangle: placed by dialog units it would reach past the screen into the frame with
    // a wide dialog font, and show there beside the video.
    const RECT picture = PictureRect();
    if (HWND still = ::GetDlgItem(m_hWnd, IDC_PREVIEW_PICTURE))
        ::SetWindowPos(still, nullptr, picture.left, picture.top, picture.right - picture.left,
                       picture.bottom - picture.top, SWP_NOZORDER | SWP_NOACTIVATE);
    // The result is not used: when the graph cannot be built the dialog opens all the same and the
    // still picture stays in view.
    BuildGraph();
    return TRUE;
}

// Builds the graph in the order DirectShow needs: filters, the grabber's format, the connection,
// then the control interfaces and the video window. An early return leaves the later pointers
// null, which the rest of the class takes as "no video".
HRESULT CVideoDlg::BuildGraph() {
    CDovivServApp* app = DovivApp();
    HRESULT hr = CCaptureGraph::Create(app != nullptr ? app->ComponentsCheck() : nullptr, m_hWnd, &m_graph);
    if (FAILED(hr)) return TRACE_POINT().Check(hr);
    m_graph->InitGraph();
    CComPtr<IBaseFilter> camera = m_graph->AddFilterByClsid(CLSID_DovivCam, L"DovivCam");
    CComPtr<IBaseFilter> grabberFilter = m_graph->AddFilterByClsid(CLSID_SampleGrabber, L"SampleGrabber");
    CComPtr<ISampleGrabber> grabber;
    if (!grabberFilter ||
        FAILED(grabberFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&grabber))))
        return TRACE_POINT().Check(E_FAIL);
    // The grabber's type is set before the connection, because it limits what the pins may agree
    // on: RGB24 gives the callback three bytes for each pixel.
    CMediaType rgb;
    rgb.majortype = MEDIATYPE_Video;
    rgb.subtype = MEDIASUBTYPE_RGB24;
    hr = TRACE_POINT().Check(grabber->SetMediaType(&rgb));
    if (FAILED(hr)) return hr;
    // A missing camera does not end the build. Nothing is connected then, and the frame size stays
    // 0 x 0.
    if (camera && m_graph->Builder() != nullptr)
        m_graph->Builder()->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, camera, grabberFilter, nullptr);
    // The grabber keeps no copy of the samples and does not stop after the first one. Each buffer
    // goes to the callback instead; the 1 below selects BufferCB over SampleCB.
    grabber->SetBufferSamples(FALSE);
    grabber->SetOneShot(FALSE);
    grabber->SetCallback(&m_graph->GrabberCallback(), 1);
    m_graph->GrabberCallback().SetWidth(320);
    // The marker lies in the rows of the real frame: take the width the grabber connected with.
    m_graph->GrabberCallback().FollowConnectedWidth(grabber);
    AM_MEDIA_TYPE connected{};
    // This succeeds only on a connected grabber. A top-down bitmap has a negative biHeight, so the
    // height is taken without its sign; the format block belongs to the caller and is freed once
    // it has been read.
    if (SUCCEEDED(grabber->GetConnectedMediaType(&connected))) {
        if (const VIDEOINFOHEADER* info = VideoInfoOf(&connected))
            m_frameSize = SIZE{info->bmiHeader.biWidth, std::abs(info->bmiHeader.biHeight)};
        FreeMediaType(connected);
    }

    IGraphBuilder* graph = m_graph->Graph();
    if (graph == nullptr) return TRACE_POINT().Check(E_UNEXPECTED);
    hr = TRACE_POINT().Check(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_mediaControl)));
    if (FAILED(hr)) return hr;
    hr = TRACE_POINT().Check(graph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&m_videoWindow)));
    if (FAILED(hr)) return hr;
    hr = TRACE_POINT().Check(graph->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&m_mediaEvents)));
    if (FAILED(hr)) return hr;
    // The graph posts this message when events are waiting, and WindowProc answers it by draining
    // the queue.
    m_mediaEvents->SetNotifyWindow(reinterpret_cast<OAHWND>(m_hWnd), WM_GRAPH_NOTIFY, 0);

    const auto self = reinterpret_cast<OAHWND>(m_hWnd);
    m_videoWindow->put_Owner(self);
    // The video window passes its mouse and keyboard messages to the dialog. PreTranslateMessage
    // relies on this: it takes mouse messages only when they are addressed to the dialog itself.
    m_videoWindow->put_MessageDrain(self);
    m_videoWindow->put_WindowStyle(WS_CHILD | WS_CLIPCHILDREN);
    const RECT picture = PictureRect();
    m_videoWindow->SetWindowPosition(picture.left, picture.top, picture.right - picture.left,
                                     picture.bottom - picture.top);
    m_videoWindow->put_Visible(OATRUE);
    return TRACE_POINT().Check(m_mediaControl->Run());
}

// The margins are 26 at the left and top, 25 at the right and 36 at the bottom. A client area of
// 400 x 300 gives left 26, top 26, right 375, bottom 264. Without a window the result has a
// negative size, so callers can't divide by it unchecked.
RECT CVideoDlg::PictureRect() const {
    RECT client{};
    if (m_hWnd != nullptr) ::GetClientRect(m_hWnd, &client);
    return RECT{client.left + 26, client.top + 26, client.left + 26 + (client.right - 51),
                client.top + 26 + (client.bottom - 62)};
}

void CVideoDlg::SetMouseEvents(IMouseEvents* sink) { m_mouseEvents = sink; }

// Maps a client position to the frame by the ratio of the two sizes. With a picture 349 wide
// starting at 26 and a frame 640 wide, x = 200 gives 174 * 640 / 349 = 319. The casts through
// short keep positions left of or above the window negative; clamping then puts them on the
// frame's edge.
POINT CVideoDlg::FramePoint(const MSG& msg) const {
    const int x = static_cast<int>(static_cast<short>(LOWORD(msg.lParam)));
    const int y = static_cast<int>(static_cast<short>(HIWORD(msg.lParam)));
    RECT picture = PictureRect();
    if (m_fullScreen) picture = RECT{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    const long width = std::max<long>(1, picture.right - picture.left);
    const long height = std::max<long>(1, picture.bottom - picture.top);
    // No frame size is known without a connected video, so the position is only made relative to
    // the picture.
    if (m_frameSize.cx <= 0 || m_frameSize.cy <= 0) return POINT{x - picture.left, y - picture.top};
    // Scaled from the picture drawn to the frame, held inside the frame.
    const long fx = (static_cast<long>(x) - picture.left) * m_frameSize.cx / width;
    const long fy = (static_cast<long>(y) - picture.top) * m_frameSize.cy / height;
    return POINT{static_cast<LONG>(std::clamp<long>(fx, 0, m_frameSize.cx - 1)),
                 static_cast<LONG>(std::clamp<long>(fy, 0, m_frameSize.cy - 1))};
}

BOOL CVideoDlg::PreTranslateMessage(MSG* msg) {
    if (msg == nullptr) return FALSE;
    const bool ours = msg->hwnd == m_hWnd;
    if (ours) {
        // The hold is updated before the event is sent, so the press itself already reports 256
        // and the release reports 0.
        if (msg->message == WM_LBUTTONDOWN) m_buttonHeld = true;
        if (msg->message == WM_LBUTTONUP) m_buttonHeld = false;
        if ((msg->message == WM_MOUSEMOVE || msg->message == WM_LBUTTONDOWN || msg->message == WM_LBUTTONUP) &&
            m_mouseEvents) {
            // A release outside the window never came: the next move without the button ends the hold.
            if (m_buttonHeld && (msg->wParam & MK_LBUTTON) == 0) m_buttonHeld = false;
            const POINT at = FramePoint(*msg);
            m_mouseEvents->OnMouseEvent(at.x, at.y, m_buttonHeld ? 256 : 0);
        }
    }
    // Keys come to the window that has the focus: the dialog or one of its buttons (the
    // Maximize button after a click on it).
    const bool ourKey = ours || (msg->hwnd != nullptr && ::IsChild(m_hWnd, msg->hwnd));
    // Returning TRUE swallows the key. Otherwise Space could also press the focused button, and
    // Tab would move the focus as the dialog's navigation does.
    if (ourKey && m_fullScreen && msg->message == WM_KEYDOWN &&
        (msg->wParam == VK_ESCAPE || msg->wParam == VK_SPACE || msg->wParam == VK_TAB)) {
        LeaveFullScreen();
        return TRUE;
    }
    return CSkinBaseDialog::PreTranslateMessage(msg);
}

// Saves both styles first, since LeaveFullScreen restores from them, then frees the window from
// the dialog and stretches it over the primary screen. The flag is set only after every step has
// worked.
HRESULT CVideoDlg::EnterFullScreen() {
    if (!m_videoWindow) return TRACE_POINT().Check(E_POINTER);
    HRESULT hr = TRACE_POINT().Check(m_videoWindow->get_WindowStyle(&m_savedStyle));
    if (FAILED(hr)) return hr;
    hr = TRACE_POINT().Check(m_videoWindow->get_WindowStyleEx(&m_savedStyleEx));
    if (FAILED(hr)) return hr;
    // With no owner the window's position is in screen coordinates, which the move to 0, 0 below
    // depends on.
    hr = TRACE_POINT().Check(m_videoWindow->put_Owner(0));
    if (FAILED(hr)) return hr;
    hr = TRACE_POINT().Check(m_videoWindow->put_WindowStyle(m_savedStyle & kFullScreenStyleMask));
    if (FAILED(hr)) return hr;
    hr = TRACE_POINT().Check(
        m_videoWindow->put_WindowStyleEx((m_savedStyleEx & ~kFullScreenStyleExRemoved) | static_cast<long>(WS_EX_TOPMOST)));
    if (FAILED(hr)) return hr;
    hr = TRACE_POINT().Check(
        m_videoWindow->SetWindowPosition(0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)));
    if (FAILED(hr)) return hr;
    m_fullScreen = true;
    return S_OK;
}

HRESULT CVideoDlg::LeaveFullScreen() {
    if (!m_videoWindow) return TRACE_POINT().Check(E_POINTER);
    // The dialog becomes the owner again before the move, because PictureRect gives client
    // coordinates of the dialog.
    HRESULT hr = TRACE_POINT().Check(m_videoWindow->put_Owner(reinterpret_cast<OAHWND>(m_hWnd)));
    if (FAILED(hr)) return hr;
    const RECT picture = PictureRect();
    hr = TRACE_POINT().Check(m_videoWindow->SetWindowPosition(picture.left, picture.top, picture.right - picture.left,
                                                              picture.bottom - picture.top));
    if (FAILED(hr)) return hr;
    hr = TRACE_POINT().Check(m_videoWindow->put_WindowStyle(m_savedStyle));
    if (FAILED(hr)) return hr;
    hr = TRACE_POINT().Check(m_videoWindow->put_WindowStyleEx(m_savedStyleEx));
    if (FAILED(hr)) return hr;
    m_fullScreen = false;
    // The frame and the buttons are drawn again over whatever the video left on them.
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
    return S_OK;
}

void CVideoDlg::DrainGraphEvents() {
    if (!m_mediaEvents) return;
    long code = 0;
    LONG_PTR first = 0;
    LONG_PTR second = 0;
    // One notification may stand for several events, so the queue is read until GetEvent fails;
    // the timeout of 0 keeps the UI thread from waiting. Parameters are freed for each event that
    // was fetched.
    while (SUCCEEDED(m_mediaEvents->GetEvent(&code, &first, &second, 0))) {
        m_mediaEvents->FreeEventParams(code, first, second);
        if (code == EC_COMPLETE || code == EC_USERABORT) break;
    }
}

void CVideoDlg::OnMinimize() {
    // The flag tells a hide the user asked for from other hides. The hide itself reaches
    // WM_SHOWWINDOW below, which stops the stream.
    m_hiddenByUser = true;
    ShowWindow(SW_HIDE);
}

// Closing the preview asks the main window to close; this dialog does not destroy itself here.
void CVideoDlg::OnClose() {
    CDovivServApp* app = DovivApp();
    CWnd* main = app != nullptr ? app->m_pMainWnd : nullptr;
    if (main != nullptr && main->m_hWnd != nullptr) ::SendMessageW(main->m_hWnd, WM_CLOSE, 0, 0);
}

LRESULT CVideoDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_GRAPH_NOTIFY: DrainGraphEvents(); return 0;
        case WM_SHOWWINDOW: {
            const LRESULT result = CSkinBaseDialog::WindowProc(message, wParam, lParam);
            // The first show can come before the graph exists, hence the test. Afterwards the
            // stream runs only while the dialog is shown.
            if (m_mediaControl) {
                if (wParam != 0)
                    m_mediaControl->Run();
                else
                    m_mediaControl->StopWhenReady();
            }
            return result;
        }
        case WM_DESTROY: {
            const LRESULT result = CSkinBaseDialog::WindowProc(message, wParam, lParam);
            // Full screen is left while the video window's pointer is still held, and the graph is
            // stopped before its control is released. The graph object itself lives on until the
            // destructor closes it.
            if (m_fullScreen) LeaveFullScreen();
            if (m_mediaControl) m_mediaControl->Stop();
            m_videoWindow.Release();
            m_mediaControl.Release();
            m_mediaEvents.Release();
            m_mouseEvents.Release();
            return result;
        }
        default: return CSkinBaseDialog::WindowProc(message, wParam, lParam);
    }
}
