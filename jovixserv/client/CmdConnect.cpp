/*
 * Creates the SOAP client, initialises it from the service description and sets its proxy and
 * timeouts. The client is built in a local variable and handed to the driver last, so a step that
 * fails on the way does not replace the driver's client with a half-configured one.
 */
#include "jovixserv/client/CmdConnect.h"

#include "jovixserv/client/SoapAnswers.h"
#include "jovixserv/client/SoapDispatchDriver.h"
#include "jovixserv/client/ClientSettings.h"
#include "jovixserv/common/ComException.h"
#include "jovixserv/common/TracePoint.h"
#include "platform/soap/Soap.h"

HRESULT CCmdConnect::DoExecute(CSoapClientDriver* driver) {
    CSoapDispatchDriver& block = CSoapDispatchDriver::From(driver);
    IDispatch* made = nullptr;
    if (FAILED(TRACE_POINT().Check(block.CreateObject(kSoapClientProgId, &made))) || made == nullptr) return S_FALSE;
    CComDispatchDriver client;
    // Attach takes over the reference without adding one, so client releases the object on every
    // exit, including the throws below.
    client.Attach(made);

    const std::string wsdl = GetServerAddress() + "/server/GeneralWebService.asmx?wsdl";
    CComVariant init[] = {CComVariant(wsdl.c_str()), CComVariant("GeneralWebService"),
                          CComVariant("GeneralWebServiceSoap"), CComVariant(static_cast<LPCOLESTR>(nullptr))};
    HRESULT hr = TRACE_POINT().Check(client.InvokeN(DISPID_SOAPCLIENT_MSSOAPINIT, init, 4));
    if (FAILED(hr)) throw ComException(hr);

    const CComVariant timeout(static_cast<int>(GetSoapTimeoutMs()));
    const std::pair<const char*, CComVariant> properties[] = {
        {"ProxyServer", CComVariant("<CURRENT_USER>")}, {"Timeout", timeout}, {"ConnectTimeout", timeout}};
    for (const auto& [name, value] : properties) {
        CComVariant index(name);
        hr = TRACE_POINT().Check(client.PutProperty(DISPID_SOAPCLIENT_CONNECTORPROPERTY, &value, &index, 1));
        if (FAILED(hr)) throw ComException(hr);
    }
    // The old header handler carries the session of an earlier login. Dropping it leaves the new
    // client without a session until CCmdLogin installs one.
    block.SetHeaderHandler(nullptr);
    block.Client() = client;
    return S_OK;
}
