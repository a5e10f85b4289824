// The whole media graph area: include this where a module uses the graph.
#pragma once

#include "platform/dshow/CaptureInterfaces.h"
#include "platform/dshow/ControlInterfaces.h"
#include "platform/dshow/DShowCreate.h"
#include "platform/dshow/DShowErrors.h"
#include "platform/dshow/DShowGuids.h"
#include "platform/dshow/DShowTypes.h"
#include "platform/dshow/DeviceInterfaces.h"
#include "platform/dshow/FilterMapper.h"
#include "platform/dshow/GrabberInterfaces.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/dshow/MediaType.h"
