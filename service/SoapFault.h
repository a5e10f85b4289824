// A SOAP 1.1 fault raised by a handler or by the request reader: the fault code
// ("Client", "Server", "VersionMismatch" or "MustUnderstand", written with the envelope's
// prefix), a machine-readable error code for the detail, and the fault text.
#pragma once

#include <stdexcept>
#include <string>

namespace service {

class SoapFault : public std::runtime_error {
public:
    SoapFault(std::string faultCode, std::string errorCode, const std::string& text)
        : std::runtime_error(text), m_faultCode(std::move(faultCode)), m_errorCode(std::move(errorCode)) {}

    static SoapFault Client(std::string errorCode, const std::string& text) {
        return SoapFault("Client", std::move(errorCode), text);
    }
    static SoapFault Server(std::string errorCode, const std::string& text) {
        return SoapFault("Server", std::move(errorCode), text);
    }

    const std::string& FaultCode() const { return m_faultCode; }
    const std::string& ErrorCode() const { return m_errorCode; }

private:
    std::string m_faultCode;
    std::string m_errorCode;
};

}  // namespace service
