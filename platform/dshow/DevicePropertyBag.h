// CDevicePropertyBag: the read-only properties of one device.
#pragma once

#include <atomic>
#include <map>
#include <string>

#include "platform/dshow/DeviceInterfaces.h"

class CDevicePropertyBag : public IPropertyBag {
public:
    explicit CDevicePropertyBag(std::map<std::wstring, std::wstring> values) : m_values(std::move(values)) {}
    virtual ~CDevicePropertyBag() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++m_cRef); }
    ULONG STDMETHODCALLTYPE Release() override;
    // A text value as VT_BSTR (the variant must be empty or VT_BSTR); E_INVALIDARG for an
    // unknown name.
    HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT* value, IErrorLog* errorLog) override;
    HRESULT STDMETHODCALLTYPE Write(LPCOLESTR name, VARIANT* value) override;

private:
    std::atomic<LONG> m_cRef{0};
    std::map<std::wstring, std::wstring> m_values;
};
