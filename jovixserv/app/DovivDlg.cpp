/*
 * Runs the main window: the skinned frame, the tray icon, the tool lists, the preview, the music
 * library, recording and broadcast. The constructor binds the commands and fills the empty hooks
 * in m_services; OnInitDialog then builds the parts in order, since later ones use earlier ones.
 * From there a timer drives the keep-alive ping, the checks for failed engines and the tray state,
 * while OnCamMessage reacts to programs opening and closing the virtual camera. Parts that could
 * not be made stay null or disabled and are tested before use. OnDestroy ends the running work
 * before it releases the engines.
 */
#include "jovixserv/app/DovivDlg.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <new>

#include "jovixcam/CamMessages.h"
#include "jovixcam/DovivCamGuids.h"
#include "jovixserv/app/AppMessageBox.h"
#include "jovixserv/app/AppResources.h"
#include "jovixserv/app/AppSettings.h"
#include "jovixserv/app/BroadcastFailure.h"
#include "jovixserv/app/DovivBroadcastDlg.h"
#include "jovixserv/app/DovivServApp.h"
#include "jovixserv/app/DovivServDlg.h"
#include "jovixserv/app/FailureReason.h"
#include "jovixserv/app/OwnCamera.h"
#include "jovixserv/app/TrayState.h"
#include "jovixserv/app/Versions.h"
#include "jovixserv/app/VoteWidget.h"
#include "jovixserv/app/WebPages.h"
#include "jovixserv/common/CreateInstance.h"
#include "jovixserv/common/Settings.h"
#include "jovixserv/common/TracePoint.h"
#include "jovixserv/engine/capture/CaptureGraph.h"
#include "jovixserv/engine/capture/DeviceList.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/GuidText.h"
#include "platform/com/TaskMem.h"
#include "platform/gdi/Gdi.h"
#include "platform/kernel/GlobalMemory.h"
#include "platform/kernel/Process.h"
#include "platform/kernel/Text.h"
#include "platform/kernel/Thread.h"
#include "platform/user/Clipboard.h"
#include "platform/user/controls/ListViewDefs.h"

namespace {

constexpr COLORREF kKey = RGB(255, 0, 255);

// Where the artwork's black ground for the tool lists ends, from the client edges.
constexpr LONG kListTop = 36;
constexpr LONG kListRightMargin = 14;
constexpr LONG kListBottomMargin = 32;

HICON LoadTrayIcon(UINT id) { return LoadIconW(nullptr, MAKEINTRESOURCEW(id)); }

CDovivServApp* App() { return DovivApp(); }

// Gives an empty name when there is no application object, so the constructor's initializer list
// can call it without a test of its own.
std::string UserName() {
    CDovivServApp* app = App();
    return app != nullptr ? app->m_credentials.user : std::string();
}


}  // namespace

CDovivDlg::CDovivDlg(CWnd* parent) : CDovivDlg(parent, Services()) {}

CDovivDlg::CDovivDlg(CWnd* parent, Services services)
    : CSkinBaseDialog(IDD_MAIN, parent),
      m_services(std::move(services)),
      m_toolList(App() != nullptr ? App()->ClientHost() : nullptr, App() != nullptr ? &App()->PeerLink() : nullptr,
                 UserName()) {
    // Only hooks that the caller left empty get a default, so single ones can be replaced. The
    // defaults look up the application object when they run, not when they are made here.
    if (!m_services.ping) {
        m_services.ping = [] {
            CDovivServApp* app = App();
            if (app == nullptr || app->ClientHost() == nullptr) return E_UNEXPECTED;
            return app->ClientHost()->IAmAlive(NotifyTarget{nullptr, 0});
        };
    }
    if (!m_services.runProperties) {
        m_services.runProperties = [] {
            CDovivServDlg properties(nullptr);
            properties.DoModal();
        };
    }
    if (!m_services.makePreview) m_services.makePreview = [] { return MakePreviewHost(); };
    if (!m_services.makeLibrary) m_services.makeLibrary = [] { return std::make_unique<CLibraryDlg>(); };
    if (!m_services.openPage) m_services.openPage = [](const std::string& url) { return OpenWebPage(url); };
    if (!m_services.openAccountPage) {
        m_services.openAccountPage = [] {
            if (CDovivServApp* app = App()) app->OpenWebGuiPage();
        };
    }
    m_toolList.SetListSetup([this](CDovivIconListCtrl& list) {
        // The lambda goes through m_services at the moment the page is asked for, so a replaced
        // openAccountPage hook is used by the lists as well as by the tray menu.
        list.SetOpenNewToolsPage([this] { m_services.openAccountPage(); });
    });
    m_toolList.SetMessageBox([](HWND owner, const char* text, const char* caption, UINT type) {
        return AppMessageBox(owner, text, caption, type);
    });

    MapCommand(IDC_MAIN_MINIMIZE, [this] { OnMinimize(); });
    MapCommand(ID_TRAY_MINIMIZE, [this] { OnMinimize(); });
    MapCommand(IDC_MAIN_PLAY, [this] { OnPlay(); });
    MapCommand(IDC_MAIN_STOP, [this] { OnStop(); });
    MapCommand(IDC_MAIN_RECORD, [this] {
        // The command is bound here, but CreateEngines makes m_recordCommand later, hence the
        // test.
        if (m_recordCommand) m_recordCommand->OnRecord();
    });
    MapCommand(IDC_MAIN_BROADCAST, [this] { OnVideoBroadcast(); });
    MapCommand(ID_TRAY_SHOW_VIDEO, [this] { OnShowVideo(); });
    MapCommand(ID_TRAY_MAXIMIZE, [this] { OnMaximize(); });
    MapCommand(ID_TRAY_PROPERTIES, [this] { OnProperties(); });
    MapCommand(ID_TRAY_ABOUT, [this] {
        const std::string text = std::string("Dezodu version ") + kProgramVersion +
                                 "\nAnimated accessories on your face in live video, for every program that "
                                 "uses a camera.";
        AppMessageBox(m_hWnd, text.c_str(), "About Dezodu", MB_OK | MB_ICONINFORMATION);
    });
    MapCommand(ID_TRAY_QUIT, [this] { OnQuit(); });
    MapCommand(ID_TRAY_HELP, [this] { OpenPage(HelpPageUrl()); });
    MapCommand(ID_TRAY_LIVE_USERS, [this] { OpenPage(LiveUsersPageUrl()); });
    MapCommand(ID_TRAY_GET_NEW_TOOLS, [this] {
        m_services.openAccountPage();
        m_toolList.OnGetNewTools();
    });
    MapCommand(ID_TRAY_WIDGET, [this] { OnWidgetToClipboard(); });
}

CDovivDlg::~CDovivDlg() {
    // The callback comes from m_toolList, a member that is destroyed with this object, so the peer
    // link has to drop it first. OnDestroy does the same, but it runs only if a window existed.
    if (CDovivServApp* app = App()) app->PeerLink().SetToolStatusCallback(nullptr);
}

CSkinBaseButton& CDovivDlg::Button(int id) {
    switch (id) {
        case IDC_MAIN_PLAY:
            return m_play;
        case IDC_MAIN_STOP:
            return m_stop;
        case IDC_MAIN_RECORD:
            return m_recordButton;
        case IDC_MAIN_BROADCAST:
            return m_broadcastButton;
        // Any other id, not just the Minimize button's own, yields m_minimize, so the returned
        // reference is valid for every argument.
        default:
            return m_minimize;
    }
}

void CDovivDlg::AddSkin() {
    constexpr int W = kBaseWidth, H = kBaseHeight;
    constexpr int kSizeCorner = SKIN_BOTTOM | SKIN_RIGHT;  // dragging it sizes both ways
    struct Piece {
        bool png;
        WORD id;
        RECT rect;
        int horizontal, vertical, hit, shaped;
    };
    // A right or bottom edge is given only in a direction in which the piece stretches; elsewhere
    // it is -1. The first top piece, for example, spans x from 17 to W and has -1 as its bottom.
    // Edges written with W and H depend on the base size, so they shift when kBaseWidth or
    // kBaseHeight changes. The pieces are added in table order, bitmaps before PNG images.
    const Piece kPieces[] = {
        {false, IDB_MAIN_TOP_LEFT, {0, 0, -1, -1}, SKIN_LEFT, SKIN_TOP, SKIN_MOVE, 1},
        {false, IDB_MAIN_TOP, {17, 0, W, -1}, SKIN_STRETCH, SKIN_TOP, SKIN_MOVE, 0},
        {false, IDB_MAIN_TOP_RIGHT, {W, 0, -1, -1}, SKIN_RIGHT, SKIN_TOP, SKIN_RIGHT, 1},
        {false, IDB_MAIN_LEFT, {0, 22, -1, H}, SKIN_LEFT, SKIN_STRETCH, SKIN_MOVE, 0},
        {false, IDB_MAIN_RIGHT, {W + 9, 22, -1, H}, SKIN_RIGHT, SKIN_STRETCH, SKIN_RIGHT, 0},
        {false, IDB_MAIN_BOTTOM_LEFT, {0, H, -1, -1}, SKIN_LEFT, SKIN_BOTTOM, SKIN_MOVE, 1},
        {false, IDB_MAIN_BOTTOM, {80, H, W, -1}, SKIN_STRETCH, SKIN_BOTTOM, SKIN_BOTTOM, 0},
        {false, IDB_MAIN_BOTTOM_RIGHT, {W, H, -1, -1}, SKIN_RIGHT, SKIN_BOTTOM, kSizeCorner, 1},
        {false, IDB_MAIN_MIDDLE, {17, 22, W + 9, H}, SKIN_STRETCH, SKIN_STRETCH, SKIN_MOVE, 0},
        {true, IDR_PNG_MAIN_TOP_LEFT, {0, 0, -1, -1}, SKIN_LEFT, SKIN_TOP, SKIN_MOVE, 1},
        {true, IDR_PNG_MAIN_TOP, {33, 0, W + 4, -1}, SKIN_STRETCH, SKIN_TOP, SKIN_MOVE, 0},
        {true, IDR_PNG_MAIN_TOP_RIGHT, {W + 4, 0, -1, -1}, SKIN_RIGHT, SKIN_TOP, SKIN_RIGHT, 1},
        {true, IDR_PNG_MAIN_LEFT, {0, 33, -1, H}, SKIN_LEFT, SKIN_STRETCH, SKIN_MOVE, 0},
        {true, IDR_PNG_MAIN_RIGHT, {W + 5, 33, -1, H}, SKIN_RIGHT, SKIN_STRETCH, SKIN_RIGHT, 0},
        {true, IDR_PNG_MAIN_BOTTOM_RIGHT, {W, H, -1, -1}, SKIN_RIGHT, SKIN_BOTTOM, kSizeCorner, 1},
        {true, IDR_PNG_MAIN_BOTTOM_LEFT, {0, H, -1, -1}, SKIN_LEFT, SKIN_BOTTOM, SKIN_MOVE, 1},
        {true, IDR_PNG_MAIN_BOTTOM, {106, H, W, -1}, SKIN_STRETCH, SKIN_BOTTOM, SKIN_BOTTOM, 0},
        {true, IDR_PNG_MAIN_MIDDLE, {32, 33, W + 5, H}, SKIN_STRETCH, SKIN_STRETCH, SKIN_MOVE, 0},
    };
    for (const Piece& piece : kPieces) {
        // The shaped column is read for bitmap rows alone; PNG rows pass a fixed 0.
        if (piece.png)
            AddPngImage(piece.id, piece.rect, piece.horizontal, piece.vertical, piece.hit, 0);
        else
            AddBitmapPart(piece.id, piece.rect, piece.horizontal, piece.vertical, piece.hit, piece.shaped, kKey);
    }
    AddSkinButton(&m_recordButton, IDB_BUTTON_RECORD, 150, 140, IDC_MAIN_RECORD, SKIN_MOVE, SKIN_BOTTOM,
                  "Record");
    AddSkinButton(&m_stop, IDB_BUTTON_STOP, 180, 140, IDC_MAIN_STOP, SKIN_MOVE, SKIN_BOTTOM, "Stop");
    AddSkinButton(&m_play, IDB_BUTTON_PLAY, 210, 140, IDC_MAIN_PLAY, SKIN_MOVE, SKIN_BOTTOM, "Play");
    AddSkinButton(&m_broadcastButton, IDB_BUTTON_BROADCAST, 345, 140, IDC_MAIN_BROADCAST, SKIN_MOVE,
                  SKIN_BOTTOM, "Video broadcast");
    AddSkinButton(&m_minimize, IDB_BUTTON_MINIMIZE, 340, 20, IDC_MAIN_MINIMIZE, SKIN_RIGHT, SKIN_TOP,
                  "Minimize");
}

// Gives the left edge that centres a window of this width on the screen: for a screen of 1920
// pixels and a width of 320 it is 960 - 160 = 800. A window wider than the screen gets a negative
// x, such as 320 - 400 = -80 for 800 on 640.
int CDovivDlg::CentredX(int width) const {
    HDC dc = ::GetDC(m_hWnd);
    const int screenWidth = ::GetDeviceCaps(dc, HORZRES);
    ::ReleaseDC(m_hWnd, dc);
    return screenWidth / 2 - width / 2;
}

// Moves the preview without changing its size, its z-order or the active window. It uses m_preview
// untested, so callers must check it first.
void CDovivDlg::PlacePreview(int x) {
    ::SetWindowPos(m_preview->GetSafeHwnd(), nullptr, x, 25, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CDovivDlg::OnInitDialog() {
    AddSkin();
    SetWindowText(L"Dezodu");
    // The program's icon for the window manager and task lists; the preview and the dialogs
    // this window owns show it too.
    ::SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(LoadTrayIcon(IDI_TRAY)));
    CSkinBaseDialog::OnInitDialog();
    // The virtual camera's messages are answered from the start.
    CreateCamOwner();
    // The main window's z-order link goes first; the window drags its group along.
    AddOwnZOrderLink(0);
    SetSticky(true);
    CreateTrayIcon();
    // Without a camera the dialog ends here, before the tool lists, engines, preview and timer
    // exist. The clean-up in OnDestroy therefore has to cope with those parts missing.
    if (!OpenChosenCamera()) {
        EndDialog(IDCANCEL);
        return FALSE;
    }
    // The order matters: CreateToolLists makes the m_library object for which CreateLibraryWindow
    // later creates the window, and OnPlay or OnStop below act on the tool lists and the buttons.
    CreateToolLists();
    CreateEngines();
    CreatePreview();
    CreateLibraryWindow();
    // Face tracking runs from the start; the user's "Start reduced" choice is read for later.
    RegSetString(kFacetrackingDisableValue, "false");
    m_startReduced = RegGetFlag(kReducedValue);
    // A start by the desktop session begins with the accessories suspended.
    if (CDovivServApp::s_startedWithCommandLine)
        OnStop();
    else
        OnPlay();
    // The buttons' tooltips, and the timer that keeps the buttons and the engines' states in step.
    ToolTip().Activate(TRUE);
    ::SetTimer(m_hWnd, kTimerId, m_services.timerPeriodMs, nullptr);
    return TRUE;
}

void CDovivDlg::CreateTrayIcon() {
    // Notifications from the icon arrive as kTrayCallback messages, which WindowProc passes back
    // to m_trayIcon. The handle is kept in a member because OnTimer replaces it with the icon for
    // the current state.
    m_trayIconHandle = LoadTrayIcon(IDI_TRAY);
    m_trayIcon.Create(this, 0, "Dezodu", "Ready", "Dezodu", 0, 2, m_trayIconHandle, kTrayCallback, IDR_TRAY_MENU,
                      false);
}

bool CDovivDlg::OpenChosenCamera() {
    CDovivServApp* app = App();
    // The camera chosen last time, or the first one when that one is gone.
    if (app == nullptr || !app->Camera().Open(app->ComponentsCheck())) return false;
    // A camera that opens but cannot start does not stop the program, and neither does a failing
    // StartCamera: its result is not used here. Only a missing application object or a failed Open
    // gives false.
    if (app->Camera().CanStart()) StartCamera();
    return true;
}

void CDovivDlg::CreateToolLists() {
    // The music library's object (and its engine) exists from here; its window is made
    // once the preview stands. The tool lists show the library's tracks and hear from it.
    m_library = m_services.makeLibrary();
    // Stays null when there is no library or it gives no engine; the tool lists are created with
    // it in either case.
    CComPtr<IEngine> libraryEngine;
    if (m_library) {
        TRACE_POINT().Check(m_library->GetEngine(&libraryEngine));
        TRACE_POINT().Check(m_library->SetNotify(&m_toolList));
    }
    RECT area{};
    // GetWindowRect gives screen coordinates. The RECT is mapped as two points, which brings both
    // of its corners into this window's client coordinates.
    if (HWND toolArea = ::GetDlgItem(m_hWnd, IDC_TOOL_AREA)) {
        ::GetWindowRect(toolArea, &area);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&area), 2);
    }
    // The lists stay on the frame's black ground, below the Minimize button and above the
    // bottom band with the other buttons.
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    // The limits only shrink the area taken from the dialog template. In a client area of 400 by
    // 200 the lists start at 36 or lower and end at most at x 400 - 14 = 386 and y 200 - 32 = 168.
    area.top = std::max<LONG>(area.top, kListTop);
    area.right = std::min<LONG>(area.right, client.right - kListRightMargin);
    area.bottom = std::min<LONG>(area.bottom, client.bottom - kListBottomMargin);
    TRACE_POINT().Check(m_toolList.CreateChildLists(this, libraryEngine, this, area));
    CDovivServApp* app = App();
    // OpenChosenCamera ran before the lists existed, so they are told about the camera now.
    if (app != nullptr && app->Camera().ChosenIndex() >= 0) m_toolList.OnCameraChanged();
    if (app != nullptr) app->PeerLink().SetToolStatusCallback(m_toolList.GetToolStatusCallback());
}

void CDovivDlg::CreateEngines() {
    // Recording and broadcast: an engine that cannot be made leaves its button disabled.
    m_recordCommand = std::make_unique<CRecordCommand>(
        m_hWnd, CRecordCommand::Button{[this] { return m_recordButton.IsPressed(); },
                                       [this](bool pressed) { SetButtonPressed(m_recordButton, pressed); }});
    // m_recordCommand stays even when its engine cannot be made, which is why StopRunningWork also
    // asks HasEngine. The broadcast engine has no such wrapper: on failure its pointer is null,
    // and the code that uses it tests for that.
    if (FAILED(TRACE_POINT().Check(m_recordCommand->CreateEngine()))) m_recordButton.EnableWindow(FALSE);
    if (FAILED(TRACE_POINT().Check(CreateInstance(&m_broadcastEngine)))) m_broadcastButton.EnableWindow(FALSE);
}

void CDovivDlg::CreatePreview() {
    // The preview window, centred at the top of the screen.
    m_preview = m_services.makePreview();
    // A preview whose window cannot be created is dropped whole, so a non-null m_preview means
    // that Create succeeded.
    if (m_preview && !m_preview->Create(this)) m_preview.reset();
    if (!m_preview) return;
    RECT previewClient{};
    ::GetClientRect(m_preview->GetSafeHwnd(), &previewClient);
    PlacePreview(CentredX(previewClient.right));
    if (CDovivServApp* app = App()) m_preview->SetMouseEvents(app->PeerLink().GetMouseEvents());
}

void CDovivDlg::CreateLibraryWindow() {
    // The music library window, hidden until shown.
    if (m_library && !m_library->Create(this)) m_library.reset();
    // OnToggleLibrary shows the window as long as m_libraryToggle is not pressed, so this call
    // opens it at the start and sets the toggle with it.
    if (m_library && RegGetFlag(kShowLibraryValue)) OnToggleLibrary();
}

HRESULT CDovivDlg::StartCamera() {
    CDovivServApp* app = App();
    if (app == nullptr) return E_UNEXPECTED;
    bool busy = false;
    const HRESULT hr = app->Camera().Start(app->ComponentsCheck(), m_hWnd, busy);
    if (busy) {
        // The buffer is zeroed, so a string that cannot be loaded gives an empty message instead
        // of random text.
        wchar_t text[512] = {};
        LoadStringW(nullptr, IDS_CAMERA_BUSY, text, 512);
        AppMessageBox(m_hWnd, platform::WideToUtf8(text).c_str(), "Dezodu", MB_OK | MB_ICONSTOP);
    }
    // Compared with S_OK exactly: another success code, such as S_FALSE, also returns here without
    // reporting a running camera.
    if (hr != S_OK) return hr;
    if (m_services.cameraRunning) m_services.cameraRunning();
    // At the program's start the preview does not exist yet and CreatePreview makes this
    // connection itself. This line serves a later start from OnProperties.
    if (m_preview) m_preview->SetMouseEvents(app->PeerLink().GetMouseEvents());
    return S_OK;
}

HRESULT CDovivDlg::OnResume() {
    OnPlay();
    return S_OK;
}

void CDovivDlg::SetButtonPressed(CSkinBaseButton& button, bool pressed) {
    button.SetPressed(pressed);
    // Drawn at once rather than with the next paint message, because OnPlay and OnStop may sleep
    // right after the call and the new state would not show until they return.
    if (button.GetSafeHwnd() != nullptr)
        ::RedrawWindow(button.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void CDovivDlg::OnPlay() {
    TRACE_POINT().Check(m_toolList.ResumeAccessories());
    SetButtonPressed(m_play, true);
    // Play is drawn pressed before Stop is released, so during the pause both look pressed. Sleep
    // holds up this thread's messages; a period of 0 skips it. The buttons change even if
    // ResumeAccessories fails.
    if (m_services.playStopPauseMs > 0) Sleep(m_services.playStopPauseMs);
    SetButtonPressed(m_stop, false);
}

void CDovivDlg::OnStop() {
    // The mirror image of OnPlay: the accessories are suspended first, then Play is released and,
    // after the same pause, Stop is pressed.
    TRACE_POINT().Check(m_toolList.SuspendAccessories());
    SetButtonPressed(m_play, false);
    if (m_services.playStopPauseMs > 0) Sleep(m_services.playStopPauseMs);
    SetButtonPressed(m_stop, true);
}

void CDovivDlg::OnMinimize() {
    // The flag records that the main window was hidden here, so that OnMaximize and ShowFromTray
    // show it again only in that case.
    if (m_hWnd != nullptr && !m_hiddenToTray) {
        ShowWindow(SW_HIDE);
        m_hiddenToTray = true;
    }
    // A preview that the user has hidden is skipped here and in OnMaximize alike, so a trip to the
    // tray does not bring it back.
    if (m_preview && !m_preview->IsHiddenByUser()) ::ShowWindow(m_preview->GetSafeHwnd(), SW_HIDE);
    if (HWND library = LibraryWindow()) ::ShowWindow(library, SW_HIDE);
}

void CDovivDlg::OnMaximize() {
    if (m_hiddenToTray && m_hWnd != nullptr) {
        ShowWindow(SW_SHOW);
        m_hiddenToTray = false;
    }
    if (m_preview && !m_preview->IsHiddenByUser()) ::ShowWindow(m_preview->GetSafeHwnd(), SW_SHOW);
    if (HWND library = LibraryWindow()) ::ShowWindow(library, SW_SHOW);
}

void CDovivDlg::OnShowVideo() {
    if (m_preview) {
        ::ShowWindow(m_preview->GetSafeHwnd(), SW_SHOW);
        // With the mark cleared, OnMinimize and OnMaximize handle the preview together with the
        // main window again.
        m_preview->SetHiddenByUser(false);
    }
    if (HWND library = LibraryWindow()) ::ShowWindow(library, SW_SHOW);
}

// Returns null when there is no library, when it has no window or when its window has already been
// destroyed, so callers need to test only the handle.
HWND CDovivDlg::LibraryWindow() const {
    HWND library = m_library ? m_library->GetSafeHwnd() : nullptr;
    return library != nullptr && ::IsWindow(library) ? library : nullptr;
}

void CDovivDlg::OnToggleLibrary() {
    HWND library = LibraryWindow();
    if (library == nullptr) return;
    if (m_libraryToggle.IsPressed()) {
        ::ShowWindow(library, SW_HIDE);
        m_libraryToggle.SetPressed(false);
        return;
    }
    ::ShowWindow(library, SW_SHOW);
    m_libraryToggle.SetPressed(true);
    ::SetWindowPos(library, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetFocus(library);
}

void CDovivDlg::OnProperties() {
    m_services.runProperties();
    // Another camera chosen: the session is made anew for it.
    CDovivServApp* app = App();
    // Reopen comes first and the rest runs only when it reports true, so closing the properties
    // without choosing another camera leaves the running session and the timer alone.
    if (app != nullptr && app->Camera().Reopen(app->ComponentsCheck()) && app->Camera().CanStart()) {
        // The lists are told after the start, whatever its result. Setting a timer with the same
        // window and id replaces the old one, so the new period also changes the time between
        // pings, which OnTimer counts in ticks.
        StartCamera();
        m_toolList.OnCameraChanged();
        ::SetTimer(m_hWnd, kTimerId, kCameraChangedPeriodMs, nullptr);
    }
    if (m_preview) ::RedrawWindow(m_preview->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

// Called from OnQuit and again from OnDestroy, so it asks what is still running instead of
// assuming it. It needs both engines alive and must come before their release. OnRecord acts as a
// toggle: with the button pressed, it ends the recording.
void CDovivDlg::StopRunningWork() {
    // A recording is finished before its engine goes; a broadcast's encoder is ended.
    if (m_recordButton.IsPressed() && m_recordCommand && m_recordCommand->HasEngine()) m_recordCommand->OnRecord();
    if (m_broadcastEngine && m_broadcastEngine->IsRunning()) TRACE_POINT().Check(m_broadcastEngine->Stop());
    SetButtonPressed(m_broadcastButton, false);
}

void CDovivDlg::OnQuit() {
    // The accessories are suspended and the running work is ended while the window still exists;
    // EndDialog comes last.
    OnStop();
    StopRunningWork();
    EndDialog(0);
}

void CDovivDlg::OnVideoBroadcast() {
    if (!m_broadcastEngine) return;
    // Disabled until the end of the method. That keeps out a second click, and it also makes
    // CheckBroadcast return early, since the timer goes on while the account dialog or the message
    // box is open.
    m_broadcastButton.EnableWindow(FALSE);
    if (m_broadcastButton.IsPressed()) {
        // If Stop fails, the button stays pressed, so the next click tries to stop again.
        if (SUCCEEDED(m_broadcastEngine->Stop())) SetButtonPressed(m_broadcastButton, false);
    } else {
        CDovivBroadcastDlg dialog(nullptr);
        if (dialog.DoModal() == IDOK) {
            const HRESULT hr = m_broadcastEngine->Start(dialog.GetUserName(), dialog.GetPassword(), dialog.GetChannel());
            if (SUCCEEDED(hr)) {
                SetButtonPressed(m_broadcastButton, true);
            } else {
                const std::string text = BroadcastStartFailureText(hr);
                TRACE_POINT().Check(m_broadcastEngine->Stop());
                AppMessageBox(m_hWnd, text.c_str(), "Dezodu", MB_OK);
            }
        }
    }
    m_broadcastButton.EnableWindow(TRUE);
}

void CDovivDlg::CheckBroadcast() {
    // Only a started broadcast is checked: there must be an engine, the button must be pressed,
    // and OnVideoBroadcast must not be at work, which a disabled button shows.
    if (!m_broadcastEngine || !m_broadcastButton.IsPressed() || !m_broadcastButton.IsWindowEnabled()) return;
    const HRESULT hr = m_broadcastEngine->CheckEncoder();
    if (SUCCEEDED(hr)) return;
    // Released before the message shows: the timer goes on under the message box.
    const std::string text = "The broadcast stopped.\n" + FailureReason(hr);
    SetButtonPressed(m_broadcastButton, false);
    TRACE_POINT().Check(m_broadcastEngine->Stop());
    AppMessageBox(m_hWnd, text.c_str(), "Dezodu", MB_OK);
}

HRESULT CDovivDlg::OnWidgetToClipboard() {
    HRESULT hr = S_OK;
    if (!::OpenClipboard(m_hWnd)) {
        hr = E_UNEXPECTED;
    } else {
        // Emptying the clipboard also makes this window its owner, which SetClipboardData relies
        // on.
        if (!::EmptyClipboard()) hr = E_UNEXPECTED;
        if (SUCCEEDED(hr)) {
            const std::string text = VoteWidgetText(GetWebsiteAddress(), RegGetString(kUserValue));
            // The extra byte holds the terminating zero that CF_TEXT requires: a text of 10 bytes
            // takes 11. The block must be movable for SetClipboardData.
            HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
            void* bytes = memory != nullptr ? ::GlobalLock(memory) : nullptr;
            if (bytes == nullptr) {
                hr = E_POINTER;
                if (memory != nullptr) ::GlobalFree(memory);
            } else {
                std::copy(text.c_str(), text.c_str() + text.size() + 1, static_cast<char*>(bytes));
                ::GlobalUnlock(memory);
                // On success the system owns the block and it must not be freed here; only after a
                // failure does it still belong to this method.
                if (::SetClipboardData(CF_TEXT, memory) == nullptr) {
                    // Read before GlobalFree, which could change the last error.
                    hr = HResultFromLastError();
                    ::GlobalFree(memory);
                }
            }
        }
        ::CloseClipboard();
    }
    // Reported after CloseClipboard, so other programs are not locked out of the clipboard while
    // the message box is open.
    if (FAILED(hr)) {
        const std::string text = "Failed to put the widget to the clipboard.\n" + FailureReason(hr);
        AppMessageBox(m_hWnd, text.c_str(), "Dezodu", MB_OK);
    }
    return hr;
}

bool CDovivDlg::OpenPage(const std::string& url) { return m_services.openPage(url); }

void CDovivDlg::OnTimer() {
    // The keep-alive ping.
    if (++m_ticks >= kPingTicks) {
        // The counter is raised before the comparison, so the ping falls on tick number kPingTicks
        // and the count starts again from 0.
        m_ticks = 0;
        TRACE_POINT().Check(m_services.ping());
    }
    // A reduced start hides everything on the first tick.
    if (m_startReduced) {
        // Left to the first tick because the dialog is shown only after OnInitDialog has returned,
        // which would undo an earlier hide.
        OnMinimize();
        if (m_preview) {
            ::ShowWindow(m_preview->GetSafeHwnd(), SW_HIDE);
            // Marked as hidden by the user, so OnMaximize brings back the main window but not the
            // preview; OnShowVideo clears the mark. OnMinimize must run before this, as it skips a
            // marked preview.
            m_preview->SetHiddenByUser(true);
        }
        m_startReduced = false;
    }
    // A recording or broadcast that failed on its own releases its button and says why.
    if (m_recordCommand) m_recordCommand->CheckRecording();
    CheckBroadcast();
    // The face and link state.
    CDovivServApp* app = App();
    // Without a capture graph the icon and its balloon keep their last state.
    if (CCaptureGraph* graph = app != nullptr ? app->Camera().Graph() : nullptr) {
        const TrayState state = ChooseTrayState(app->PeerLink().GetState(), graph->IsFaceFound() != FALSE);
        m_trayIconHandle = LoadTrayIcon(state.icon);
        m_trayIcon.SetIcon(m_trayIconHandle);
        // Set only when the text differs, so an unchanged state does not bring up the balloon
        // again on each tick.
        if (m_trayIcon.GetBalloonText() != state.text)
            m_trayIcon.SetBalloonText(state.text, "Dezodu", 2, 0, nullptr, false);
    }
}

void CDovivDlg::OnShowWindow(bool show) {
    if (!show) return;
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    const int x = CentredX(window.right - window.left);
    // Stays 0 without a preview, which puts the main window at y 10; with a preview 240 high it
    // goes to 250.
    int previewHeight = 0;
    if (m_preview) {
        RECT preview{};
        ::GetWindowRect(m_preview->GetSafeHwnd(), &preview);
        previewHeight = preview.bottom - preview.top;
        PlacePreview(x);
    }
    // The music library window beside the preview: its stored size, else its width and the
    // preview's height and more.
    if (HWND library = LibraryWindow()) {
        RECT current{};
        ::GetWindowRect(library, &current);
        // For a preview 240 high the fallback height is 240 + 135 = 375.
        SIZE size{current.right - current.left, previewHeight + 135};
        // Only the size is taken from the stored rectangle; the position is worked out anew below
        // from the centred x and the preview's width.
        RECT stored{};
        // A stored rectangle without a size of its own (a damaged value) is not used.
        if (RegGetBinary(CLibraryDlg::kRectValue, &stored, sizeof stored) && stored.right > stored.left &&
            stored.bottom > stored.top)
            size = {stored.right - stored.left, stored.bottom - stored.top};
        // Stays zero without a preview, so the library's left edge is then x itself.
        RECT preview{};
        if (m_preview) ::GetWindowRect(m_preview->GetSafeHwnd(), &preview);
        ::SetWindowPos(library, nullptr, x + (preview.right - preview.left), 25, size.cx, size.cy,
                       SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The window keeps the size of the view it shows (the tool-list container keeps one per
    // view), not a fixed one.
    SIZE size{window.right - window.left, window.bottom - window.top};
    // Before the lists exist, or with no current view, the window keeps the size it has.
    if (m_toolList.GetSafeHwnd() != nullptr && m_toolList.GetCurrentView() >= 0) {
        const RECT view = m_toolList.GetViewRect(m_toolList.GetCurrentView());
        size = {view.right - view.left, view.bottom - view.top};
    }
    ::SetWindowPos(m_hWnd, nullptr, x, previewHeight + 10, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CDovivDlg::OnDestroy() {
    // The clean-up runs once. It also runs when OnInitDialog gave up for want of a camera, so the
    // parts below may never have been made.
    if (m_destroyed) return;
    m_destroyed = true;
    ::KillTimer(m_hWnd, kTimerId);
    // A running edit in the track editor ends with the program's window.
    if (LibraryWindow() != nullptr) m_library->StopEditing();
    // Released before the rest, so that no camera message reaches OnCamMessage while the parts it
    // uses are being taken down.
    m_camOwner.reset();
    StopRunningWork();
    if (m_recordCommand) m_recordCommand->ReleaseEngine();
    m_broadcastEngine.Release();
    m_trayIcon.RemoveIcon();
    if (CDovivServApp* app = App()) app->PeerLink().SetToolStatusCallback(nullptr);
}

void CDovivDlg::OnGetMinMaxInfo(MINMAXINFO* info) {
    CSkinBaseDialog::OnGetMinMaxInfo(info);
    info->ptMinTrackSize = {CSkinListCtrl::kMinWidth, CSkinListCtrl::kMinHeight};
    // The system's default limit is about the size of the screen; this value lifts it in practice.
    info->ptMaxTrackSize = {65536, 65536};
}

void CDovivDlg::OnCamMessage(UINT message, HWND cameraWindow) {
    CDovivServApp* app = App();
    if (app == nullptr) return;
    std::optional<CCamClients::Client> client;
    if (message == WM_CAM_OPENED) {
        // An opening that the client list does not accept ends here, so nothing is started for it.
        if (!m_camClients.OnOpened(cameraWindow)) return;
        client = m_camClients.Find(cameraWindow);
    } else {
        // On closing, the details come from OnClosed itself, so the program's name and process id
        // are still at hand for the report below.
        client = m_camClients.OnClosed(cameraWindow);
    }
    if (!client) return;
    std::wstring module = client->moduleName;
    // Only the client's name is lowered here, so the own name it is compared with has to be in
    // lower case already.
    for (auto& c : module) c = static_cast<wchar_t>(std::towlower(c));
    if (module.empty()) return;
    const bool own = module == (m_services.ownProgram.empty() ? CCamOwnerWnd::OwnFileName() : m_services.ownProgram);
    // Process id and lowered module name, for example "1234:viewer.exe". Opening and closing build
    // it the same way, so StartProgram and FinishProgram name the same program.
    const std::string program = std::to_string(client->processId) + ":" + platform::WideToUtf8(module);
    if (message == WM_CAM_OPENED) {
        // The program's own use of the camera is neither decoded for nor reported to the client
        // host, but the window comes back from the tray for it too.
        if (!own) {
            if (app->Camera().Graph()) TRACE_POINT().Check(app->PeerLink().StartDecoding(cameraWindow));
            if (app->ClientHost() != nullptr) TRACE_POINT().Check(app->ClientHost()->StartProgram(program));
        }
        ShowFromTray();
    } else if (!own) {
        if (app->Camera().Graph()) TRACE_POINT().Check(app->PeerLink().StopDecoding());
        if (app->ClientHost() != nullptr) TRACE_POINT().Check(app->ClientHost()->FinishProgram(program));
    }
}

// Brings back the main window alone; OnMaximize also shows the preview and the library.
void CDovivDlg::ShowFromTray() {
    if (m_hiddenToTray && m_hWnd != nullptr) {
        ShowWindow(SW_SHOWNORMAL);
        m_hiddenToTray = false;
    }
}

void CDovivDlg::CreateCamOwner() {
    CCamOwnerWnd::Events events;
    // The handlers capture this object, so m_camOwner must not outlive it; OnDestroy resets it
    // early.
    events.opened = [this](HWND camera, const std::string&) { OnCamMessage(WM_CAM_OPENED, camera); };
    events.closed = [this](HWND camera, const std::string&) { OnCamMessage(WM_CAM_CLOSED, camera); };
    // The program's own preview opening the camera brings the window back too.
    events.anyOpened = [this] { ShowFromTray(); };
    events.deviceDialogs = [this](UINT message, WPARAM, LPARAM lParam) {
        return CDovivServDlg::OnDeviceDialogMessage(message, lParam, m_hWnd);
    };
    m_camOwner = std::make_unique<CCamOwnerWnd>(std::move(events), m_services.ownProgram);
    // Without this window the program still runs, but it no longer hears of programs opening or
    // closing the camera.
    if (!m_camOwner->Create(m_hWnd)) {
        TRACE_POINT().Check(E_FAIL);
        m_camOwner.reset();
    }
}

LRESULT CDovivDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kTrayCallback:
            return m_trayIcon.OnTrayNotification(wParam, lParam);
        case WM_TIMER:
            if (wParam == kTimerId) OnTimer();
            break;
        case WM_SHOWWINDOW: {
            // The base class handles the message first; only then does OnShowWindow place the main
            // window, the preview and the library.
            const LRESULT result = CSkinBaseDialog::WindowProc(message, wParam, lParam);
            OnShowWindow(wParam != 0);
            return result;
        }
        case WM_DESTROY:
            // Runs before the base class sees the message, while m_hWnd and the child windows can
            // still be used.
            OnDestroy();
            break;
        case WM_SETFOCUS: {
            // The focus moves on to the current list after the base class has finished, so its own
            // handling cannot take it back.
            const LRESULT result = CSkinBaseDialog::WindowProc(message, wParam, lParam);
            if (m_toolList.GetSafeHwnd() != nullptr) m_toolList.FocusCurrentList();
            return result;
        }
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (header != nullptr && header->idFrom == CSkinListCtrl::kContainerId && header->code == LVN_GETINFOTIPW) {
                auto* tip = reinterpret_cast<NMLVGETINFOTIPW*>(lParam);
                // The tip receives only a pointer and reads the text after this method has
                // returned, so the arrays are static. Item 0 gets the first text, any other item
                // the second.
                static wchar_t maximized[] = L"Maximized Tracks";
                static wchar_t interactive[] = L"Fully Interactive Tracks";
                tip->pszText = tip->iItem == 0 ? maximized : interactive;
                return 0;
            }
            break;
        }
        default:
            break;
    }
    return CSkinBaseDialog::WindowProc(message, wParam, lParam);
}
