// For programs with windows, started by hand: whether they have a display to show them on.
// A program finds none when the X11 display was wanted (DISPLAY set, or asked by the
// variable or the setting) and no connection opens, or when nothing asked for a display at
// all; the headless display counts only when asked for (DEZODU_DISPLAY=headless, which
// scripts/run and the tests set, or the setting "Backend" = "headless").
#pragma once

namespace platform {

// What such a program prints on standard error before it ends with 2.
inline constexpr const char* kNoDisplayMessage =
    "no display: set DISPLAY, or DEZODU_DISPLAY=headless for a display without a screen";

// True when the program's windows have a display: an X server, or the headless display
// asked for. Picks the display (first use of it).
bool HaveDisplay();

}  // namespace platform
