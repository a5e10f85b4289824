// Test support for anything that talks to dezodu-service: a running service in a
// temporary data folder (fast password hashing) and a plain SOAP caller over HTTP.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "service/WebService.h"

namespace service::testing {

// What came back: the HTTP status, the body and, read from it, the result, the
// written-back arguments or the fault.
struct SoapReply {
    int status = 0;
    std::string body;
    std::optional<std::string> result;                         // <MethodResult> text
    std::vector<std::pair<std::string, std::string>> outArgs;  // other children of <MethodResponse>
    std::string faultCode;                                     // "soap:Client", ... (empty: no fault)
    std::string faultString;
    std::string errorCode;                                     // the detail's Code

    bool IsFault() const { return !faultCode.empty(); }
};

using Args = std::vector<std::pair<std::string, std::string>>;

// The request envelope of a call (arguments in the given order, the session header when given).
std::string BuildEnvelope(const std::string& method, const Args& args, const std::optional<std::string>& session);

// Posts an envelope; soapAction nullopt sends no SOAPAction header.
SoapReply Post(const std::string& baseUrl, const std::string& body, const std::optional<std::string>& soapAction);

SoapReply Call(const std::string& baseUrl, const std::string& method, const Args& args = {},
               const std::optional<std::string>& session = std::nullopt);

// The arguments of a Register call: all 13 fields, only the name and the password filled in.
Args Registration(const std::string& user, const std::string& password);

// Configuration with libsodium's smallest password hash limits, for quick tests.
ServiceConfig QuickConfig();

// A service started on an ephemeral port with its data in `folder`.
class RunningService {
public:
    explicit RunningService(const std::filesystem::path& folder, ServiceConfig config = QuickConfig());

    WebService& Web() { return *m_web; }
    std::string Url() const { return m_web->BaseUrl(); }

    SoapReply Call(const std::string& method, const Args& args = {},
                   const std::optional<std::string>& session = std::nullopt) {
        return testing::Call(Url(), method, args, session);
    }
    // Registers (all 13 fields, messenger "Dezodu") and logs in; returns the session.
    std::string SignUpAndLogin(const std::string& user, const std::string& password = "secret");

private:
    std::unique_ptr<WebService> m_web;
};

}  // namespace service::testing
