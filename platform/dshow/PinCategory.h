// The IKsPropertySet of a pin that tells only its category (AMPROPSETID_Pin,
// AMPROPERTY_PIN_CATEGORY, read-only): the pin's Get and QuerySupported pass through here.
#pragma once

#include "platform/dshow/CaptureInterfaces.h"

namespace platform {

// Get for a pin of `category`: the needed size in *returned (where given), then the GUID into
// `propertyData` when it holds one.
HRESULT GetPinCategory(REFGUID category, REFGUID propSet, DWORD id, LPVOID propertyData, DWORD dataLength,
                       DWORD* returned);
// QuerySupported: the category can be read, nothing else is there.
HRESULT QueryPinCategorySupport(REFGUID propSet, DWORD id, DWORD* support);

}  // namespace platform
