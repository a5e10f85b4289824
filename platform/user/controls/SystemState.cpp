// System colours and the key state.
#include <array>
#include <atomic>

#include "platform/gdi/Gdi.h"
#include "platform/user/Controls.h"

namespace {

// Supplies the system colours and the up or down state of keys. SysColor's fixed table feeds both
// GetSysColor and the brushes of GetSysColorBrush. NoteKeyState sets and clears 256 atomic flags
// from keyboard messages and GetKeyState reads them, so a key counts as down only if its message
// was passed to NoteKeyState. Flags and brushes are made on first use and never freed, so they
// stay usable while static objects are destroyed.
std::array<std::atomic<bool>, 256>& KeysDown() {
    static auto* keys = new std::array<std::atomic<bool>, 256>{};
    return *keys;
}

COLORREF SysColor(int index) {
    switch (index) {
        case COLOR_WINDOW: return RGB(255, 255, 255);
        case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
        case COLOR_HIGHLIGHT: return RGB(51, 153, 255);
        case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
        case COLOR_BTNFACE: return RGB(240, 240, 240);
        case COLOR_BTNSHADOW: return RGB(160, 160, 160);
        case COLOR_GRAYTEXT: return RGB(109, 109, 109);
        case COLOR_BTNTEXT: return RGB(0, 0, 0);
        case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
        case COLOR_3DDKSHADOW: return RGB(105, 105, 105);
        case COLOR_INFOTEXT: return RGB(0, 0, 0);
        case COLOR_INFOBK: return RGB(255, 255, 225);
        case COLOR_HOTLIGHT: return RGB(0, 102, 204);
        case COLOR_SCROLLBAR: return RGB(200, 200, 200);
        // The caption bar of the windows that draw one (message boxes): the frame colours of
        // the program's dialogs.
        case COLOR_ACTIVECAPTION: return RGB(0x1E, 0x3D, 0x5F);
        case COLOR_CAPTIONTEXT: return RGB(255, 255, 255);
        default: return RGB(0, 0, 0);
    }
}

}  // namespace

DWORD GetSysColor(int index) { return SysColor(index); }

HBRUSH GetSysColorBrush(int index) {
    constexpr int kCount = 32;
    // All 32 brushes are made together once and shared by every caller, so a caller must not
    // delete one. An index of -1 or 32 gives null.
    static const auto* brushes = [] {
        auto* made = new std::array<HBRUSH, kCount>{};
        for (int i = 0; i < kCount; ++i) (*made)[static_cast<size_t>(i)] = CreateSolidBrush(SysColor(i));
        return made;
    }();
    return index >= 0 && index < kCount ? (*brushes)[static_cast<size_t>(index)] : nullptr;
}

SHORT GetKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 255) return 0;
    // 0x8000 is the sign bit of a SHORT, so callers can test for a result below zero.
    return KeysDown()[static_cast<size_t>(virtualKey)].load() ? static_cast<SHORT>(0x8000) : 0;
}

namespace platform {

void NoteKeyState(UINT message, WPARAM key) {
    if (key > 255) return;
    if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) KeysDown()[key] = true;
    if (message == WM_KEYUP || message == WM_SYSKEYUP) KeysDown()[key] = false;
}

}  // namespace platform
