/*
 * Turns X key events into key and character messages, with text from an XIM input method or,
 * without one, from Xlib's direct lookup. The caller passes an event to Filter first and to
 * Translate only if it was not taken, since the input method may consume presses to compose text.
 * Attach, Detach and the focus methods keep one context per window, and LookupText picks its path
 * by whether the event's window has one. Translate remembers held keys between calls, so presses
 * and releases must arrive in order.
 */
#include "platform/user/X11Keyboard.h"

#include "platform/kernel/Text.h"
#include "platform/user/Messages.h"
#include "platform/user/VirtualKeys.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace platform {
namespace {

struct KeySymKey {
    KeySym sym;
    WPARAM key;
};

// Keysyms outside the contiguous ranges that VirtualKeyOfKeySym computes. Several may share a key,
// as left and right Shift do; the search takes the first match.
constexpr KeySymKey kKeys[] = {
    {XK_BackSpace, VK_BACK},      {XK_Tab, VK_TAB},           {XK_ISO_Left_Tab, VK_TAB},
    {XK_Clear, VK_CLEAR},         {XK_Return, VK_RETURN},     {XK_KP_Enter, VK_RETURN},
    {XK_Shift_L, VK_SHIFT},       {XK_Shift_R, VK_SHIFT},     {XK_Control_L, VK_CONTROL},
    {XK_Control_R, VK_CONTROL},   {XK_Alt_L, VK_MENU},        {XK_Alt_R, VK_MENU},
    {XK_ISO_Level3_Shift, VK_MENU}, {XK_Pause, VK_PAUSE},     {XK_Caps_Lock, VK_CAPITAL},
    {XK_Escape, VK_ESCAPE},       {XK_space, VK_SPACE},       {XK_Prior, VK_PRIOR},
    {XK_Next, VK_NEXT},           {XK_End, VK_END},           {XK_Home, VK_HOME},
    {XK_Left, VK_LEFT},           {XK_Up, VK_UP},             {XK_Right, VK_RIGHT},
    {XK_Down, VK_DOWN},           {XK_Select, VK_SELECT},     {XK_Print, VK_SNAPSHOT},
    {XK_Insert, VK_INSERT},       {XK_Delete, VK_DELETE},     {XK_Help, VK_HELP},
    {XK_Super_L, VK_LWIN},        {XK_Super_R, VK_RWIN},      {XK_Menu, VK_APPS},
    {XK_KP_Home, VK_HOME},        {XK_KP_End, VK_END},        {XK_KP_Prior, VK_PRIOR},
    {XK_KP_Next, VK_NEXT},        {XK_KP_Left, VK_LEFT},      {XK_KP_Up, VK_UP},
    {XK_KP_Right, VK_RIGHT},      {XK_KP_Down, VK_DOWN},      {XK_KP_Insert, VK_INSERT},
    {XK_KP_Delete, VK_DELETE},    {XK_KP_Begin, VK_CLEAR},    {XK_KP_Multiply, VK_MULTIPLY},
    {XK_KP_Add, VK_ADD},          {XK_KP_Separator, VK_SEPARATOR}, {XK_KP_Subtract, VK_SUBTRACT},
    {XK_KP_Decimal, VK_DECIMAL},  {XK_KP_Divide, VK_DIVIDE},  {XK_Num_Lock, VK_NUMLOCK},
    {XK_Scroll_Lock, VK_SCROLL},  {XK_semicolon, VK_OEM_1},   {XK_equal, VK_OEM_PLUS},
    {XK_comma, VK_OEM_COMMA},     {XK_minus, VK_OEM_MINUS},   {XK_period, VK_OEM_PERIOD},
    {XK_slash, VK_OEM_2},         {XK_grave, VK_OEM_3},       {XK_bracketleft, VK_OEM_4},
    {XK_backslash, VK_OEM_5},     {XK_bracketright, VK_OEM_6}, {XK_apostrophe, VK_OEM_7},
    {XK_less, VK_OEM_102},
};

// The key-message data: repeat count 1, scan code, context (Alt), previous state and
// transition.
LPARAM KeyData(unsigned keycode, bool alt, bool wasDown, bool up) {
    // X key codes start at 8, so 8 is taken off to get the scan code, which the mask keeps within
    // bits 16 to 23. Key code 38 gives scan code 30 (0x1E) and data 0x001E0001; its release, with
    // bits 30 and 31 added, gives 0xC01E0001.
    LPARAM data = 1 | (static_cast<LPARAM>((keycode - 8) & 0xFF) << 16);
    if (alt) data |= LPARAM{1} << 29;
    if (wasDown) data |= LPARAM{1} << 30;
    if (up) data |= LPARAM{1} << 31;
    return data;
}

}  // namespace

WPARAM VirtualKeyOfKeySym(unsigned long keysym) {
    // Letter keys are named by their capital: XK_q (0x71) becomes 0x51. Capitals and digits pass
    // unchanged below, because their keysyms equal their ASCII codes.
    if (keysym >= XK_a && keysym <= XK_z) return keysym - XK_a + 'A';
    if (keysym >= XK_A && keysym <= XK_Z) return keysym;
    if (keysym >= XK_0 && keysym <= XK_9) return keysym;
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return keysym - XK_KP_0 + VK_NUMPAD0;
    if (keysym >= XK_F1 && keysym <= XK_F24) return keysym - XK_F1 + VK_F1;
    for (const KeySymKey& entry : kKeys)
        if (entry.sym == keysym) return entry.key;
    return 0;
}

std::u16string Utf16Units(std::string_view utf8) {
    std::u16string units;
    for (wchar_t c : Utf8ToWide(utf8)) {
        const auto code = static_cast<char32_t>(c);
        if (code >= 0x10000 && code <= 0x10FFFF) {
            // A surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper bits (0x3D) give
            // 0xD83D and whose lower ten (0x200) give 0xDE00.
            units.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else if (code < 0x10000) {
            units.push_back(static_cast<char16_t>(code));
        } else {
            units.push_back(u'\uFFFD');
        }
    }
    return units;
}

X11Keyboard::X11Keyboard(::Display* display, bool inputMethod) : m_display(display) {
    // Repeated keys come as presses without releases, as the previous-state bit expects.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(m_display, True, &supported);
    // The input method named by XMODIFIERS; without one, Xlib's own (compose sequences).
    if (inputMethod && XSupportsLocale()) {
        // The modifiers must be set before XOpenIM, which uses them to choose the input method.
        XSetLocaleModifiers("");
        m_im = XOpenIM(m_display, nullptr, nullptr, nullptr);
        if (m_im == nullptr) {
            XSetLocaleModifiers("@im=none");
            m_im = XOpenIM(m_display, nullptr, nullptr, nullptr);
        }
    }
    if (m_im != nullptr) {
        // The callback keeps this pointer, so the object must stay at its address while the input
        // method is open.
        XIMCallback gone{reinterpret_cast<XPointer>(this), reinterpret_cast<XIMProc>(&InputMethodGone)};
        XSetIMValues(m_im, XNDestroyCallback, &gone, nullptr);
    }
}

X11Keyboard::~X11Keyboard() {
    // Contexts belong to the input method and go before it is closed. The display must still be
    // open here.
    for (auto& [window, context] : m_contexts) XDestroyIC(context);
    if (m_im != nullptr) XCloseIM(m_im);
}

// The input method's server went away: its contexts went with it.
void X11Keyboard::InputMethodGone(XIM, XPointer self, XPointer) {
    auto* keyboard = reinterpret_cast<X11Keyboard*>(self);
    // Emptying the map and the pointer keeps Detach and the destructor from freeing dead handles;
    // later key presses take LookupText's direct path.
    keyboard->m_contexts.clear();
    keyboard->m_im = nullptr;
}

void X11Keyboard::Attach(::Window window, long mask) {
    if (m_im != nullptr && m_contexts.count(window) == 0) {
        XIC context = XCreateIC(m_im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, window,
                                XNFocusWindow, window, nullptr);
        if (context != nullptr) {
            unsigned long extra = 0;
            // XGetICValues returns null on success. On failure the mask stays as the caller gave
            // it.
            if (XGetICValues(context, XNFilterEvents, &extra, nullptr) == nullptr) mask |= static_cast<long>(extra);
            m_contexts[window] = context;
        }
    }
    // XSelectInput replaces this client's earlier mask for the window, so the input method's
    // events have to be merged in beforehand. This runs even when no context could be made.
    XSelectInput(m_display, window, mask);
}

void X11Keyboard::Detach(::Window window) {
    auto found = m_contexts.find(window);
    if (found == m_contexts.end()) return;
    XDestroyIC(found->second);
    m_contexts.erase(found);
}

void X11Keyboard::Focused(::Window window) {
    auto found = m_contexts.find(window);
    if (found != m_contexts.end()) XSetICFocus(found->second);
}

void X11Keyboard::Unfocused(::Window window) {
    auto found = m_contexts.find(window);
    if (found != m_contexts.end()) XUnsetICFocus(found->second);
    // Releases made while another window has the focus may not arrive here; a key left in the map
    // would make its next press look like a repeat.
    m_down.clear();
}

bool X11Keyboard::Filter(XEvent& event) { return m_im != nullptr && XFilterEvent(&event, None) == True; }

std::string X11Keyboard::LookupText(XKeyEvent& event, KeySym* sym) {
    auto found = m_contexts.find(event.window);
    if (found == m_contexts.end()) {
        // No input method: Latin-1 text from the keysym, or the Unicode keysyms.
        char latin1[32] = {};
        const int length = XLookupString(&event, latin1, sizeof latin1, sym, nullptr);
        // Unicode keysyms are 0x01000000 plus the code point: 0x010020AC is U+20AC.
        if (*sym >= 0x01000100 && *sym <= 0x0110FFFF)
            return WideToUtf8(std::wstring(1, static_cast<wchar_t>(*sym - 0x01000000)));
        std::wstring wide;
        // Going through unsigned char keeps bytes from 0x80 up positive: 0xE9 becomes U+00E9.
        for (int i = 0; i < length; ++i) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(latin1[i])));
        return WideToUtf8(wide);
    }
    std::string text(64, '\0');
    Status status = 0;
    int length = Xutf8LookupString(found->second, &event, text.data(), static_cast<int>(text.size()), sym, &status);
    // On overflow nothing usable was written and the length is the size needed, so the same event
    // is looked up again in a larger buffer.
    if (status == XBufferOverflow) {
        text.assign(static_cast<std::size_t>(length) + 1, '\0');
        length = Xutf8LookupString(found->second, &event, text.data(), static_cast<int>(text.size()), sym, &status);
    }
    // The status tells which results are valid. Text committed by the input method can come
    // without a keysym, and a function key without text; the invalid half is cleared.
    if (status != XLookupKeySym && status != XLookupBoth) *sym = NoSymbol;
    if (status != XLookupChars && status != XLookupBoth) length = 0;
    text.resize(static_cast<std::size_t>(std::max(length, 0)));
    return text;
}

std::vector<KeyInput> X11Keyboard::Translate(XKeyEvent& event) {
    std::vector<KeyInput> input;
    const bool up = event.type == KeyRelease;
    // Ctrl with Alt counts as typing, so it gives WM_CHAR rather than WM_SYSCHAR.
    const bool alt = (event.state & Mod1Mask) != 0 && (event.state & ControlMask) == 0;
    // The virtual key comes from the key's unshifted symbol, as the key caps say.
    const KeySym base = XLookupKeysym(&event, 0);
    WPARAM key = VirtualKeyOfKeySym(base);
    const bool altKey = base == XK_Alt_L || base == XK_Alt_R;  // AltGr types, as Ctrl+Alt does
    std::u16string units;
    // Only presses are looked up, as Xutf8LookupString is not defined for releases.
    if (!up) {
        KeySym sym = NoSymbol;
        units = Utf16Units(LookupText(event, &sym));
        if (key == 0 && sym != NoSymbol) key = VirtualKeyOfKeySym(sym);
    }
    // Text without a virtual key still gets a key-down message ahead of its characters.
    if (key == 0 && !units.empty()) key = VK_PACKET;
    auto held = m_down.find(event.keycode);
    const bool wasDown = held != m_down.end();
    if (up) {
        // The release names the key its press named (a typed character's VK_PACKET too).
        if (key == 0 && wasDown) key = held->second;
        if (wasDown) m_down.erase(held);
    } else {
        m_down[event.keycode] = key;
    }
    // The event's state holds the modifiers from before it, so Alt's own press lacks Mod1Mask and
    // is recognised by its keysym.
    const bool system = alt || altKey;
    if (key != 0) {
        const UINT message = up ? (system ? WM_SYSKEYUP : WM_KEYUP) : (system ? WM_SYSKEYDOWN : WM_KEYDOWN);
        // A release reports the key as previously down even if Unfocused has cleared the map.
        input.push_back(KeyInput{message, key, KeyData(event.keycode, alt, up || wasDown, up)});
    }
    // A surrogate pair becomes two messages with the same data. Releases have no units and add
    // nothing here.
    for (char16_t unit : units) {
        if (unit == 0x7F) continue;  // Delete types nothing
        input.push_back(KeyInput{alt ? WM_SYSCHAR : WM_CHAR, unit, KeyData(event.keycode, alt, wasDown, false)});
    }
    return input;
}

}  // namespace platform
