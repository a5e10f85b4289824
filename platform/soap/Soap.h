// The SOAP client stand-in: the SOAP Toolkit's client object "MSSOAP.SoapClient30" and
// the session header handler "SessionInfoClient.ClientHeaderHandler", both late-bound
// (IDispatch) as the web-service commands drive them.
//
// SOAP client members (dispatch ids fixed):
//   MSSoapInit (1, method): service description URL, service name, port name, WSML (ignored).
//     Reads the WSDL (document/literal); every operation of the port's binding becomes a
//     method of the object, found by GetIDsOfNames (an operation the WSDL does not declare
//     gives DISPID_UNKNOWN).
//   ConnectorProperty (0x60020008, put and get, indexed by the property name):
//     "ProxyServer"     "<CURRENT_USER>" (default) takes the proxy from the environment
//                       (http_proxy, https_proxy, no_proxy); "" uses none; else a proxy URL.
//     "Timeout"         total time of one exchange in ms (default 30000);
//     "ConnectTimeout"  time to connect in ms (default 30000);
//     "EndPointURL"     (get) the address that calls go to, from the WSDL.
//   HeaderHandler (0x60020006, put by reference): an object with ISoapHeaderWriter that
//     writes the header of every later call, or none.
//   The web methods: arguments BSTR, I4 and VT_BYREF|VT_I4 (written back from the answer's
//     element of the same name); the result as the WSDL types it: string VT_BSTR, short
//     VT_I2, int VT_I4, boolean VT_BOOL, base64Binary VT_ARRAY|VT_UI1, none VT_EMPTY.
//
// Failures return their HRESULT and set the thread's error information with a text for
// people (a fault's faultstring); with an EXCEPINFO the call answers DISP_E_EXCEPTION.
//
// Transport: HTTP and HTTPS over libcurl, certificates and host names checked, redirects
// never followed, answers capped in size. The endpoint must be on the WSDL's own host.
#pragma once

#include "platform/com/Dispatch.h"

inline constexpr wchar_t kSoapClientProgId[] = L"MSSOAP.SoapClient30";
inline constexpr wchar_t kHeaderHandlerProgId[] = L"SessionInfoClient.ClientHeaderHandler";

constexpr DISPID DISPID_SOAPCLIENT_MSSOAPINIT = 1;
constexpr DISPID DISPID_SOAPCLIENT_HEADERHANDLER = 0x60020006;
constexpr DISPID DISPID_SOAPCLIENT_CONNECTORPROPERTY = 0x60020008;
// The header handler's one method: the session text, written into every later call.
constexpr DISPID DISPID_HEADERHANDLER_SETSESSION = 0x60030001;

// The service answered a SOAP fault (the error information holds its faultstring).
constexpr HRESULT SOAP_E_FAULT = static_cast<HRESULT>(0x80040310);
// The service description could not be read, or names no such service or port.
constexpr HRESULT SOAP_E_WSDL = static_cast<HRESULT>(0x80040311);
// The answer is no SOAP envelope, or its value does not have the WSDL's type.
constexpr HRESULT SOAP_E_BADANSWER = static_cast<HRESULT>(0x80040312);
// The server answered with an HTTP status that carries no SOAP answer (redirects included).
constexpr HRESULT SOAP_E_HTTPSTATUS = static_cast<HRESULT>(0x80040313);
// A connection failure other than a time-out or an unknown host (TLS and certificates included).
constexpr HRESULT SOAP_E_CONNECTION = static_cast<HRESULT>(0x80040314);
// A method was called before MSSoapInit succeeded.
constexpr HRESULT SOAP_E_NOTINITIALIZED = static_cast<HRESULT>(0x80040315);

// Implemented by header handlers: the header entries of the next call.
inline constexpr IID IID_ISoapHeaderWriter = {
    0x5D8C1E52, 0x6A3B, 0x4C1F, {0x9E, 0x27, 0x41, 0x0B, 0x7A, 0x62, 0xC3, 0x18}};
struct ISoapHeaderWriter : public IUnknown {
    // `headerXml` receives the header entries as XML text (null or empty: none), each
    // element qualified in `targetNamespace`, the WSDL's target namespace.
    virtual HRESULT STDMETHODCALLTYPE WriteHeaders(BSTR targetNamespace, BSTR* headerXml) = 0;

protected:
    ~ISoapHeaderWriter() = default;
};

namespace platform::soap {

// Makes a new object of one of the two classes by its ProgID, with one reference, until
// class registration exposes them. REGDB_E_CLASSNOTREG for any other ProgID.
HRESULT CreateObject(LPCOLESTR progId, IDispatch** object);

// True when `url` may carry a password or a session: HTTPS, or HTTP to a loopback
// address (localhost, 127.0.0.0/8, ::1).
bool CanCarryCredentials(const char* url);

}  // namespace platform::soap
