// Rodaraduvid's calls: watch a window's picture for the peer's code strip and report
// through an IDecodeResult. One window is watched at a time.
#pragma once

#include <functional>
#include <memory>

#include "outside/rodaraduvid/IDecodeResult.h"
#include "outside/rodaraduvid/IPictureSource.h"
#include "outside/rodaraduvid/RodaraduvidApi.h"
#include "platform/user/WinDef.h"

// Results of RodaraduvidStart.
constexpr int RODARADUVID_OK = 0;
constexpr int RODARADUVID_E_NO_PICTURE = -1;      // the window's picture cannot be grabbed
constexpr int RODARADUVID_E_INVALID_ARG = -2;     // no window or no callback
constexpr int RODARADUVID_E_THREAD = -3;          // the watching thread did not start
constexpr int RODARADUVID_ALREADY_WATCHING = -4;  // that window is already watched for that callback
constexpr int RODARADUVID_E_NO_MEMORY = -5;

// Gives the pictures of a window in place of the display's grab of it (CWindowPicture),
// for tests; a factory that answers null for a window leaves that window to the grab.
// NULL removes it.
using RodaraduvidSourceFactory = std::function<std::unique_ptr<IPictureSource>(HWND)>;
RODARADUVID_API void RodaraduvidSetSourceFactory(RodaraduvidSourceFactory factory);

extern "C" {

// Starts watching `window` (another one being watched is left first): a window of this
// process, or a window of another X client named by platform::ForeignXWindowHandle
// (X11 display only). The callback's calls come from Rodaraduvid's thread, searching
// first; standby comes last, on Stop or when the window goes away. Each change of the
// pointer over the peer's picture in the window (a move, the left button) is reported
// through OnRemoteMouse; nothing while the pointer is elsewhere.
RODARADUVID_API int RodaraduvidStart(HWND window, IDecodeResult* callback);
// Stops watching; the callback hears standby last. Harmless when nothing is watched.
RODARADUVID_API void RodaraduvidStop();
// Notes the block that the side of `callback` stamps into its own frames, so that its
// strip in the chat program's self-view is not taken for the peer's.
RODARADUVID_API void RodaraduvidNoteSentBlock(const IDecodeResult* callback, const unsigned char* block);
// Forgets the blocks noted for `callback` (it goes away).
RODARADUVID_API void RodaraduvidForgetSentBlocks(const IDecodeResult* callback);

}  // extern "C"
