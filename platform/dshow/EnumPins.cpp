/*
 * Walks over the pins of a filter or the media types of a pin. The constructors read the whole
 * list once, so later calls do not go back to the filter or pin. Next and Skip move an index
 * forward through that list, Reset returns it to the front, and Clone copies both list and index.
 */
#include "platform/dshow/EnumPins.h"

#include <new>

#include "platform/com/TaskMem.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/BasePin.h"

// A null from GetPin leaves no gap in the list, so Next can use each entry without a check.
CEnumPins::CEnumPins(CBaseFilter* filter) {
    int count = filter->GetPinCount();
    for (int i = 0; i < count; ++i)
        if (CBasePin* pin = filter->GetPin(i)) m_pins.emplace_back(static_cast<IPin*>(pin));
}

CEnumPins::CEnumPins(const std::vector<CComPtr<IPin>>& pins, size_t position)
    : m_pins(pins), m_position(position) {}

HRESULT CEnumPins::Next(ULONG count, IPin** pins, ULONG* fetched) {
    if (pins == nullptr) return E_POINTER;
    if (fetched == nullptr && count > 1) return E_INVALIDARG;
    ULONG n = 0;
    while (n < count && m_position < m_pins.size()) {
        pins[n] = m_pins[m_position++];
        pins[n]->AddRef();
        ++n;
    }
    if (fetched != nullptr) *fetched = n;
    return n == count ? S_OK : S_FALSE;
}

HRESULT CEnumPins::Skip(ULONG count) {
    // With 3 pins and the index at 2, Skip(2) gives 4 > 3, so the index stops at 3 and the answer
    // is S_FALSE; Skip(1) lands on 3 with S_OK.
    if (m_position + count > m_pins.size()) {
        m_position = m_pins.size();
        return S_FALSE;
    }
    m_position += count;
    return S_OK;
}

HRESULT CEnumPins::Reset() {
    m_position = 0;
    return S_OK;
}

HRESULT CEnumPins::Clone(IEnumPins** clone) {
    if (clone == nullptr) return E_POINTER;
    auto copy = MakeComObject<CEnumPins>(m_pins, m_position);
    if (!copy) return E_OUTOFMEMORY;
    *clone = copy.Detach();
    return S_OK;
}

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pin) {
    // Positions are asked for from 0 upwards until the pin answers anything but S_OK, so its
    // GetMediaType must end the list at some point.
    for (int i = 0;; ++i) {
        CMediaType type;
        if (pin->GetMediaType(i, &type) != S_OK) break;
        m_types.push_back(type);
    }
}

CEnumMediaTypes::CEnumMediaTypes(const std::vector<CMediaType>& types, size_t position)
    : m_types(types), m_position(position) {}

HRESULT CEnumMediaTypes::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
    if (types == nullptr) return E_POINTER;
    if (fetched == nullptr && count > 1) return E_INVALIDARG;
    ULONG n = 0;
    while (n < count && m_position < m_types.size()) {
        types[n] = CreateMediaType(&m_types[m_position]);
        // Out of memory: the index stays on this type, so the next call tries it again.
        if (types[n] == nullptr) break;
        ++m_position;
        ++n;
    }
    if (fetched != nullptr) *fetched = n;
    return n == count ? S_OK : S_FALSE;
}

HRESULT CEnumMediaTypes::Skip(ULONG count) {
    if (m_position + count > m_types.size()) {
        m_position = m_types.size();
        return S_FALSE;
    }
    m_position += count;
    return S_OK;
}

HRESULT CEnumMediaTypes::Reset() {
    m_position = 0;
    return S_OK;
}

HRESULT CEnumMediaTypes::Clone(IEnumMediaTypes** clone) {
    if (clone == nullptr) return E_POINTER;
    auto copy = MakeComObject<CEnumMediaTypes>(m_types, m_position);
    if (!copy) return E_OUTOFMEMORY;
    *clone = copy.Detach();
    return S_OK;
}
