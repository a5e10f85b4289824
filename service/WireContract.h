// The wire contract of GeneralWebService: namespace, actions and every web method with
// its arguments, shared by the WSDL writer, the request reader and the tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace service {

inline constexpr std::string_view kServiceNamespace = "http://dezodu.invalid/GeneralWebService/";
inline constexpr std::string_view kSoapEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr std::string_view kSoap12EnvelopeNamespace = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr std::string_view kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr std::string_view kTracksNamespace = "http://dezodu.invalid/didi_tracks.xsd";
inline constexpr std::string_view kServicePath = "/server/GeneralWebService.asmx";
inline constexpr std::string_view kServiceName = "GeneralWebService";
inline constexpr std::string_view kPortName = "GeneralWebServiceSoap";
inline constexpr std::string_view kSessionHeader = "SessionHeader";
inline constexpr std::string_view kSessionIdElement = "SessionId";

// XML Schema types that travel in the messages. None: a method without a result.
enum class XsdType { None, String, Int, Short, Boolean, Base64Binary };

std::string_view XsdTypeName(XsdType type);

struct ArgSpec {
    std::string_view name;
    XsdType type;
    bool inOut = false;  // sent in the request and written back in the response
};

struct MethodSpec {
    std::string_view name;
    std::vector<ArgSpec> args;
    XsdType result;
    bool optional;      // clients skip the call when the service does not declare it
    bool needsSession;  // the session header must name a live session
};

// Every web method, in the order the WSDL lists them.
const std::vector<MethodSpec>& ServiceMethods();

// The method of that name, or null.
const MethodSpec* FindMethod(std::string_view name);

// SOAPAction of a method: namespace followed by the method name.
std::string SoapAction(std::string_view method);

}  // namespace service
