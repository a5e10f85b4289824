/*
 * Walks the filter's pin enumerator one pin at a time and collects owning pointers.
 */
#include "platform/dshow/PinsOf.h"

namespace platform {

std::vector<CComPtr<IPin>> PinsOf(IBaseFilter* filter) {
    std::vector<CComPtr<IPin>> result;
    CComPtr<IEnumPins> pins;
    if (filter == nullptr || FAILED(filter->EnumPins(&pins)) || !pins) return result;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        CComPtr<IPin> held;
        // Attach takes over the reference from Next without adding another.
        held.Attach(pin);
        result.push_back(held);
    }
    return result;
}

}  // namespace platform
