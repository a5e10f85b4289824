/*
 * Sends the credentials, takes the session text from the answer and gives it to a new header
 * handler. The handler is attached to the SOAP client and then kept in the driver, so CCmdConnect
 * must have stored a client before this runs.
 */
#include "jovixserv/client/CmdLogin.h"

#include "jovixserv/client/SoapAnswers.h"
#include "jovixserv/client/SoapDispatchDriver.h"
#include "jovixserv/common/ComException.h"
#include "jovixserv/common/TracePoint.h"
#include "platform/soap/Soap.h"

HRESULT CCmdLogin::DoExecute(CSoapClientDriver* driver) {
    CSoapDispatchDriver& block = CSoapDispatchDriver::From(driver);
    // Must stay ahead of the call, which carries the user name and password.
    CheckCredentialsTransport(block);
    const CComVariant answer = block.Call(block.GetMethodId(L"Authenticate"),
                                          {CComVariant(m_credentials.user.c_str()),
                                           CComVariant(m_credentials.password.c_str())});
    const CComBSTR session = AnswerBstr(answer, "Authenticate");
    // The length is 0 for a null string as well as an empty one.
    if (session.Length() == 0)
        return ReportError(TRACE_POINT(), E_ACCESSDENIED, L"The server answered the login without a session");

    IDispatch* made = nullptr;
    auto handler = std::make_unique<CComDispatchDriver>();
    if (SUCCEEDED(TRACE_POINT().Check(block.CreateObject(kHeaderHandlerProgId, &made))) && made != nullptr) {
        handler->Attach(made);
        const CComVariant text(session);
        handler->Invoke1(DISPID_HEADERHANDLER_SETSESSION, &text);  // its result is not used
    }
    const CComVariant value(static_cast<IDispatch*>(*handler));
    const HRESULT hr = TRACE_POINT().Check(block.Client().PutPropertyByRef(DISPID_SOAPCLIENT_HEADERHANDLER, &value));
    if (FAILED(hr)) throw ComException(hr);
    // Handed over only after the client has accepted the property. An empty wrapper is stored as
    // null.
    block.SetHeaderHandler(*handler ? std::move(handler) : nullptr);
    return S_OK;
}
