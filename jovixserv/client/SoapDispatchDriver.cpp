/*
 * Wraps a late-bound SOAP client so that commands can call web methods by name. GetMethodId turns
 * a name into a dispatch id, and Call invokes that id and turns a failure into a logged
 * ComException. The client object must first be put in through Client(); until then GetMethodId
 * throws and EndPoint returns empty text.
 */
#include "jovixserv/client/SoapDispatchDriver.h"

#include "jovixserv/common/ComException.h"
#include "jovixserv/common/TracePoint.h"
#include "platform/com/ComBSTR.h"
#include "platform/com/ErrorInfo.h"
#include "platform/kernel/Text.h"
#include "platform/soap/Soap.h"

CSoapDispatchDriver::CSoapDispatchDriver(SoapObjectCreator creator) : m_creator(std::move(creator)) {
    if (!m_creator) m_creator = &platform::soap::CreateObject;
}

CSoapDispatchDriver::~CSoapDispatchDriver() { Release(); }

SoapClientDriverFactory CSoapDispatchDriver::Factory(SoapObjectCreator creator) {
    // The lambda holds its own copy of the creator, so the factory may outlive its caller and make
    // several blocks.
    return [creator]() -> std::unique_ptr<CSoapClientDriver> { return std::make_unique<CSoapDispatchDriver>(creator); };
}

CSoapDispatchDriver& CSoapDispatchDriver::From(CSoapClientDriver* driver) {
    // A null driver gives a null cast too, so it fails the same way as a block of another kind.
    auto* block = dynamic_cast<CSoapDispatchDriver*>(driver);
    if (block == nullptr) throw ComException(TRACE_POINT().Check(E_INVALIDARG));
    return *block;
}

void CSoapDispatchDriver::Release() {
    m_headerHandler.reset();
    m_client.Release();
}

HRESULT CSoapDispatchDriver::CreateObject(LPCOLESTR progId, IDispatch** object) const {
    return m_creator(progId, object);
}

DISPID CSoapDispatchDriver::GetMethodId(const wchar_t* name) const {
    DISPID id = DISPID_UNKNOWN;
    if (!m_client) throw ComException(TRACE_POINT().Check(E_POINTER));
    // An unknown name answers DISPID_UNKNOWN (and DISP_E_UNKNOWNNAME), which the caller tests.
    m_client.GetIDOfName(name, &id);
    return id;
}

CComVariant CSoapDispatchDriver::Call(DISPID id, std::vector<CComVariant> args) const {
    CComVariant result;
    const HRESULT hr = m_client.InvokeN(id, args.data(), static_cast<UINT>(args.size()), &result);
    if (SUCCEEDED(hr)) return result;
    // Log why, as the SOAP client describes it (a fault's text, a transport failure).
    CComPtr<IErrorInfo> info;
    CComBSTR description;
    // GetErrorInfo hands over the calling thread's error object and clears it, so it is read right
    // after the failed call; any result but S_OK leaves the description empty.
    if (GetErrorInfo(0, &info) == S_OK) info->GetDescription(&description);
    if (description.Length() != 0)
        LogError(TRACE_POINT(), hr, L"Web call %d failed: %ls", static_cast<int>(id), static_cast<BSTR>(description));
    else
        TRACE_POINT().Check(hr);
    throw ComException(hr);
}

std::string CSoapDispatchDriver::EndPoint() const {
    // The connector property takes the name of the setting as its one positional argument.
    CComVariant index("EndPointURL");
    CComVariant value;
    DISPPARAMS params{&index, nullptr, 1, 0};
    if (!m_client) return {};
    const HRESULT hr = m_client->Invoke(DISPID_SOAPCLIENT_CONNECTORPROPERTY, IID_NULL, LOCALE_USER_DEFAULT,
                                        DISPATCH_PROPERTYGET, &params, &value, nullptr, nullptr);
    if (FAILED(hr) || value.vt != VT_BSTR || value.bstrVal == nullptr) return {};
    return platform::WideToUtf8(value.bstrVal);
}
