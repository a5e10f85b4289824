// CSoapDispatchDriver: the worker's SOAP client block over the SOAP client object (a
// dispatch driver, made by CCmdConnect) and the session header handler (a second one,
// made by CCmdLogin). The web-service commands call the service through it, by method
// name; every failed call throws ComException with the SOAP client's code.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jovixserv/client/SoapClientDriver.h"
#include "platform/com/ComDispatchDriver.h"
#include "platform/com/ComVariant.h"

// Makes a COM object by its ProgID (the SOAP client and the header handler).
using SoapObjectCreator = std::function<HRESULT(LPCOLESTR progId, IDispatch** object)>;

class CSoapDispatchDriver final : public CSoapClientDriver {
public:
    // Without a creator the objects come from the SOAP stand-in's factory.
    explicit CSoapDispatchDriver(SoapObjectCreator creator = {});
    ~CSoapDispatchDriver() override;

    // The host's driver factory for the real block.
    static SoapClientDriverFactory Factory(SoapObjectCreator creator = {});
    // The block of a command's execution; E_INVALIDARG (thrown) when it is another kind.
    static CSoapDispatchDriver& From(CSoapClientDriver* driver);

    void Release() override;

    HRESULT CreateObject(LPCOLESTR progId, IDispatch** object) const;
    CComDispatchDriver& Client() { return m_client; }
    CComDispatchDriver* HeaderHandler() const { return m_headerHandler.get(); }
    void SetHeaderHandler(std::unique_ptr<CComDispatchDriver> handler) { m_headerHandler = std::move(handler); }

    // The dispatch id of a web method (DISPID_UNKNOWN when the service has none).
    DISPID GetMethodId(const wchar_t* name) const;
    // Calls the method `id` with `args` in declaration order; throws on failure.
    CComVariant Call(DISPID id, std::vector<CComVariant> args = {}) const;
    // The address the calls go to (the connector's "EndPointURL").
    std::string EndPoint() const;

private:
    SoapObjectCreator m_creator;
    CComDispatchDriver m_client;
    std::unique_ptr<CComDispatchDriver> m_headerHandler;
};
