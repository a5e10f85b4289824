// The CLIPBOARD selection of the X11 display. This process's text is offered as
// UTF8_STRING (also as TEXT, text/plain;charset=utf-8 and Latin-1 STRING) with TARGETS
// and TIMESTAMP; requests are served from the display's event pump. Another client's
// text is read over a connection of its own, with a time-out, so that reading never
// waits on the pump (which may be the reading thread). Internal.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

// Xlib last: its macros clash with names of other headers.
#include <X11/Xlib.h>

namespace platform {

class X11Clipboard {
public:
    // Text above this size is neither offered nor read (the incremental transfer of large
    // selections is read, up to it; it is not offered).
    static constexpr std::size_t kMaxText = 64u << 20;

    explicit X11Clipboard(::Display* display);
    ~X11Clipboard();
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    // Under the display's lock: take the selection with this text, or give it up (null).
    void Publish(const std::optional<std::string>& utf8);
    // Under the display's lock: serves a request or takes note of a lost selection; true
    // when the event was the clipboard's. `lost` is set when another client took it.
    bool HandleEvent(const XEvent& event, bool* lost);
    // Any thread, without the display's lock: another client's text, or null when there
    // is none, this process holds the selection or the owner did not answer in time.
    std::optional<std::string> ReadForeign(std::chrono::milliseconds timeout);

private:
    bool Serve(const XSelectionRequestEvent& request);
    bool OpenReader();
    bool WaitForEvent(::Display* display, const std::function<bool(const XEvent&)>& wanted, XEvent& event,
                      std::chrono::steady_clock::time_point deadline);
    std::optional<std::string> ReadProperty(std::chrono::steady_clock::time_point deadline);

    // Set by the constructor, constant after.
    ::Display* m_display;
    ::Window m_window = 0;  // owns the selection on m_display
    Atom m_clipboard = 0, m_targets = 0, m_timestamp = 0, m_utf8 = 0, m_text = 0, m_plainUtf8 = 0, m_stamp = 0;
    // Guarded by the display's lock.
    std::optional<std::string> m_offered;
    Time m_ownedSince = 0;

    // Every field from here on is guarded by m_readLock.
    std::mutex m_readLock;  // guards the reader connection
    std::string m_displayName;  // set by the constructor, constant after
    ::Display* m_reader = nullptr;
    ::Window m_readerWindow = 0;
    Atom m_readerClipboard = 0, m_readerUtf8 = 0, m_readerIncr = 0, m_readerProperty = 0, m_readerStamp = 0;
};

}  // namespace platform
