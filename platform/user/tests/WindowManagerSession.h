// An X session for the tests of our windows among other programs' windows: an Xvfb
// server with Debian's openbox managing it, a connection of the test's own to read what
// the window manager and other clients see, and other real X clients started beside it.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/user/DisplayDriver.h"
#include "platform/user/tests/TestWindow.h"
#include "platform/user/tests/Xvfb.h"

// Xlib last: its macros clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace testing_support {

// A program running on the session's display until the object goes (SIGKILL, reaped).
class BackgroundProgram {
public:
    explicit BackgroundProgram(std::vector<std::string> argv) {
        std::vector<char*> args;
        for (auto& arg : argv) args.push_back(arg.data());
        args.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0) m_pid = pid;
    }
    ~BackgroundProgram() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGCONT);  // a stopped program ends too
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

inline bool HaveProgram(const char* name) {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
        if (std::filesystem::exists(std::string(dir) + "/" + name)) return true;
    return false;
}

class WindowManagerSession {
public:
    // Starts the server (of `screen`, WIDTHxHEIGHTxDEPTH) and, with `windowManager`, openbox;
    // DISPLAY names the server from then on, for the programs the test runs.
    explicit WindowManagerSession(bool windowManager = true, const char* screen = "640x480x24") {
        m_server = std::make_unique<Xvfb>(screen);
        if (m_server->Name().empty()) return;
        setenv("DISPLAY", m_server->Name().c_str(), 1);
        client = XOpenDisplay(m_server->Name().c_str());
        if (client == nullptr) return;
        if (windowManager) {
            m_windowManager = std::make_unique<BackgroundProgram>(
                std::vector<std::string>{"openbox", "--sm-disable"});
            // openbox names itself on the root window and redirects the mapping of its
            // children once it manages the screen.
            if (!WaitFor([&] {
                    XWindowAttributes root{};
                    return XGetWindowAttributes(client, DefaultRootWindow(client), &root) != 0 &&
                           (root.all_event_masks & SubstructureRedirectMask) != 0 &&
                           !Windows(DefaultRootWindow(client), "_NET_SUPPORTING_WM_CHECK").empty();
                }))
                return;
            // A window mapped while openbox still starts can wait in its queue until the
            // next event wakes it: a probe window, poked along, shows it serves requests.
            const ::Window probe = XCreateSimpleWindow(client, DefaultRootWindow(client), 0, 0, 10, 10, 0, 0, 0);
            XMapWindow(client, probe);
            const Atom poke = XInternAtom(client, "_DEZODU_TEST_POKE", False);
            const bool served = WaitFor([&] {
                const unsigned long value = 1;
                XChangeProperty(client, DefaultRootWindow(client), poke, XA_CARDINAL, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&value), 1);
                XSync(client, False);
                const auto list = ClientList();
                return std::find(list.begin(), list.end(), probe) != list.end();
            });
            XDestroyWindow(client, probe);
            XSync(client, False);
            if (!served || !WaitFor([&] { return ClientList().empty(); })) return;
        }
        auto display = platform::MakeX11Display(m_server->Name().c_str());
        if (!display) return;
        platform::SelectDisplay(std::move(display));
        m_ready = true;
    }
    ~WindowManagerSession() {
        if (m_ready) platform::SelectDisplay(platform::MakeHeadlessDisplay(320, 240));  // before the server ends
        m_windowManager.reset();
        if (client != nullptr) XCloseDisplay(client);
    }
    WindowManagerSession(const WindowManagerSession&) = delete;
    WindowManagerSession& operator=(const WindowManagerSession&) = delete;

    bool Ready() const { return m_ready; }

    // Runs this thread's messages (the display under test is served by them) until
    // `done`, with a generous guard against hanging.
    static bool WaitFor(const std::function<bool()>& done) { return PumpUntil(done, 30000); }

    // A property of window ids (WINDOW or ATOM lists) on `window`, as the test's client reads it.
    std::vector<unsigned long> Windows(::Window window, const char* property) {
        std::vector<unsigned long> values;
        ReadProperty(window, property, [&](int format, unsigned long count, const unsigned char* data) {
            if (format == 32)
                for (unsigned long i = 0; i < count; ++i)
                    values.push_back(reinterpret_cast<const unsigned long*>(data)[i]);
        });
        return values;
    }

    // A text property (8-bit) of `window`; empty when it has none.
    std::string Text(::Window window, const char* property) {
        std::string text;
        ReadProperty(window, property, [&](int format, unsigned long count, const unsigned char* data) {
            if (format == 8) text.assign(reinterpret_cast<const char*>(data), count);
        });
        return text;
    }

    std::vector<unsigned long> ClientList() { return Windows(DefaultRootWindow(client), "_NET_CLIENT_LIST"); }
    // Bottom first.
    std::vector<unsigned long> Stacking() { return Windows(DefaultRootWindow(client), "_NET_CLIENT_LIST_STACKING"); }

    // The managed window of process `pid` whose title is `title`, once the window manager
    // lists it; 0 when it never does.
    ::Window ManagedWindow(pid_t pid, const std::string& title) {
        ::Window found = 0;
        WaitFor([&] {
            for (unsigned long window : ClientList()) {
                const auto pids = Windows(window, "_NET_WM_PID");
                if (!pids.empty() && pids[0] == static_cast<unsigned long>(pid) &&
                    Text(window, "_NET_WM_NAME") == title)
                    found = window;
            }
            return found != 0;
        });
        return found;
    }

    // A managed window of another program, whose WM_CLASS names `program`.
    ::Window ProgramWindow(const std::string& program) {
        ::Window found = 0;
        WaitFor([&] {
            for (unsigned long window : ClientList()) {
                const std::string classes = Text(window, "WM_CLASS");
                if (classes.compare(0, program.size() + 1, program + std::string(1, '\0')) == 0) found = window;
            }
            return found != 0;
        });
        return found;
    }

    ::Window ActiveWindow() {
        const auto active = Windows(DefaultRootWindow(client), "_NET_ACTIVE_WINDOW");
        return active.empty() ? 0 : active[0];
    }

    ::Display* client = nullptr;

private:
    // Reads `property` of `window` through the test's client and hands its format, item
    // count and data to `use`; nothing when the window has no such property.
    void ReadProperty(::Window window, const char* property,
                      const std::function<void(int format, unsigned long count, const unsigned char* data)>& use) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(client, window, XInternAtom(client, property, False), 0, 1024, False, AnyPropertyType,
                               &type, &format, &count, &after, &data) == Success &&
            data != nullptr) {
            use(format, count, data);
            XFree(data);
        }
    }

    std::unique_ptr<Xvfb> m_server;
    std::unique_ptr<BackgroundProgram> m_windowManager;
    bool m_ready = false;
};

}  // namespace testing_support
