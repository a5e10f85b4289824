/*
 * Answers property requests about a pin's category, refusing a foreign property set first and an
 * unknown id second, so that callers can tell the two apart.
 */
#include "platform/dshow/PinCategory.h"

#include <cstring>

#include "platform/dshow/DShowErrors.h"
#include "platform/dshow/DShowGuids.h"

namespace platform {

HRESULT GetPinCategory(REFGUID category, REFGUID propSet, DWORD id, LPVOID propertyData, DWORD dataLength,
                       DWORD* returned) {
    if (!IsEqualGUID(propSet, AMPROPSETID_Pin)) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (returned != nullptr) *returned = sizeof(GUID);
    // A null buffer with `returned` given is a size query and succeeds. With a 10-byte buffer,
    // *returned is already 16 when the next check fails.
    if (propertyData == nullptr) return returned != nullptr ? S_OK : E_POINTER;
    if (dataLength < sizeof(GUID)) return E_UNEXPECTED;
    std::memcpy(propertyData, &category, sizeof(GUID));
    return S_OK;
}

HRESULT QueryPinCategorySupport(REFGUID propSet, DWORD id, DWORD* support) {
    if (!IsEqualGUID(propSet, AMPROPSETID_Pin)) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (support != nullptr) *support = KSPROPERTY_SUPPORT_GET;
    return S_OK;
}

}  // namespace platform
