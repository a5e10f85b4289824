// The application object of a program built on the class library: one global instance of a
// class derived from CWinApp, made before main runs. AfxWinMain (called by the main of
// dezodu_afx_main) gives it the command line, runs InitInstance and then either the message
// loop (Run, when InitInstance returned TRUE) or at once ExitInstance (FALSE); the result of
// ExitInstance is the process's exit status. UI thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/afx/Wnd.h"

class CWinApp {
public:
    // `appName`: the caption of AfxMessageBox (null: the program file's name).
    explicit CWinApp(LPCWSTR appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Start-up: TRUE runs the message loop, FALSE ends the program through ExitInstance.
    virtual BOOL InitInstance();
    // Shut-down: the exit status (the WM_QUIT code after Run, else 0).
    virtual int ExitInstance();
    // The message loop until WM_QUIT, then ExitInstance; its result.
    virtual int Run();
    // Takes one message from the thread's queue (waiting for it), offers it to
    // PreTranslateMessage and dispatches it; FALSE when it was WM_QUIT.
    BOOL PumpMessage();
    // The window objects from the message's window up to the main window, then nothing.
    virtual BOOL PreTranslateMessage(MSG* msg);

    // Sets the command line from main's arguments (the program name left out).
    void SetCommandLine(int argc, char** argv);

    CWnd* m_pMainWnd = nullptr;
    // The arguments after the program's name, joined by single spaces ("" without any).
    LPCSTR m_lpCmdLine = "";
    std::vector<std::string> m_arguments;

protected:
    int m_exitCode = 0;

private:
    std::string m_commandLine;
};

// The application object, or null when none exists.
CWinApp* AfxGetApp();
// The program's body: the application object's InitInstance and Run or ExitInstance. 1 when
// no application object exists.
int AfxWinMain(int argc, char** argv);
// Hosting of OLE controls in dialogs: nothing to do here.
inline void AfxEnableControlContainer() {}
