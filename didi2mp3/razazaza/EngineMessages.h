// The private messages of the engine's hidden window (wParam and lParam are 0).
#pragma once

#include "platform/user/Messages.h"

// The folder indexer has finished.
constexpr UINT WM_ENGINE_INDEX_DONE = WM_USER + 100;
// The look-up worker has finished a track.
constexpr UINT WM_ENGINE_LOOKUP_RESULT = WM_USER + 512;
// The look-up worker's input queue has run empty.
constexpr UINT WM_ENGINE_LOOKUP_IDLE = WM_USER + 513;
