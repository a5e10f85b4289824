// The track editor program, didieditor. Started with "-Embedding" (or "-Automation") it is
// the COM server of ProxyEditor; "/RegServer" and "/UnregServer" register and unregister it;
// otherwise it runs stand-alone, one editor window per thread.
#include <cstdio>

#include "didi2mp3/dexoeditor/EditorCommandLine.h"
#include "didi2mp3/dexoeditor/FrameThreadManager.h"
#include "didi2mp3/dexoeditor/MainFrame.h"
#include "platform/com/Apartment.h"
#include "platform/kernel/Thread.h"
#include "platform/user/CommCtrl.h"

int main(int argc, char** argv) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_COOL_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    CMainFrame::SetMainThread(GetCurrentThreadId());

    int exitCode = 0;
    switch (ParseEditorCommandLine(JoinCommandLine(argc, argv))) {
        case EditorCommand::RegServer:
        case EditorCommand::UnregServer:
        case EditorCommand::Server:
            // The ProxyEditor class and its registration are not part of this program yet.
            std::fputs("didieditor: the COM server (ProxyEditor) is not available in this build\n", stderr);
            exitCode = 2;
            break;
        case EditorCommand::StandAlone: {
            CFrameThreadManager manager(&CFrameThreadManager::RunEditorFrame, SW_SHOWDEFAULT);
            exitCode = manager.Run();
            break;
        }
    }
    CoUninitialize();
    return exitCode;
}
