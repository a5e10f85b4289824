// CDovivServApp: the main program's application object. It owns what lives for the whole
// run (the web-service client, the peer link, the camera session with its device list and
// capture graph),
// runs the start-up checks, the first-run import, the purge of stale data, the version
// question, sign-up, login and the first camera choice, and then the main window; the
// shut-down sequence runs in ExitInstance. InitInstance always returns FALSE, so the
// program ends through ExitInstance on every path.
#pragma once

#include <memory>
#include <string>

#include "jovixserv/app/CamBridge.h"
#include "jovixserv/app/CameraSession.h"
#include "jovixserv/client/ClientHost.h"
#include "jovixserv/client/LoginCredentials.h"
#include "jovixserv/client/RegistrationInfo.h"
#include "jovixserv/common/IniFile.h"
#include "jovixserv/engine/link/DidiCommunication.h"
#include "platform/afx/WinApp.h"

class CComponentsCheck;
class CQuitRequest;

class CDovivServApp : public CWinApp {
public:
    // Name of the single-instance mutex.
    static constexpr char kInstanceMutexName[] = "Dezodu.exe";
    // How long a start waits for an instance that holds it (one that is ending lets go sooner).
    static constexpr DWORD kInstanceWaitMs = 3000;

    CDovivServApp();
    ~CDovivServApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;

    // Opens the account page of the web site for the registration record's user.
    void OpenWebGuiPage();
    // False when the stored version is empty or older than 2.78.
    static bool IsVersionCurrent();
    // Empties the Didi data folder, keeping "_User_Didi3" folders and "library.xml" files.
    static bool PurgeDidiFolder();

    // Start-up's check of the media components: false when they are missing.
    bool CheckComponents();

    CClientHost* ClientHost() { return m_clientHost.get(); }
    CDidiCommunication& PeerLink() { return m_peerLink; }
    CCameraSession& Camera() { return m_camera; }
    const CComponentsCheck* ComponentsCheck() const { return m_componentsCheck.get(); }

    RegistrationInfo m_registration;
    LoginCredentials m_credentials;
    CIniFile m_iniFile;

    // Set by start-up when the program was started with a command line (by the desktop
    // session's autostart entry).
    static bool s_startedWithCommandLine;

protected:
    // Makes the check of the media components (CComponentsCheck::Create): E_FAIL when they
    // are missing, E_OUTOFMEMORY when the check cannot be made at all. A test replaces it to
    // run start-up on a system without them.
    virtual HRESULT MakeComponentsCheck(std::unique_ptr<CComponentsCheck>* out);

private:
    // Start-up after the single-instance check: settings, the purge of an old version's data, the
    // connection to the web service and its update offers. False ends the program.
    bool PrepareSettings();
    bool CheckForUpdates();
    // Lets the web-service client's worker come up (at most kClientStartMs), serving messages.
    void WaitForClient();
    static constexpr DWORD kClientStartMs = 10000;
    // The sign-up when there is no account, the login and the first camera choice: false when
    // the login was cancelled.
    bool SignUpAndLogin();
    void RunMainWindow();
    // The autostart delay, serving messages; cut short by a request to quit.
    void WaitForDesktop(DWORD ms);
    // A signal or the lost display: the tray's Quit while the main window runs, else the
    // modal windows of start-up end and start-up stops.
    void QuitOnRequest();
    bool QuitRequested() const;

    ULONG_PTR m_gdiplusToken = 0;
    bool m_gdiplusStarted = false;
    bool m_comInitialized = false;
    std::unique_ptr<CComponentsCheck> m_componentsCheck;
    std::unique_ptr<CClientHost> m_clientHost;
    CDidiCommunication m_peerLink;
    // After the peer link: the graph draws through it, so it goes first.
    CCameraSession m_camera;
    HANDLE m_instanceMutex = nullptr;
    bool m_ownsInstanceMutex = false;
    std::unique_ptr<CQuitRequest> m_quitRequest;
    CCamBridge m_camBridge;  // the camera offered to PipeWire while the main window runs
};

// The application object (null when none exists).
CDovivServApp* DovivApp();
