/*
 * Builds the reason as wide text, from the thread's COM error object or else from the system's
 * message, and converts it to UTF-8 last.
 */
#include "jovixserv/app/FailureReason.h"

#include "jovixserv/common/TracePoint.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/kernel/Text.h"

std::string FailureReason(HRESULT hr) {
    constexpr size_t kMaxReason = 1024;
    std::wstring reason;
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        BSTR description = nullptr;
        if (SUCCEEDED(info->GetDescription(&description)) && description != nullptr)
            reason.assign(description, SysStringLen(description));
        // SysFreeString accepts null, so this line also covers a GetDescription that gave no text.
        SysFreeString(description);
    }
    if (reason.empty()) {
        wchar_t buffer[kMaxReason + 1] = {};
        FormatSystemMessage(buffer, kMaxReason + 1, hr);
        reason = buffer;
    }
    // The cut counts wide characters, so the UTF-8 result can be longer than 1024 bytes.
    if (reason.size() > kMaxReason) reason.resize(kMaxReason);
    return platform::WideToUtf8(reason);
}
