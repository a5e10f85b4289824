// PinsOf: the pins of a filter, in the order its pin enumerator gives them.
#pragma once

#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/dshow/GraphInterfaces.h"

namespace platform {

// Empty for a null filter or one whose pins cannot be enumerated.
std::vector<CComPtr<IPin>> PinsOf(IBaseFilter* filter);

}  // namespace platform
