// The program's own virtual camera is never a camera to choose: both camera lists (the
// properties dialog's and the main window's) leave it out the same way, by the class id in
// the device's display name, so that a stored camera index names the same device in both.
#pragma once

#include "platform/kernel/HResult.h"

class CDeviceList;

// Removes the virtual camera "Dezodu" from `devices`: S_OK when it went, S_FALSE when it
// was not listed.
HRESULT RemoveOwnCamera(CDeviceList& devices);
