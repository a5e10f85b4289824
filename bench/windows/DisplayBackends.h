// The display backends that the window benchmarks compare: headless, and X11 on an Xvfb
// server that the benchmark starts itself (skipped with a message where Xvfb is missing).
#pragma once

#include <benchmark/benchmark.h>

#include <memory>

#include "platform/user/DisplayDriver.h"
#include "platform/user/tests/Xvfb.h"

namespace window_bench {

enum class Backend { Headless, X11 };

// The display of a backend, with the server behind an X11 one; kept until another backend
// is asked for.
class Backends {
public:
    ~Backends() { Close(); }
    bool Select(Backend backend) {
        if (m_ready && m_backend == backend) return true;
        Close();
        if (backend == Backend::X11) {
            if (!testing_support::HaveXvfb()) return false;
            m_server = std::make_unique<testing_support::Xvfb>("1024x768x24");
            auto display = m_server->Name().empty() ? nullptr : platform::MakeX11Display(m_server->Name().c_str());
            if (!display) return false;
            platform::SelectDisplay(std::move(display));
        } else {
            platform::SelectDisplay(platform::MakeHeadlessDisplay(1024, 768));
        }
        m_backend = backend;
        m_ready = true;
        return true;
    }

private:
    void Close() {
        platform::SelectDisplay(platform::MakeHeadlessDisplay(1024, 768));
        m_server.reset();
        m_ready = false;
    }
    std::unique_ptr<testing_support::Xvfb> m_server;
    Backend m_backend = Backend::Headless;
    bool m_ready = false;
};

// Selects the backend for a benchmark; false (the benchmark skipped with the reason) when
// its server cannot run here.
inline bool SelectBackend(benchmark::State& state, Backend backend) {
    static Backends backends;
    if (backends.Select(backend)) return true;
    state.SkipWithError("Xvfb is not installed (Debian package xvfb) or did not start");
    return false;
}

}  // namespace window_bench
