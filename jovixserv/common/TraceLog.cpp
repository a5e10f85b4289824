// The logging variant of the trace point helpers.
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cwchar>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "jovixserv/common/TracePoint.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ErrorInfo.h"
#include "platform/kernel/LastError.h"
#include "platform/kernel/Module.h"
#include "platform/kernel/Places.h"
#include "platform/kernel/Text.h"

namespace {

constexpr size_t kMaxLineChars = 511;
constexpr size_t kMaxMessageChars = 1023;

// This module's log stream. It outlives static destruction on purpose: threads of the
// process may still log while the module exits; CloseLogFile closes the descriptor.
// It lives in the module's static storage, not on the heap, so a plug-in that is
// unloaded leaves no memory behind.
struct LogStream {
    std::mutex lock;
    // Guarded by `lock`.
    int fd = -1;
    bool opened = false;
    bool closeRegistered = false;
};

LogStream& Stream() {
    alignas(LogStream) static unsigned char storage[sizeof(LogStream)];
    static LogStream* stream = new (storage) LogStream;
    return *stream;
}

void OpenLocked(LogStream& stream) {
    if (stream.opened) return;
    stream.opened = true;
    if (!stream.closeRegistered) {
        stream.closeRegistered = true;
        std::atexit(CloseLogFile);
    }
    const auto path = TraceLogPath();
    if (path.empty() || !platform::CreateDirectories(path.parent_path(), 0700)) return;
    // O_APPEND: every write lands at the end, whoever else appends to the file.
    stream.fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

std::wstring FormatV(const wchar_t* format, va_list args) {
    std::vector<wchar_t> buffer(kMaxMessageChars + 1);
    for (;;) {
        va_list copy;
        va_copy(copy, args);
        const int n = std::vswprintf(buffer.data(), buffer.size(), format, copy);
        va_end(copy);
        if (n >= 0) return std::wstring(buffer.data(), std::min<size_t>(static_cast<size_t>(n), kMaxMessageChars));
        // -1: too long for the buffer, or text the C library cannot convert.
        if (buffer.size() >= 64 * 1024) return std::wstring(format).substr(0, kMaxMessageChars);
        buffer.resize(buffer.size() * 4);
    }
}

// Replaces the thread's error information with a description-only error object.
void SetThreadErrorDescription(const std::wstring& description) {
    CComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(&create))) return;
    create->SetGUID(GUID_NULL);
    create->SetDescription(const_cast<LPOLESTR>(description.c_str()));
    CComPtr<IErrorInfo> info;
    if (SUCCEEDED(create.QueryInterface(IID_IErrorInfo, &info))) SetErrorInfo(0, info);
}

}  // namespace

std::filesystem::path TraceLogPath() {
    const std::string exe = platform::ExecutablePath();
    std::filesystem::path name = std::filesystem::path(exe.empty() ? "dezodu" : exe).filename();
    name.replace_extension(".log");
    return platform::XdgStateHome() / "dezodu" / name;
}

void OpenLogFile() {
    auto& stream = Stream();
    std::lock_guard guard(stream.lock);
    OpenLocked(stream);
}

void CloseLogFile() {
    auto& stream = Stream();
    std::lock_guard guard(stream.lock);
    if (stream.fd >= 0) close(stream.fd);
    stream.fd = -1;
    stream.opened = false;
}

void WriteLogLine(const char* sourceFile, int line, int level, const wchar_t* text) {
    std::wstring out = L"[" + std::to_wstring(level) + L"] " + (text ? text : L"") + L" (" +
                       platform::Utf8ToWide(sourceFile ? sourceFile : "") + L" : " + std::to_wstring(line) + L")";
    // A cut line still ends with its line feed, so the next line starts on its own.
    if (out.size() > kMaxLineChars - 1) out.resize(kMaxLineChars - 1);
    out += L'\n';
    const std::string bytes = platform::WideToUtf8(out);

    auto& stream = Stream();
    std::lock_guard guard(stream.lock);
    OpenLocked(stream);
    if (stream.fd < 0) return;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(stream.fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;  // logging never fails its caller
        done += static_cast<size_t>(n);
    }
}

void TracePoint::Log(HRESULT, const wchar_t* text) const { WriteLogLine(m_sourceFile, m_line, m_level, text); }

HRESULT TracePoint::Check(HRESULT hr) const {
    if (SUCCEEDED(hr)) return hr;
    const DWORD saved = GetLastError();
    wchar_t message[1024];
    FormatSystemMessage(message, 1024, hr);
    Log(hr, message);
    SetLastError(saved);
    return hr;
}

namespace {
// Formats and logs a failure; with `setErrorInfo` also makes the message the thread's COM
// error description. The last error is kept.
HRESULT LogFormatted(const TracePoint& tracePoint, HRESULT hr, bool setErrorInfo, const wchar_t* format,
                     va_list args) {
    const DWORD saved = GetLastError();
    const std::wstring message = format ? FormatV(format, args) : std::wstring();
    if (setErrorInfo) SetThreadErrorDescription(message);
    tracePoint.Log(hr, message.c_str());
    SetLastError(saved);
    return hr;
}
}  // namespace

HRESULT LogError(const TracePoint& tracePoint, HRESULT hr, const wchar_t* format, ...) {
    if (SUCCEEDED(hr)) return hr;
    va_list args;
    va_start(args, format);
    LogFormatted(tracePoint, hr, false, format, args);
    va_end(args);
    return hr;
}

HRESULT ReportError(const TracePoint& tracePoint, HRESULT hr, const wchar_t* format, ...) {
    if (SUCCEEDED(hr)) return hr;
    va_list args;
    va_start(args, format);
    LogFormatted(tracePoint, hr, true, format, args);
    va_end(args);
    return hr;
}
