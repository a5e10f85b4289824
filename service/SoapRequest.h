// One SOAP 1.1 request read from its envelope: the method, its arguments checked against
// the contract (every argument present, in order, in the service namespace) and the
// session id from the header. Anything else raises a SoapFault.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/WireContract.h"

namespace service {

class SoapRequest {
public:
    // Reads the envelope. soapAction is the header's value without quotes (nullopt: no header).
    static SoapRequest Read(std::string_view body, const std::optional<std::string>& soapAction);

    const MethodSpec& Method() const { return *m_method; }
    const std::optional<std::string>& SessionId() const { return m_sessionId; }

    // Arguments by position, as the contract lists them.
    const std::string& Arg(size_t index) const { return m_args.at(index); }
    const std::string& Arg(std::string_view name) const;
    // An xsd:int argument (checked when the request was read).
    int IntArg(std::string_view name) const;

private:
    const MethodSpec* m_method = nullptr;
    std::vector<std::string> m_args;
    std::optional<std::string> m_sessionId;
};

// Strict decimal xsd:int; nothing when the text is not one.
std::optional<int> ParseXsdInt(std::string_view text);

}  // namespace service
