// Creation of the media graph's classes in process, by class id: the filter graph, the
// capture graph builder, the system device enumerator, the sample grabber, the video and
// null renderers and the cameras. Shaped like CoCreateInstance, so that COM activation
// can hand these class ids to it.
#pragma once

#include "platform/dshow/GraphInterfaces.h"

// REGDB_E_CLASSNOTREG (0x80040154) for a class that is not one of the graph's;
// CLASS_E_NOAGGREGATION (0x80040110) when an outer object is given.
HRESULT DShowCreateInstance(REFCLSID clsid, IUnknown* outer, REFIID iid, void** object);
