// CComponentsCheck: tells at start-up whether the media graph is usable: Create makes and
// releases the system device enumerator, a filter graph and a capture graph builder, and
// reports E_FAIL when one of them cannot be made. The check it gives stands for the usable
// components: the device list and the capture graph are made from it.
#pragma once

#include <memory>

#include "platform/kernel/HResult.h"

class CComponentsCheck {
public:
    // S_OK with the check in `out`; E_FAIL when a component is missing, E_OUTOFMEMORY, or
    // E_POINTER without `out`. `out` is null after a failure.
    static HRESULT Create(std::unique_ptr<CComponentsCheck>* out);
    ~CComponentsCheck() = default;
    CComponentsCheck(const CComponentsCheck&) = delete;
    CComponentsCheck& operator=(const CComponentsCheck&) = delete;

private:
    CComponentsCheck() = default;
};
