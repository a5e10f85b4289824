// Enumerators of a filter's pins and of a pin's preferred media types. Both take a
// snapshot when they are made.
#pragma once

#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/dshow/MediaType.h"

// Named only, as this header needs no more than pointers to them; EnumPins.cpp includes the full
// definitions.
class CBaseFilter;
class CBasePin;

class CEnumPins : public ComObject<ComInterface<IEnumPins, IID_IEnumPins>> {
public:
    explicit CEnumPins(CBaseFilter* filter);
    // Copies the list and starts at position; Clone uses it to keep its place.
    CEnumPins(const std::vector<CComPtr<IPin>>& pins, size_t position);
    virtual ~CEnumPins() = default;

    HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins** clone) override;

private:
    // Each entry holds a reference to its pin until the enumerator goes.
    std::vector<CComPtr<IPin>> m_pins;
    // Runs from 0 to m_pins.size(), which means the end. The constructor that reads the filter
    // relies on this default.
    size_t m_position = 0;
};

class CEnumMediaTypes : public ComObject<ComInterface<IEnumMediaTypes, IID_IEnumMediaTypes>> {
public:
    explicit CEnumMediaTypes(CBasePin* pin);
    CEnumMediaTypes(const std::vector<CMediaType>& types, size_t position);
    virtual ~CEnumMediaTypes() = default;

    HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** clone) override;

private:
    // Copies of its own, so a later format change on the pin does not alter them.
    std::vector<CMediaType> m_types;
    size_t m_position = 0;
};
