// CDovivDlg: the main window (dialog 179). A small skinned, resizable window that hosts the
// tool lists (CSkinListCtrl) and five skinned buttons (Record, Stop, Play, Video broadcast,
// Minimize). It owns the notification-area icon with menu 197, starts and restarts the
// camera through the application's capture graph, creates the recording and broadcast
// engines, creates and places the preview window and the music library window, pings the web service every 1000 ticks of
// timer 1 and shows the face and peer-link state in the notification area. Start-up runs it
// modally; its modal loop is the program's only message loop. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "jovixcam/CamClients.h"
#include "jovixserv/app/BroadcastEngine.h"
#include "jovixserv/app/CamOwnerWnd.h"
#include "jovixserv/app/LibraryDlg.h"
#include "jovixserv/app/PreviewHost.h"
#include "jovixserv/app/RecordCommand.h"
#include "jovixserv/skin/ISkinListNotify.h"
#include "jovixserv/skin/SkinBaseButton.h"
#include "jovixserv/skin/SkinBaseDialog.h"
#include "jovixserv/skin/SkinListCtrl.h"
#include "jovixserv/skin/TrayNotifyIcon.h"
#include "platform/com/ComPtr.h"

class IToolStatusCB;

class CDovivDlg : public CSkinBaseDialog, public ISkinListNotify {
public:
    static constexpr UINT_PTR kTimerId = 1;
    static constexpr UINT kStartPeriodMs = 100;
    static constexpr UINT kCameraChangedPeriodMs = 1000;
    static constexpr int kPingTicks = 1000;
    static constexpr UINT kTrayCallback = WM_USER + 255;
    // The skin's base size; the window is 18 wider and 28 higher (the right and bottom pieces).
    static constexpr int kBaseWidth = 370;
    static constexpr int kBaseHeight = 140;

    // What the window reaches outside itself; each one empty takes the program's own.
    struct Services {
        std::function<HRESULT()> ping;                             // the keep-alive ping
        std::function<void()> runProperties;                       // the properties dialog, modal
        std::function<std::unique_ptr<IPreviewHost>()> makePreview;  // the preview window
        std::function<std::unique_ptr<CLibraryDlg>()> makeLibrary;   // the music library window
        std::function<bool(const std::string& url)> openPage;      // a web page in the browser
        std::function<void()> openAccountPage;                     // "Get new Tools!"
        std::function<void()> cameraRunning;  // the camera's graph runs: frames are published (may be empty)
        DWORD playStopPauseMs = 250;  // between the two buttons of Play and Stop
        UINT timerPeriodMs = kStartPeriodMs;  // timer 1 until the camera changes
        // The file name that marks a camera opened by this program (its own preview); empty:
        // this process's own.
        std::wstring ownProgram;
    };

    explicit CDovivDlg(CWnd* parent = nullptr);
    CDovivDlg(CWnd* parent, Services services);
    ~CDovivDlg() override;

    BOOL OnInitDialog() override;

    // The tool manager's tool-status callback, for the peer link.
    IToolStatusCB* GetToolStatusCallback() { return m_toolList.GetToolStatusCallback(); }
    // Builds the graph for the current camera index and runs it.
    HRESULT StartCamera();

    // ISkinListNotify: an item was activated while the accessories were stopped.
    HRESULT OnResume() override;

    void OnPlay();
    void OnStop();
    void OnMinimize();
    void OnMaximize();
    void OnProperties();
    void OnShowVideo();
    // Shows the music library window (brought to the top, with the focus) or hides it again.
    void OnToggleLibrary();
    void OnQuit();
    void OnVideoBroadcast();
    // WM_CAM_OPENED or WM_CAM_CLOSED from the camera's hidden window: starts or stops the
    // peer-link decoder on it and reports the program to the web service. The window's hidden
    // "Doviv" window (CCamOwnerWnd, made with the window) brings them here from whichever loop
    // dispatches them, and answers the camera's device-dialog requests.
    void OnCamMessage(UINT message, HWND cameraWindow);
    // The hidden "Doviv" window while the window runs (null before and after).
    HWND CamOwnerWindow() const { return m_camOwner ? m_camOwner->Handle() : nullptr; }
    // Puts the "Vote for Me" widget on the clipboard; a failure is shown.
    HRESULT OnWidgetToClipboard();

    CSkinListCtrl& ToolList() { return m_toolList; }
    CTrayNotifyIcon& TrayIcon() { return m_trayIcon; }
    CSkinBaseButton& Button(int id);
    IPreviewHost* Preview() { return m_preview.get(); }
    CLibraryDlg* Library() { return m_library.get(); }
    bool IsLibraryToggledOn() const { return m_libraryToggle.IsPressed(); }
    CBroadcastEngine* BroadcastEngine() { return m_broadcastEngine; }
    CRecordCommand* RecordCommand() { return m_recordCommand.get(); }
    bool IsHiddenToTray() const { return m_hiddenToTray; }
    int Ticks() const { return m_ticks; }
    HICON CurrentTrayIcon() const { return m_trayIconHandle; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnGetMinMaxInfo(MINMAXINFO* info) override;

private:
    void AddSkin();
    // The stages of the window's start, in the order OnInitDialog runs them.
    void CreateTrayIcon();
    // Opens the camera session and starts the camera chosen last time; false when the
    // devices could not be listed (the program cannot run).
    bool OpenChosenCamera();
    void CreateToolLists();
    void CreateEngines();
    void CreatePreview();
    void CreateLibraryWindow();
    // The x at which a window `width` wide stands centred on the screen.
    int CentredX(int width) const;
    // Puts the preview at `x`, at the top of the screen.
    void PlacePreview(int x);
    void OnTimer();
    void OnShowWindow(bool show);
    void OnDestroy();
    // Stops a running recording and a running broadcast.
    void StopRunningWork();
    void SetButtonPressed(CSkinBaseButton& button, bool pressed);
    // A broadcast whose encoder failed for good or ended: the button is released and the
    // encoder's reason shown.
    void CheckBroadcast();
    // Makes the hidden "Doviv" window that takes the virtual camera's messages.
    void CreateCamOwner();
    // Brings the window back when it is hidden to the tray.
    void ShowFromTray();
    bool OpenPage(const std::string& url);
    // The music library window's handle, or null when it does not exist.
    HWND LibraryWindow() const;

    Services m_services;
    CSkinListCtrl m_toolList;
    CSkinBaseButton m_play;
    CSkinBaseButton m_stop;
    CSkinBaseButton m_recordButton;
    CSkinBaseButton m_broadcastButton;
    CSkinBaseButton m_libraryToggle;  // never a window: its latched state only
    CSkinBaseButton m_minimize;
    CTrayNotifyIcon m_trayIcon;
    HICON m_trayIconHandle = nullptr;
    std::unique_ptr<IPreviewHost> m_preview;
    std::unique_ptr<CLibraryDlg> m_library;
    std::unique_ptr<CRecordCommand> m_recordCommand;
    CComPtr<CBroadcastEngine> m_broadcastEngine;
    CCamClients m_camClients;
    std::unique_ptr<CCamOwnerWnd> m_camOwner;
    int m_ticks = 0;
    bool m_hiddenToTray = false;
    bool m_startReduced = false;
    bool m_destroyed = false;
};
