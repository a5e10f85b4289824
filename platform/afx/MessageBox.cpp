/*
 * Shows message boxes through one wide-text path, with a caption from a lock-guarded name or the
 * program's path.
 */
#include "platform/afx/MessageBox.h"

#include <mutex>

#include "platform/kernel/Module.h"
#include "platform/kernel/Text.h"

namespace {

std::mutex g_nameLock;
std::wstring g_appName;  // guarded by g_nameLock

}  // namespace

void AfxSetAppName(LPCWSTR name) {
    std::lock_guard guard(g_nameLock);
    g_appName = name != nullptr ? name : L"";
}

// Returns a copy made under the lock, so a later AfxSetAppName cannot disturb it. Without a set
// name, "/opt/app/viewer" gives "viewer".
std::wstring AfxGetAppName() {
    {
        std::lock_guard guard(g_nameLock);
        if (!g_appName.empty()) return g_appName;
    }
    std::string name = platform::ExecutablePath();
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    return platform::Utf8ToWide(name);
}

// The help id is accepted but ignored.
int AfxMessageBox(LPCWSTR text, UINT type, UINT) {
    const std::wstring caption = AfxGetAppName();
    return ::MessageBoxW(::GetActiveWindow(), text, caption.c_str(), type);
}

int AfxMessageBox(const char* text, UINT type, UINT helpId) {
    const std::wstring wide = platform::Utf8ToWide(text != nullptr ? text : "");
    return AfxMessageBox(wide.c_str(), type, helpId);
}
