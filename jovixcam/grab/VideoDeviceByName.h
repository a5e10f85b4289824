// Opening a video input device by its friendly name, as any program that reads a camera
// (the virtual camera "Dezodu" included) finds it: through the system device enumerator.
#pragma once

#include <string>

#include "platform/dshow/DShow.h"

// The device's filter, or VFW_E_NOT_FOUND when no video input device has that name.
HRESULT OpenVideoDeviceByName(const std::wstring& name, IBaseFilter** filter);
