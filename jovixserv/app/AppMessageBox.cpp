#include "jovixserv/app/AppMessageBox.h"

#include <utility>

#include "platform/afx/MessageBox.h"
#include "platform/kernel/Text.h"

namespace {

AppMessageBoxFunction& Current() {
    static AppMessageBoxFunction function;
    return function;
}

}  // namespace

int AppMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    if (Current()) return Current()(owner, text, caption, type);
    return ::MessageBoxA(owner, text, caption, type);
}

int AppMessageBoxNamed(const char* text, UINT type) {
    const std::string caption = platform::WideToUtf8(AfxGetAppName());
    if (Current()) return Current()(::GetActiveWindow(), text, caption.c_str(), type);
    return AfxMessageBox(text, type);
}

AppMessageBoxFunction SetAppMessageBox(AppMessageBoxFunction function) {
    return std::exchange(Current(), std::move(function));
}
