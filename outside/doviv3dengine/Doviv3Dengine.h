// Doviv3Dengine: draws the active accessories onto the face in each output frame.
// These are the calls the main program makes and what it relies on; the engine's inner
// working, its folder format and the meaning of the flag bits and of the 69 engine
// bytes are the engine's own. Every call answers an int: negative is a failure, and
// Doviv3DengineGetLastError tells why an accessory call failed.
//
// Threads: Init and Close run on the thread that controls the capture graph, Render on
// the streaming thread, the accessory calls on the UI thread or on the peer link's
// decoder thread. The engine accepts accessory calls while frames are rendered.
#pragma once

#include <cstdint>

#include "jovixserv/engine/records/AccessoryParams.h"
#include "jovixserv/engine/records/FaceData.h"
#include "jovixserv/engine/records/ImageDescriptor.h"
#include "jovixserv/engine/records/LinkMouseState.h"

#if defined(DOVIV3DENGINE_BUILD)
#define DOVIV3DENGINE_API __attribute__((visibility("default")))
#else
#define DOVIV3DENGINE_API
#endif

// The number of engine bytes in the link block that Render reads and may rewrite.
constexpr int DOVIV3DENGINE_LINK_BYTES = 69;

extern "C" {

// Once per start of the transform filter. `image` has the frame size, stride and
// subtype and a NULL data address; `reserved` is 0; `face` has the flag word
// FaceData::kFlagsInit. Negative fails the start.
DOVIV3DENGINE_API int Doviv3DengineInit(const ImageDescriptor* image, int reserved, const FaceData* face);

// Every frame: reads `input`, writes the whole processed picture into `output`'s
// buffer, may read and rewrite the DOVIV3DENGINE_LINK_BYTES bytes at `linkData` (bytes
// 40-108 of the link block, stamped afterwards) and reads `mouse`. `*result` is set to 0
// by the caller and not read afterwards. Negative fails the frame (no strip is drawn).
DOVIV3DENGINE_API int Doviv3DengineRender(const ImageDescriptor* input, const ImageDescriptor* output, const FaceData* face,
                        std::uint8_t* linkData, LinkMouseState* mouse, int* result);

// Every stop of the transform filter, also when Init never ran; its result is only logged.
DOVIV3DENGINE_API int Doviv3DengineClose();

// Adds an accessory. `path` is the item's folder with a trailing '/' followed by the
// accessory's system name; `params` is built by the tool manager. Negative fails the
// start of a tool (a resume only logs it).
DOVIV3DENGINE_API int Doviv3DengineAddParametrizedAccessory(const char* path, const AccessoryParams* params);

// Starts the animation of an accessory by its system name. An accessory that is not on (an
// animation tool, which is never put on) is read from the item folders of the accessories
// added before, then from the user's Didi data folder, and shows only while it plays.
DOVIV3DENGINE_API int Doviv3DengineAnimateAccessory(const char* systemName);

// Takes an accessory off by its system name.
DOVIV3DENGINE_API int Doviv3DengineRemoveAccessory(const char* systemName);

// Why the calling thread's last accessory call (Add, Animate, Remove) failed, in words for
// a log or a user, never NULL; empty when that call succeeded. For a refused folder it
// names the file, line and key at fault and what is wrong:
//   accessory.txt line 3: unknown key "colr"
//   accessory.txt line 2: bad value "big" for width (a number from 0.01 to 10)
//   accessory.txt line 1: picture "hat.png" is missing from the folder
// The text stays valid until the thread's next accessory call.
DOVIV3DENGINE_API const char* Doviv3DengineGetLastError();

}  // extern "C"
