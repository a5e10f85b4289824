#include "jovixserv/app/DovivServApp.h"

#include <new>
#include <string>

#include "jovixserv/app/AppMessageBox.h"
#include "jovixserv/app/AppSettings.h"
#include "jovixserv/app/DidiPurge.h"
#include "jovixserv/app/DovivServDlg.h"
#include "jovixserv/app/FirstRunImport.h"
#include "jovixserv/app/HeadlessDemo.h"
#include "jovixserv/app/LoginDlg.h"
#include "jovixserv/app/DovivDlg.h"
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
#include "platform/kernel/Thread.h"
#include "platform/kernel/Time.h"
#include "platform/user/CommCtrl.h"

bool CDovivServApp::s_startedWithCommandLine = false;

CDovivServApp* DovivApp() { return dynamic_cast<CDovivServApp*>(AfxGetApp()); }

CDovivServApp::CDovivServApp()
    : CWinApp(L"Dezodu"),
      m_clientHost(std::make_unique<CClientHost>(::GetDesktopWindow(), CSoapDispatchDriver::Factory({}))) {}

CDovivServApp::~CDovivServApp() {
    // ExitInstance has normally done all of this.
    if (m_clientHost) m_clientHost->Shutdown();
    if (m_ownsInstanceMutex) ReleaseMutex(m_instanceMutex);
    if (m_instanceMutex != nullptr) CloseHandle(m_instanceMutex);
}

BOOL CDovivServApp::InitInstance() {
    // Step 1: the libraries the program builds on.
    InitCommonControls();
    CWinApp::InitInstance();
    AfxEnableControlContainer();
    m_comInitialized = SUCCEEDED(CoInitialize(nullptr));
    Gdiplus::GdiplusStartupInput input;
    m_gdiplusStarted = Gdiplus::GdiplusStartup(&m_gdiplusToken, &input, nullptr) == Gdiplus::Ok;

    // Step 2: a start by the desktop session waits for the desktop to settle.
    s_startedWithCommandLine = m_lpCmdLine != nullptr && m_lpCmdLine[0] != '\0';
    if (s_startedWithCommandLine) Sleep(GetAutostartWaitMs());

    // Step 3: one instance per user.
    m_instanceMutex = CreateMutexA(nullptr, FALSE, kInstanceMutexName);
    if (m_instanceMutex == nullptr) return FALSE;
    const DWORD wait = WaitForSingleObject(m_instanceMutex, 500);
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED_0) return FALSE;
    m_ownsInstanceMutex = true;

    // Step 4: the media components.
    HRESULT components = E_FAIL;
    m_componentsCheck = MakeComponentsCheck(&components);
    if (!m_componentsCheck) return FALSE;
    if (FAILED(components)) {
        AppMessageBox(nullptr, "missing components", nullptr, MB_OK);
        return FALSE;
    }
    // The catalogue and download commands end in the accessory module's readers.
    InstallAccessoryHandlers();

    if (!PrepareSettings()) return FALSE;
    if (!SignUpAndLogin()) return FALSE;
    RunMainWindow();
    return FALSE;
}

std::unique_ptr<CComponentsCheck> CDovivServApp::MakeComponentsCheck(HRESULT* result) {
    return std::unique_ptr<CComponentsCheck>(new (std::nothrow) CComponentsCheck(result));
}

bool CDovivServApp::CheckComponents() {
    HRESULT components = E_FAIL;
    m_componentsCheck = MakeComponentsCheck(&components);
    return m_componentsCheck != nullptr && SUCCEEDED(components);
}

bool CDovivServApp::PrepareSettings() {
    // Steps 5 and 6: the first run imports the ini file beside the program, or offers help.
    bool imported = false;
    if (!RegAppKeyExists()) {
        RegCreateAppKey();
        imported = ImportFirstRunSettings(FirstRunIniPath());
        if (!imported && AppMessageBox(nullptr, "Learn how to use Dezodu?\n(Will open your default browser)",
                                       "Doviv Help", MB_YESNO) == IDYES)
            OpenWebPage(HelpPageUrl());
    }
    // Step 7.
    RegSetString(kFacetrackingDisableValue, "false");
    // Step 8: data of an old version goes.
    if (!IsVersionCurrent()) PurgeDidiFolder();
    // Step 9.
    const bool hadVersion = !RegGetString(kVersionValue).empty();
    if (hadVersion) RegSetString(kVersionValue, kProgramVersion);

    // Steps 10 to 13: the web service and its update offers. The client's worker makes its
    // window on its own thread; the first command waits for it.
    WaitForClient();
    if (m_clientHost->Connect() != S_OK) {
        AppMessageBox(nullptr, "Soap Client failed to connect", "Info", MB_OK);
        return false;
    }
    if (!CheckForUpdates()) return false;

    // Step 14: settings from before versions were stored are scrambled now; values the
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
    const ULONGLONG deadline = GetTickCount64() + kClientStartMs;
    while (m_clientHost->GetExecutorWindow() == nullptr && GetTickCount64() < deadline) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

bool CDovivServApp::CheckForUpdates() {
    std::string mandatoryVersion, mandatoryLink, optionalVersion, optionalLink;
    const HRESULT result = m_clientHost->GetMandVer(mandatoryVersion, mandatoryLink, optionalVersion, optionalLink);
    if (FAILED(result)) {
        TRACE_POINT().Check(result);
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
    // Step 15.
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
    // Step 16.
    if (login.DoModal() == IDCANCEL) return false;
    // Step 17: the first camera choice.
    if (RegGetString(kCameraValue).empty()) {
        CDovivServDlg properties(nullptr);
        properties.DoModal();
    }
    return true;
}

void CDovivServApp::RunMainWindow() {
    // Step 18: the main window; the peer link asks its tool manager about shared tools while
    // it runs. The camera's frames go through the peer link (accessories and the code strip)
    // in the transform filter of every capture graph the window builds.
    SetTransformFilterLink(&m_peerLink);
    {
        CDovivDlg window(nullptr);
        m_pMainWnd = &window;
        m_peerLink.SetToolStatusCallback(window.GetToolStatusCallback());
        // scripts/run and the end-to-end tests drive the program without a display.
        const std::unique_ptr<CHeadlessDemo> demo = CHeadlessDemo::FromEnvironment(window);
        window.DoModal();
        // The link lets go of the window's tool manager before the manager goes.
        m_peerLink.SetToolStatusCallback(nullptr);
        m_peerLink.StopDecoding();
        m_pMainWnd = nullptr;
    }
    // Step 19. (A graph that is still running keeps the link it was made with.)
    SetTransformFilterLink(nullptr);
    TRACE_POINT().Check(m_clientHost->CancelAll());
    if (FAILED(m_clientHost->Logout())) AppMessageBox(nullptr, "Logout error", "ERROR", MB_OK);
}

int CDovivServApp::ExitInstance() {
    if (m_clientHost) {
        m_clientHost->Shutdown();
        m_clientHost.reset();
    }
    if (m_gdiplusStarted) Gdiplus::GdiplusShutdown(m_gdiplusToken);
    m_gdiplusStarted = false;
    m_deviceList.reset();
    m_captureGraph.reset();
    m_componentsCheck.reset();
    if (m_comInitialized) CoUninitialize();
    m_comInitialized = false;
    if (m_ownsInstanceMutex) ReleaseMutex(m_instanceMutex);
    m_ownsInstanceMutex = false;
    if (m_instanceMutex != nullptr) CloseHandle(m_instanceMutex);
    m_instanceMutex = nullptr;
    return CWinApp::ExitInstance();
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
