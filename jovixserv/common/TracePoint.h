// Trace points: every HRESULT the system's own code receives from a system, COM or
// XML call passes through one. Failures are logged with the call site; the HRESULT
// always comes back unchanged, and the thread's last error is left as it was.
//
// The log is $XDG_STATE_HOME/dezodu/<program>.log, named after the running program
// (also when the logger lives in a plug-in): one line per failure,
//   [3] <system message text> (<source file> : <line>)
// appended with one write per line and never longer than 511 characters.
//
// Each module (program or plug-in) links its own copy of the logger with its own lock
// and file descriptor. A module built with the silent variant (dezodu_common_silent)
// formats and writes nothing.
#pragma once

#include <filesystem>

#include "platform/kernel/HResult.h"

class TracePoint {
public:
    TracePoint(const char* sourceFile, int line) : m_sourceFile(sourceFile), m_line(line) {}

    // Logs a failed `hr`; returns `hr` in every case.
    HRESULT Check(HRESULT hr) const;
    // Writes one log line for this call site with `text` (the HRESULT is not part of it).
    void Log(HRESULT hr, const wchar_t* text) const;

    const char* SourceFile() const { return m_sourceFile; }
    int Line() const { return m_line; }
    int Level() const { return m_level; }

private:
    const char* m_sourceFile;
    int m_line;
    int m_level = 3;
};

#define TRACE_POINT() TracePoint(__FILE__, __LINE__)

// Evaluates the HRESULT expression `expr` once; a failure is logged with this call site
// and returned from the calling function, which must return an HRESULT.
#define RETURN_IF_FAILED(expr)                                        \
    do {                                                              \
        const HRESULT returnIfFailed_ = TRACE_POINT().Check(expr);    \
        if (FAILED(returnIfFailed_)) return returnIfFailed_;          \
    } while (false)

// The HRESULT for the thread's last-error code: 0 gives E_FAIL, a positive code
// HRESULT_FROM_WIN32 of it, anything else (already an HRESULT) itself.
HRESULT HResultFromLastError();

// The system's message text for `code`, without its line end; "Non-system error" when
// there is none. `size` is the buffer's size in characters.
void FormatSystemMessage(wchar_t* buffer, DWORD size, HRESULT code);

// Logs a failed `hr` with a printf-style message (C library wide formats: %ls for
// wide text, %s for narrow text); returns `hr`. Successes format nothing.
HRESULT LogError(const TracePoint& tracePoint, HRESULT hr, const wchar_t* format, ...);

// As LogError, and also sets the calling thread's COM error information for a failed
// `hr`: a new error object with the interface GUID_NULL, no source and the formatted
// message as its description, so that a COM method's client can read why it failed.
// Only the logging variant (dezodu_common) has it.
HRESULT ReportError(const TracePoint& tracePoint, HRESULT hr, const wchar_t* format, ...);

// Formats and appends one line to the module's log.
void WriteLogLine(const char* sourceFile, int line, int level, const wchar_t* text);

// Opens the module's log on first use; closes it at module exit.
void OpenLogFile();
void CloseLogFile();

// Where this module's log lines go.
std::filesystem::path TraceLogPath();
