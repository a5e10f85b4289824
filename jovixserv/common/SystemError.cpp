/*
 * Turns the thread's last error into an HRESULT, and an HRESULT into text for the log.
 */
#include <cwchar>

#include "jovixserv/common/TracePoint.h"
#include "platform/kernel/LastError.h"
#include "platform/kernel/SystemMessage.h"

HRESULT HResultFromLastError() {
    const auto code = static_cast<LONG>(GetLastError());
    if (code == 0) return E_FAIL;
    // Code 5, for example, gives 0x80070005.
    if (code > 0) return static_cast<HRESULT>((static_cast<DWORD>(code) & 0xFFFF) | 0x80070000);
    return code;
}

void FormatSystemMessage(wchar_t* buffer, DWORD size, HRESULT code) {
    if (buffer == nullptr || size == 0) return;
    // If the lookup fails, the buffer then reads as empty and gets the fallback text.
    buffer[0] = L'\0';
    // Inserts such as %1 stay as written, since no arguments are passed for them.
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(code),
                   0x400, buffer, size, nullptr);
    size_t length = std::wcslen(buffer);
    if (length > 0 && buffer[length - 1] == L'\n') {
        buffer[--length] = L'\0';
        if (length > 0 && buffer[length - 1] == L'\r') buffer[--length] = L'\0';
    }
    if (length == 0) {
        static const wchar_t kNonSystem[] = L"Non-system error";
        // Cuts the fallback to leave room for the terminating zero.
        const size_t n = std::min<size_t>(std::wcslen(kNonSystem), size - 1);
        std::wmemcpy(buffer, kNonSystem, n);
        buffer[n] = L'\0';
    }
}
