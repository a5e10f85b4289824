// Keyboard input of the X11 display: an input method (XIM) with one input context per X
// window, and key events turned into WM_KEYDOWN / WM_KEYUP with virtual-key codes and
// WM_CHAR with UTF-16 units (a surrogate pair for a character outside the BMP). With Alt
// held (and not Ctrl) they are WM_SYSKEYDOWN / WM_SYSKEYUP / WM_SYSCHAR. Without an
// input method, keys are looked up directly and compose sequences are not available.
// Used under the display's connection lock. Internal.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/user/WinDef.h"

// Xlib last: its macros clash with names of the headers above.
#include <X11/Xlib.h>

namespace platform {

// The virtual key of a key's unshifted keysym, or 0 when it has none.
WPARAM VirtualKeyOfKeySym(unsigned long keysym);
// UTF-8 text as UTF-16 units; bad sequences become U+FFFD.
std::u16string Utf16Units(std::string_view utf8);

struct KeyInput {
    UINT message = 0;
    WPARAM key = 0;
    LPARAM data = 0;
};

class X11Keyboard {
public:
    // Without `inputMethod` (or when none opens), keys are looked up directly.
    explicit X11Keyboard(::Display* display, bool inputMethod = true);
    ~X11Keyboard();
    X11Keyboard(const X11Keyboard&) = delete;
    X11Keyboard& operator=(const X11Keyboard&) = delete;

    bool HasInputMethod() const { return m_im != nullptr; }
    // Selects `mask` and the events the input method needs on the window, and gives it
    // an input context.
    void Attach(::Window window, long mask);
    void Detach(::Window window);
    void Focused(::Window window);
    void Unfocused(::Window window);
    // True when the input method took the event (it is not to be handled further).
    bool Filter(XEvent& event);
    // The messages of a KeyPress or KeyRelease.
    std::vector<KeyInput> Translate(XKeyEvent& event);

private:
    static void InputMethodGone(XIM im, XPointer self, XPointer);
    std::string LookupText(XKeyEvent& event, KeySym* sym);

    ::Display* m_display;
    XIM m_im = nullptr;
    std::map<::Window, XIC> m_contexts;
    std::map<unsigned, WPARAM> m_down;  // key codes held down, with the virtual key of their press
};

}  // namespace platform
