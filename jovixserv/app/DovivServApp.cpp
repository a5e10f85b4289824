#include "jovixserv/app/DovivServApp.h"

#include <cstdio>
#include <string>

#include "jovixserv/app/AppMessageBox.h"
#include "jovixserv/app/AppResources.h"
#include "jovixserv/app/AppSettings.h"
#include "jovixserv/app/DidiPurge.h"
#include "jovixserv/app/DovivDlg.h"
#include "jovixserv/app/DovivServDlg.h"
#include "jovixserv/app/FirstRunImport.h"
#include "jovixserv/app/HeadlessDemo.h"
#include "jovixserv/app/LoginDlg.h"
#include "jovixserv/app/QuitRequest.h"
#include "jovixserv/app/RegisterDlg.h"
#include "jovixserv/app/Versions.h"
#include "jovixserv/app/WebPages.h"
#include "jovixserv/client/AccessoryHandlers.h"
#include "jovixserv/client/AccessoryInstall.h"
#include "jovixserv/client/SoapDispatchDriver.h"
#include "jovixserv/common/DidiFolder.h"
#include "jovixserv/common/ProtectedSetting.h"
#include "jovixserv/common/Scrambler.h"
#include "jovixserv/common/Settings.h"
#include "jovixserv/common/TracePoint.h"
#include "jovixserv/engine/capture/CaptureGraph.h"
#include "jovixserv/engine/capture/ComponentsCheck.h"
#include "jovixserv/engine/capture/DeviceList.h"
#include "jovixserv/filters/jvxTransform/jvxTransform.h"
#include "platform/com/Apartment.h"
#include "platform/gdi/Gdiplus.h"
#include "platform/kernel/Mutex.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/kernel/Thread.h"
#include "platform/kernel/Time.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/ServingWait.h"

bool CDovivServApp::s_startedWithCommandLine = false;

CDovivServApp* DovivApp() { return dynamic_cast<CDovivServApp*>(AfxGetApp()); }

CDovivServApp::CDovivServApp()
    : CWinApp(L"Dezodu"),
      m_clientHost(std::make_unique<CClientHost>(::GetDesktopWindow(), CSoapDispatchDriver::Factory({}))) {}

CDovivServApp::~CDovivServApp() {
    // A safety net: ExitInstance, or the entry point for a program that ended before start-up,
    // has normally done all of this.
    StopWorkers();
    if (m_ownsInstanceMutex) ReleaseMutex(m_instanceMutex);
    if (m_instanceMutex != nullptr) CloseHandle(m_instanceMutex);
}

BOOL CDovivServApp::InitInstance() {
    // `--help` never reaches here: the entry point answers it before any window exists.
    // SIGINT, SIGTERM, SIGHUP and a lost display end the program through its own Quit.
    m_quitRequest = std::make_unique<CQuitRequest>([this] { QuitOnRequest(); });
    // the libraries the program builds on.
    InitCommonControls();
    CWinApp::InitInstance();
    AfxEnableControlContainer();
    m_comInitialized = SUCCEEDED(CoInitialize(nullptr));
    Gdiplus::GdiplusStartupInput input;
    m_gdiplusStarted = Gdiplus::GdiplusStartup(&m_gdiplusToken, &input, nullptr) == Gdiplus::Ok;

    // a start by the desktop session waits for the desktop to settle.
    s_startedWithCommandLine = m_lpCmdLine != nullptr && m_lpCmdLine[0] != '\0';
    if (s_startedWithCommandLine) WaitForDesktop(GetAutostartWaitMs());
    if (QuitRequested()) return FALSE;

    // one instance per user.
    m_instanceMutex = CreateMutexA(nullptr, FALSE, kInstanceMutexName);
    if (m_instanceMutex == nullptr) return FALSE;
    // An instance that is ending (logging out, its windows gone) lets go within a second or two:
    // a start in that time waits for it. One that runs on is said, on standard error and in
    // the log.
    const DWORD wait = WaitForSingleObject(m_instanceMutex, kInstanceWaitMs);
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED_0) {
        std::fputs("dezodu: Dezodu is already running for this user\n", stderr);
        TRACE_POINT().Log(S_OK, L"Dezodu is already running for this user: this start ends");
        return FALSE;
    }
    m_ownsInstanceMutex = true;
    if (const std::size_t swept = platform::SweptEntryCount(); swept > 0) {
        const std::wstring text = L"Removed " + std::to_wstring(swept) +
                                  L" objects that programs which ended without cleaning up (a crash) left in the "
                                  L"runtime folder";
        TRACE_POINT().Log(S_OK, text.c_str());
    }

    // the media components.
    const HRESULT components = MakeComponentsCheck(&m_componentsCheck);
    if (components == E_OUTOFMEMORY) return FALSE;  // no check was made: nothing to tell
    if (FAILED(components)) {
        AppMessageBox(nullptr, "missing components", nullptr, MB_OK);
        return FALSE;
    }
    // The catalogue and download commands end in the accessory module's readers.
    InstallAccessoryHandlers();

    if (!PrepareSettings() || QuitRequested()) return FALSE;
    if (!SignUpAndLogin() || QuitRequested()) return FALSE;
    RunMainWindow();
    return FALSE;
}

void CDovivServApp::WaitForDesktop(DWORD ms) {
    // A WM_QUIT ends the wait and stays for start-up's own checks.
    platform::ServingWaitOptions options;
    options.done = [this] { return QuitRequested(); };
    platform::WaitServingMessages({}, ms, options);
}

bool CDovivServApp::QuitRequested() const { return m_quitRequest && m_quitRequest->Requested(); }

void CDovivServApp::QuitOnRequest() {
    const HWND main = m_pMainWnd != nullptr ? m_pMainWnd->GetSafeHwnd() : nullptr;
    if (main != nullptr && IsWindow(main)) {
        // The tray's Quit: recording and broadcast stop, the window ends, the user logs out.
        PostMessageW(main, WM_COMMAND, MAKEWPARAM(ID_TRAY_QUIT, 0), 0);
        // A modal window over it (a dialog, a message box) ends first, after the Quit was taken.
        // Without a display nobody could answer any window that comes later: those end at once.
        if (IsWindowEnabled(main) && !m_quitRequest->DisplayLost()) return;
    } else if (m_clientHost) {
        // Before the main window nothing more is asked of the web service: a call under way (a
        // service that does not answer) is given up now, not when its time-out runs out.
        m_clientHost->Shutdown();
    }
    // Start-up's modal windows end, and start-up stops after them.
    PostQuitMessage(0);
}

HRESULT CDovivServApp::MakeComponentsCheck(std::unique_ptr<CComponentsCheck>* out) {
    return CComponentsCheck::Create(out);
}

bool CDovivServApp::CheckComponents() {
    return SUCCEEDED(MakeComponentsCheck(&m_componentsCheck));
}

bool CDovivServApp::PrepareSettings() {
    // The first run imports the ini file beside the program, or offers help.
    bool imported = false;
    if (!RegAppKeyExists()) {
        RegCreateAppKey();
        imported = ImportFirstRunSettings(FirstRunIniPath());
        if (!imported && AppMessageBox(nullptr, "Learn how to use Dezodu?\n(Will open your default browser)",
                                       "Doviv Help", MB_YESNO) == IDYES)
            OpenWebPage(HelpPageUrl());
    }
    // Face tracking starts enabled whatever the last run left.
    RegSetString(kFacetrackingDisableValue, "false");
    // data of an old version goes.
    if (!IsVersionCurrent()) PurgeDidiFolder();
    // The stored version is brought up to this one, but only for a user who had one (a first
    // start keeps it empty, so the update check below still sees a new installation).
    const bool hadVersion = !RegGetString(kVersionValue).empty();
    if (hadVersion) RegSetString(kVersionValue, kProgramVersion);

    // the web service and its update offers. The client's worker makes its
    // window on its own thread; the first command waits for it.
    WaitForClient();
    if (m_clientHost->Connect() != S_OK) {
        if (!QuitRequested()) AppMessageBox(nullptr, "Soap Client failed to connect", "Info", MB_OK);
        return false;
    }
    if (!CheckForUpdates()) return false;

    // settings from before versions were stored are scrambled now; values the
    // import has just written are scrambled already.
    if (!hadVersion) {
        if (!imported) {
            const std::string user = RegGetString(kUserValue);
            if (!user.empty()) RegSetString(kUserValue, ScrambleString(user).c_str());
            const std::string password = RegGetProtectedString(kPasswordValue);
            if (!password.empty()) RegSetProtectedString(kPasswordValue, ScrambleString(password));
        }
        RegSetString(kVersionValue, kProgramVersion);
    }
    return true;
}

void CDovivServApp::WaitForClient() {
    m_clientHost->WaitUntilReady(kClientStartMs);
}

bool CDovivServApp::CheckForUpdates() {
    std::string mandatoryVersion, mandatoryLink, optionalVersion, optionalLink;
    const HRESULT result = m_clientHost->GetMandVer(mandatoryVersion, mandatoryLink, optionalVersion, optionalLink);
    if (FAILED(result)) {
        TRACE_POINT().Check(result);
        if (QuitRequested()) return false;  // the call was given up for the user's Quit
        const std::string text = "Error while getting Dezodu software version from " + GetWebsiteHost();
        AppMessageBox(nullptr, text.c_str(), "ERROR", MB_OK);
        return false;
    }
    switch (DecideUpdate(mandatoryVersion, optionalVersion)) {
        case UpdateOffer::Mandatory:
            AppMessageBoxNamed("New major update. To install it press ok", MB_OK | MB_ICONINFORMATION);
            OpenWebPage(mandatoryLink);
            return false;
        case UpdateOffer::Optional:
            if (AppMessageBoxNamed("New minor update. Do you want to install it?", MB_YESNO | MB_ICONQUESTION) ==
                IDYES) {
                OpenWebPage(optionalLink);
                return false;
            }
            return true;
        case UpdateOffer::None: return true;
    }
    return true;
}

bool CDovivServApp::SignUpAndLogin() {
    // The stored user name and password prefill the login; without an account the sign-up runs first.
    CLoginDlg login(nullptr);
    const std::string user = UnscrambleString(RegGetString(kUserValue));
    if (!user.empty()) {
        m_credentials.user = user;
        const std::string password = UnscrambleString(RegGetProtectedString(kPasswordValue));
        if (!password.empty()) m_credentials.password = password;
    } else {
        CRegisterDlg signUp(nullptr);
        signUp.DoModal();
        RegSetString(kUserValue, ScrambleString(m_registration.texts[RegistrationInfo::UserName]).c_str());
        m_credentials.user = m_registration.texts[RegistrationInfo::UserName];
        m_credentials.password = m_registration.texts[RegistrationInfo::Password];
    }
    // The login dialog: cancelled, or a quit asked meanwhile, ends the start.
    if (login.DoModal() == IDCANCEL || QuitRequested()) return false;
    // Without a stored camera the properties dialog asks for the first choice.
    if (RegGetString(kCameraValue).empty()) {
        CDovivServDlg properties(nullptr);
        properties.DoModal();
    }
    return true;
}

void CDovivServApp::RunMainWindow() {
    // the main window; the peer link asks its tool manager about shared tools while
    // it runs. The camera's frames go through the peer link (accessories and the code strip)
    // in the transform filter of every capture graph the window builds.
    SetTransformFilterLink(&m_peerLink);
    {
        // Other programs find the camera through PipeWire too, from its first frame on.
        CDovivDlg::Services services;
        services.cameraRunning = [this] { m_camBridge.Start(); };
        CDovivDlg window(nullptr, std::move(services));
        m_pMainWnd = &window;
        m_peerLink.SetToolStatusCallback(window.GetToolStatusCallback());
        // scripts/run and the end-to-end tests drive the program without a display.
        const std::unique_ptr<CHeadlessDemo> demo = CHeadlessDemo::FromEnvironment(window);
        window.DoModal();
        m_camBridge.Stop();
        // The link lets go of the window's tool manager before the manager goes.
        m_peerLink.SetToolStatusCallback(nullptr);
        m_peerLink.StopDecoding();
        m_pMainWnd = nullptr;
    }
    // The transform filter lets go of the peer link (a graph that is still running keeps the link
    // it was made with), pending web calls are cancelled, and the user is logged out.
    SetTransformFilterLink(nullptr);
    TRACE_POINT().Check(m_clientHost->CancelAll());
    if (FAILED(m_clientHost->Logout())) AppMessageBox(nullptr, "Logout error", "ERROR", MB_OK);
}

void CDovivServApp::StopWorkers() {
    if (!m_clientHost) return;
    m_clientHost->Shutdown();
    m_clientHost.reset();
}

int CDovivServApp::ExitInstance() {
    StopWorkers();
    if (m_gdiplusStarted) Gdiplus::GdiplusShutdown(m_gdiplusToken);
    m_gdiplusStarted = false;
    m_camera.Close();
    m_componentsCheck.reset();
    if (m_comInitialized) CoUninitialize();
    m_comInitialized = false;
    if (m_ownsInstanceMutex) ReleaseMutex(m_instanceMutex);
    m_ownsInstanceMutex = false;
    if (m_instanceMutex != nullptr) CloseHandle(m_instanceMutex);
    m_instanceMutex = nullptr;
    const bool displayLost = m_quitRequest && m_quitRequest->DisplayLost();
    m_quitRequest.reset();
    const int status = CWinApp::ExitInstance();
    return displayLost ? 1 : status;
}

void CDovivServApp::OpenWebGuiPage() {
    OpenWebPage(AccountPageUrl(m_registration.texts[RegistrationInfo::UserName],
                               m_registration.texts[RegistrationInfo::Password]));
}

bool CDovivServApp::IsVersionCurrent() { return IsStoredVersionCurrent(RegGetString(kVersionValue)); }

bool CDovivServApp::PurgeDidiFolder() {
    char folder[270] = {};
    if (FAILED(GetDidiFolder(folder))) return false;
    return PurgeFolderTree(folder);
}
