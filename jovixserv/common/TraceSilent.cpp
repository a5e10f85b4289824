// The silent variant of the trace point helpers, for modules that must never write a
// log: every check only hands its HRESULT back.
#include "jovixserv/common/TracePoint.h"

std::filesystem::path TraceLogPath() { return {}; }
void OpenLogFile() {}
void CloseLogFile() {}
void WriteLogLine(const char*, int, int, const wchar_t*) {}
void TracePoint::Log(HRESULT, const wchar_t*) const {}
HRESULT TracePoint::Check(HRESULT hr) const { return hr; }
HRESULT LogError(const TracePoint&, HRESULT hr, const wchar_t*, ...) { return hr; }
