// NOT_IMPLEMENTED(): the result of a path that the platform layer does not implement.
// The first time a given place in the code gets there it writes one line to stderr,
//   fixme:CFilterGraph::RenderFile (platform/dshow/FilterGraph.cpp:261) not implemented
// and from then on it stays quiet; it always gives E_NOTIMPL. A caller that depends on
// such a path shows up once in the log instead of failing without a word.
//
//   HRESULT CFilterGraph::RenderFile(LPCWSTR, LPCWSTR) { return NOT_IMPLEMENTED(); }
#pragma once

#include <atomic>

#include "platform/kernel/HResult.h"

namespace platform {

// Writes the line for one place. `logged` is that place's own flag.
HRESULT ReportNotImplemented(std::atomic_flag& logged, const char* function, const char* file, int line);

}  // namespace platform

// Each use is a lambda of its own type, so each place has its own flag.
#define NOT_IMPLEMENTED()                                                              \
    ([](const char* function) {                                                        \
        static std::atomic_flag logged = ATOMIC_FLAG_INIT;                             \
        return ::platform::ReportNotImplemented(logged, function, __FILE__, __LINE__); \
    }(__PRETTY_FUNCTION__))
