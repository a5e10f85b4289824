/*
 * Shows message boxes and writes each one's text and caption to the log first. Both entry points
 * then ask the same stored function for the answer and fall back to the real box while that
 * function is empty.
 */
#include "jovixserv/app/AppMessageBox.h"

#include <utility>

#include "jovixserv/common/TracePoint.h"
#include "platform/afx/MessageBox.h"
#include "platform/kernel/Text.h"

namespace {

// Being a function-local static, it is built at first use, so it is ready even for a caller that
// runs during static initialisation.
AppMessageBoxFunction& Current() {
    static AppMessageBoxFunction function;
    return function;
}

// Every box the program shows is in its log, with its caption.
void LogBox(const char* text, const char* caption) {
    const std::string line = std::string("Message box \"") + (caption != nullptr ? caption : "Error") + "\": " +
                             (text != nullptr ? text : "");
    WriteLogLine(__FILE__, __LINE__, 3, platform::Utf8ToWide(line).c_str());
}

}  // namespace

int AppMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    LogBox(text, caption);
    if (Current()) return Current()(owner, text, caption, type);
    return ::MessageBoxA(owner, text, caption, type);
}

int AppMessageBoxNamed(const char* text, UINT type) {
    const std::string caption = platform::WideToUtf8(AfxGetAppName());
    LogBox(text, caption.c_str());
    // The replacement gets the active window as owner and the UTF-8 name as caption, since its
    // signature needs both; AfxMessageBox takes neither.
    if (Current()) return Current()(::GetActiveWindow(), text, caption.c_str(), type);
    return AfxMessageBox(text, type);
}

AppMessageBoxFunction SetAppMessageBox(AppMessageBoxFunction function) {
    return std::exchange(Current(), std::move(function));
}
