/*
 * Registers the application object in a global from its constructor, so it must exist before
 * AfxWinMain looks it up. Control then passes from SetCommandLine through InitInstance into Run,
 * which pumps until WM_QUIT stores its code for ExitInstance to return.
 */
#include "platform/afx/WinApp.h"

#include "platform/afx/MessageBox.h"

namespace {

CWinApp* g_app = nullptr;

}  // namespace

CWinApp::CWinApp(LPCWSTR appName) {
    // The first object built stays registered; a later one neither replaces it nor clears it when
    // destroyed.
    if (g_app == nullptr) g_app = this;
    if (appName != nullptr) AfxSetAppName(appName);
}

CWinApp::~CWinApp() {
    if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return m_exitCode; }

BOOL CWinApp::PumpMessage() {
    MSG msg{};
    const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
        m_exitCode = static_cast<int>(msg.wParam);
        return FALSE;
    }
    // A failed GetMessageW (-1) also ends the loop, but m_exitCode keeps its earlier value.
    if (got < 0) return FALSE;
    if (!PreTranslateMessage(&msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return TRUE;
}

BOOL CWinApp::PreTranslateMessage(MSG* msg) {
    if (msg->hwnd == nullptr) return FALSE;
    HWND stop = m_pMainWnd != nullptr ? m_pMainWnd->GetSafeHwnd() : nullptr;
    return CWnd::WalkPreTranslateTree(stop, msg);
}

int CWinApp::Run() {
    while (PumpMessage()) {
    }
    return ExitInstance();
}

void CWinApp::SetCommandLine(int argc, char** argv) {
    m_arguments.clear();
    m_commandLine.clear();
    for (int i = 1; i < argc; ++i) {
        m_arguments.emplace_back(argv[i]);
        if (i > 1) m_commandLine += ' ';
        m_commandLine += argv[i];
    }
    // Points into m_commandLine's buffer, so it is taken after the last append.
    m_lpCmdLine = m_commandLine.c_str();
}

CWinApp* AfxGetApp() { return g_app; }

int AfxWinMain(int argc, char** argv) {
    CWinApp* app = AfxGetApp();
    if (app == nullptr) return 1;
    app->SetCommandLine(argc, argv);
    if (!app->InitInstance()) return app->ExitInstance();
    return app->Run();
}
