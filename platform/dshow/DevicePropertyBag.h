// CDevicePropertyBag: the read-only properties of one device.
#pragma once

#include <map>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/dshow/DeviceInterfaces.h"

class CDevicePropertyBag : public ComObject<ComInterface<IPropertyBag, IID_IPropertyBag>> {
public:
    explicit CDevicePropertyBag(std::map<std::wstring, std::wstring> values)
        : m_values(std::move(values)) {}
    virtual ~CDevicePropertyBag() = default;

    // A text value as VT_BSTR (the variant must be empty or VT_BSTR); E_INVALIDARG for an
    // unknown name.
    HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT* value, IErrorLog* errorLog) override;
    HRESULT STDMETHODCALLTYPE Write(LPCOLESTR name, VARIANT* value) override;

private:
    std::map<std::wstring, std::wstring> m_values;
};
