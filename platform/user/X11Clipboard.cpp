/*
 * Offers this process's text as the X11 CLIPBOARD selection and fetches another client's, over two
 * separate connections. On the shared display, Publish takes or gives up ownership, and
 * HandleEvent, fed by the event pump, answers requests out of m_offered through Serve. ReadForeign
 * opens a second connection on first use, asks the owner to convert the selection into a property
 * of its own window, and collects it with ReadProperty. The waits on that connection go through
 * WaitForEvent, which drops events it was not asked for, so the two connections must not be mixed.
 * The offering side relies on the display's lock, the reading side on m_readLock.
 */
#include "platform/user/X11Clipboard.h"
#include "platform/user/X11ConnectionWatch.h"

#include <poll.h>

#include <algorithm>
#include <memory>

#include <X11/Xatom.h>

namespace platform {
namespace {

// Latin-1 codes equal the first 256 Unicode code points, so a byte from 0x80 up becomes two: 0xE9
// gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
std::string Latin1ToUtf8(const std::string& latin1) {
    std::string utf8;
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            utf8.push_back(static_cast<char>(c));
        } else {
            utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
            utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return utf8;
}

// Characters beyond Latin-1 become '?'; bad sequences too.
std::string Utf8ToLatin1(const std::string& utf8) {
    std::string latin1;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            latin1.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        // The lead byte alone tells how far to step, so a longer character yields a single '?': E2
        // 82 AC is skipped as three bytes. C3 A9 is joined as (3 << 6) | 0x29 = 0xE9 and kept. A
        // two-byte lead at the very end of the text also becomes '?', and the step past the end
        // stops the loop.
        std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (length == 2 && i + 1 < utf8.size()) {
            const unsigned code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            latin1.push_back(code <= 0xFF ? static_cast<char>(code) : '?');
        } else {
            latin1.push_back('?');
        }
        i += length;
    }
    return latin1;
}

struct XFreeDeleter {
    void operator()(unsigned char* data) const {
        if (data != nullptr) XFree(data);
    }
};

// Predicate for XIfEvent, which runs it with the display locked: it must not call Xlib itself.
// `arg` points to the window id.
Bool IsStampOf(::Display*, XEvent* event, XPointer arg) {
    const auto* window = reinterpret_cast<const ::Window*>(arg);
    return event->type == PropertyNotify && event->xproperty.window == *window ? True : False;
}

}  // namespace

X11Clipboard::X11Clipboard(::Display* display) : m_display(display) {
    const char* name = DisplayString(m_display);
    m_displayName = name != nullptr ? name : "";
    XSetWindowAttributes attributes{};
    // Publish waits for a PropertyNotify on this window; without this mask the server would send
    // none and the wait would not end.
    attributes.event_mask = PropertyChangeMask;
    m_window = XCreateWindow(m_display, DefaultRootWindow(m_display), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                             CopyFromParent, CWEventMask, &attributes);
    m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
    m_targets = XInternAtom(m_display, "TARGETS", False);
    m_timestamp = XInternAtom(m_display, "TIMESTAMP", False);
    m_utf8 = XInternAtom(m_display, "UTF8_STRING", False);
    m_text = XInternAtom(m_display, "TEXT", False);
    m_plainUtf8 = XInternAtom(m_display, "text/plain;charset=utf-8", False);
    m_stamp = XInternAtom(m_display, "_DEZODU_STAMP", False);
}

// The display is borrowed and must still be open here. Closing the reader's connection also frees
// its window on the server.
X11Clipboard::~X11Clipboard() {
    XDestroyWindow(m_display, m_window);
    if (m_reader != nullptr) XCloseDisplay(m_reader);
}

void X11Clipboard::Publish(const std::optional<std::string>& utf8) {
    // Text above the limit takes the other branch, like null: an earlier offer is withdrawn, so
    // that other clients do not paste outdated text.
    if (utf8 && utf8->size() <= kMaxText) {
        // The ownership needs a time of the server: a zero-length append brings one.
        XChangeProperty(m_display, m_window, m_stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XEvent event;
        // Blocks until the server answers. XIfEvent takes out just the matching event and leaves
        // the others queued in order for the pump.
        XIfEvent(m_display, &event, &IsStampOf, reinterpret_cast<XPointer>(&m_window));
        m_ownedSince = event.xproperty.time;
        m_offered = *utf8;
        XSetSelectionOwner(m_display, m_clipboard, m_window, m_ownedSince);
        // The server ignores a request whose time is older than the selection's last change,
        // without an error, so asking back is how a refusal shows.
        if (XGetSelectionOwner(m_display, m_clipboard) != m_window) m_offered.reset();
    } else if (m_offered) {
        m_offered.reset();
        // Another client may have taken the selection already, with its SelectionClear still
        // queued here; its ownership is left alone.
        if (XGetSelectionOwner(m_display, m_clipboard) == m_window)
            XSetSelectionOwner(m_display, m_clipboard, None, m_ownedSince);
    }
    XFlush(m_display);
}

bool X11Clipboard::HandleEvent(const XEvent& event, bool* lost) {
    switch (event.type) {
        case SelectionRequest:
            if (event.xselectionrequest.owner != m_window) return false;
            Serve(event.xselectionrequest);
            return true;
        case SelectionClear:
            if (event.xselectionclear.window != m_window) return false;
            // A clear that an ownership taken since has made stale changes nothing.
            if (event.xselectionclear.selection == m_clipboard && m_offered &&
                XGetSelectionOwner(m_display, m_clipboard) != m_window) {
                m_offered.reset();
                *lost = true;
            }
            return true;
        // Property changes on the selection window matter to Publish alone, so they count as
        // handled and go no further.
        case PropertyNotify: return event.xproperty.window == m_window;
        default: return false;
    }
}

// Answers a request on every path: a refusal is a SelectionNotify whose property is None, so the
// requestor need not wait for its own time-out.
bool X11Clipboard::Serve(const XSelectionRequestEvent& request) {
    XEvent reply{};
    XSelectionEvent& notify = reply.xselection;
    notify.type = SelectionNotify;
    notify.display = m_display;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.time = request.time;
    notify.property = None;
    // Clients of the old convention name no property: the target is the property then.
    const Atom property = request.property != None ? request.property : request.target;
    // A request timed before this ownership began was meant for an earlier owner and is refused.
    // CurrentTime carries no time to compare and is accepted.
    const bool current = request.time == CurrentTime || request.time >= m_ownedSince;
    bool served = false;
    if (request.selection == m_clipboard && m_offered && current) {
        // Xlib returns 0 here when the server has no extended requests; the ordinary maximum holds
        // then.
        long maxRequest = XExtendedMaxRequestSize(m_display);
        if (maxRequest == 0) maxRequest = XMaxRequestSize(m_display);
        // The maximum counts units of four bytes, and 1024 bytes are kept back for the request's
        // own header: 65535 units give 262140 - 1024 = 261116 bytes of text.
        const auto limit = static_cast<std::size_t>(std::max(0L, maxRequest * 4 - 1024));
        const Atom target = request.target;
        if (target == m_targets) {
            // Xlib takes format 32 data as an array of long, whatever the width of long, and Atom
            // is an unsigned long. The timestamp below is a long for the same reason.
            const Atom targets[] = {m_targets, m_timestamp, m_utf8, m_text, m_plainUtf8, XA_STRING};
            XChangeProperty(m_display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(targets), static_cast<int>(std::size(targets)));
            served = true;
        } else if (target == m_timestamp) {
            const long stamp = static_cast<long>(m_ownedSince);
            XChangeProperty(m_display, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&stamp), 1);
            served = true;
        } else if (target == m_utf8 || target == m_text || target == m_plainUtf8 || target == XA_STRING) {
            // The size is checked after conversion, as Latin-1 can be shorter than the UTF-8. The
            // other three targets get the same bytes, typed UTF8_STRING.
            const std::string bytes = target == XA_STRING ? Utf8ToLatin1(*m_offered) : *m_offered;
            // Larger text would need the incremental transfer, which is not offered.
            if (bytes.size() <= limit) {
                XChangeProperty(m_display, request.requestor, property, target == XA_STRING ? XA_STRING : m_utf8, 8,
                                PropModeReplace, reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
                served = true;
            }
        }
    }
    if (served) notify.property = property;
    // Sent after the property is written: the requestor reads the property as soon as this event
    // arrives.
    XSendEvent(m_display, request.requestor, False, NoEventMask, &reply);
    XFlush(m_display);
    return served;
}

// Called with m_readLock held. A failed open leaves m_reader null, so the next read tries again.
bool X11Clipboard::OpenReader() {
    if (m_reader != nullptr) return true;
    m_reader = XOpenDisplay(m_displayName.c_str());
    if (m_reader == nullptr) return false;
    WatchXConnection(m_reader);
    XSetWindowAttributes attributes{};
    // Both the time stamps and the parts of an incremental transfer are noticed through
    // PropertyNotify on this window.
    attributes.event_mask = PropertyChangeMask;
    m_readerWindow = XCreateWindow(m_reader, DefaultRootWindow(m_reader), -10, -10, 1, 1, 0, CopyFromParent,
                                   InputOnly, CopyFromParent, CWEventMask, &attributes);
    m_readerClipboard = XInternAtom(m_reader, "CLIPBOARD", False);
    m_readerUtf8 = XInternAtom(m_reader, "UTF8_STRING", False);
    m_readerIncr = XInternAtom(m_reader, "INCR", False);
    m_readerProperty = XInternAtom(m_reader, "_DEZODU_CLIPBOARD", False);
    m_readerStamp = XInternAtom(m_reader, "_DEZODU_CLIPBOARD_TIME", False);
    return true;
}

// The queue is emptied before the deadline is looked at, so an answer that has already arrived is
// found even when time is up. XPending also flushes requests not sent yet.
bool X11Clipboard::WaitForEvent(::Display* display, const std::function<bool(const XEvent&)>& wanted, XEvent& event,
                                std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        while (XPending(display) > 0) {
            XNextEvent(display, &event);
            if (wanted(event)) return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{ConnectionNumber(display), POLLIN, 0};
        // Each sleep lasts at most a second, and the result is not needed: after a time-out or an
        // interrupting signal the loop looks at the queue and the deadline again.
        poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    }
}

// The time-out applies to each wait, not to the whole call: the stamp, the answer and the property
// get one each, for each target tried.
std::optional<std::string> X11Clipboard::ReadForeign(std::chrono::milliseconds timeout) {
    std::lock_guard guard(m_readLock);
    if (!OpenReader()) return std::nullopt;
    XSync(m_reader, True);  // answers to earlier requests that timed out are of no use now
    const ::Window owner = XGetSelectionOwner(m_reader, m_readerClipboard);
    // Window ids are valid across connections to one server, so the owner can be compared with
    // m_window. Asking ourselves would wait on the pump, which may be this very thread.
    if (owner == None || owner == m_window) return std::nullopt;
    // UTF-8 comes first because Latin-1 loses characters. The second form is tried when the owner
    // refuses the first; an owner that does not answer ends the read at once.
    for (const Atom target : {m_readerUtf8, static_cast<Atom>(XA_STRING)}) {
        XDeleteProperty(m_reader, m_readerWindow, m_readerProperty);
        // Each request carries a time of its own, which the answer repeats: a late answer to
        // an earlier request (of an owner that hung and runs again) is not taken for this one.
        XEvent stamp;
        XChangeProperty(m_reader, m_readerWindow, m_readerStamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XFlush(m_reader);
        const auto stamped = [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == m_readerWindow && e.xproperty.atom == m_readerStamp;
        };
        if (!WaitForEvent(m_reader, stamped, stamp, std::chrono::steady_clock::now() + timeout)) return std::nullopt;
        const Time time = stamp.xproperty.time;
        XConvertSelection(m_reader, m_readerClipboard, target, m_readerProperty, m_readerWindow, time);
        XFlush(m_reader);
        XEvent event;
        const auto answer = [&](const XEvent& e) {
            return e.type == SelectionNotify && e.xselection.requestor == m_readerWindow &&
                   e.xselection.selection == m_readerClipboard && e.xselection.target == target &&
                   e.xselection.time == time;
        };
        if (!WaitForEvent(m_reader, answer, event, std::chrono::steady_clock::now() + timeout)) return std::nullopt;
        if (event.xselection.property == None) continue;  // not in this form
        auto text = ReadProperty(std::chrono::steady_clock::now() + timeout);
        if (!text) return std::nullopt;
        return target == XA_STRING ? Latin1ToUtf8(*text) : *text;
    }
    return std::nullopt;
}

std::optional<std::string> X11Clipboard::ReadProperty(std::chrono::steady_clock::time_point deadline) {
    const auto take = [this](Atom* type, std::string* bytes) {
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* raw = nullptr;
        // The length counts units of four bytes: 16777217 of them, or 67108868 bytes. Anything
        // longer leaves `after` above zero. The delete flag removes the property once it is read
        // to its end, which is also the owner's signal to send the next part.
        if (XGetWindowProperty(m_reader, m_readerWindow, m_readerProperty, 0, static_cast<long>(kMaxText / 4 + 1),
                               True, AnyPropertyType, type, &format, &count, &after, &raw) != Success)
            return false;
        std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
        // Checked before the format, since an INCR value is not 8-bit text; its content is not
        // used.
        if (*type == m_readerIncr) return true;
        if (*type == None) {
            bytes->clear();
            return true;
        }
        if (format != 8 || after != 0) return false;  // not text, or too large
        bytes->assign(reinterpret_cast<const char*>(data.get()), count);
        return true;
    };
    Atom type = None;
    std::string text;
    if (!take(&type, &text)) return std::nullopt;
    if (type != m_readerIncr) return text;
    // Incremental transfer: deleting the property asked for the first part; each part
    // comes as a new value, and an empty one ends it.
    const auto step = deadline - std::chrono::steady_clock::now();
    // Every part gets a fresh wait of `step`, the time left when the transfer began, so a long
    // transfer goes on as long as parts keep coming.
    for (;;) {
        XEvent event;
        const auto newValue = [this](const XEvent& e) {
            // Our own deletions raise PropertyNotify too, with the state PropertyDelete, and must
            // not pass for a new part. The notice of the INCR value itself came before the answer
            // and was dropped while waiting for that.
            return e.type == PropertyNotify && e.xproperty.window == m_readerWindow &&
                   e.xproperty.atom == m_readerProperty && e.xproperty.state == PropertyNewValue;
        };
        if (!WaitForEvent(m_reader, newValue, event, std::chrono::steady_clock::now() + step)) return std::nullopt;
        std::string part;
        if (!take(&type, &part)) return std::nullopt;
        if (part.empty()) return text;
        // Checked before appending, so the collected text does not grow past kMaxText however many
        // parts the owner sends.
        if (text.size() + part.size() > kMaxText) return std::nullopt;
        text += part;
    }
}

}  // namespace platform
