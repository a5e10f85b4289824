// SOAP 1.1 envelopes of the client: the request of one call and the reading of its answer.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/soap/ServiceDescription.h"

namespace platform::soap {

// `arguments` are the texts of the operation's inputs, in order; `headerXml` the header
// entries (none when empty).
std::string BuildRequest(const ServiceDescription& service, const Operation& operation,
                         const std::vector<std::string>& arguments, std::string_view headerXml);

struct SoapAnswer {
    bool fault = false;
    std::string faultCode;     // as written, "soap:Client"
    std::string faultString;
    std::string detailCode;    // detail/ServiceError/Code, when given
    bool hasResult = false;
    std::string result;        // text of <name>Result
    std::vector<std::pair<std::string, std::string>> outputs;  // other children: name, text
};

// Reads a response or fault envelope for `operation`; false (with `error`) when the text
// is no such envelope.
bool ReadAnswer(std::string_view text, const Operation& operation, SoapAnswer& answer, std::string& error);

}  // namespace platform::soap
