/*
 * Logs a not-implemented path once per call site: the caller's flag picks the first arrival, the
 * two helpers shorten the compiler's function and file strings, and E_NOTIMPL comes back whether
 * or not a line was written.
 */
#include "platform/kernel/NotImplemented.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace platform {
namespace {

// "HRESULT CFilterGraph::RenderFile(LPCWSTR, LPCWSTR)" -> "CFilterGraph::RenderFile".
std::string_view FunctionName(std::string_view pretty) {
    const size_t open = pretty.find('(');
    if (open != std::string_view::npos) pretty = pretty.substr(0, open);
    // The parameter list is cut first, so the last space left is the one before the name.
    const size_t space = pretty.rfind(' ');
    return space == std::string_view::npos ? pretty : pretty.substr(space + 1);
}

// The path from the top of the source tree.
const char* SourcePath(const char* file) {
    const char* top = std::strstr(file, "platform/");
    return top != nullptr ? top : file;
}

}  // namespace

HRESULT ReportNotImplemented(std::atomic_flag& logged, const char* function, const char* file, int line) {
    if (!logged.test_and_set()) {
        const std::string_view name = FunctionName(function);
        // The view ends inside a longer string, hence the explicit length.
        std::fprintf(stderr, "fixme:%.*s (%s:%d) not implemented\n", static_cast<int>(name.size()),
                     name.data(), SourcePath(file), line);
        std::fflush(stderr);
    }
    return E_NOTIMPL;
}

}  // namespace platform
