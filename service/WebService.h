// The GeneralWebService server: SOAP 1.1 over HTTP at /server/GeneralWebService.asmx,
// its WSDL at ?wsdl, bound to 127.0.0.1 by default. Start it in-process on port 0 to
// get an ephemeral port; the test script scripts faults, delays and hidden methods.
// Clients meet the ConnectionGate, which reads each request whole under the configured
// limits; the HTTP engine behind it listens on a Unix socket in a private folder.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "service/Catalogue.h"
#include "service/ConnectionGate.h"
#include "service/ServiceConfig.h"
#include "service/ServiceHandlers.h"
#include "service/SessionTable.h"
#include "service/StreamedAnswer.h"
#include "service/Storage.h"
#include "service/TestScript.h"

namespace httplib {
class Server;
}

namespace service {

struct ServiceOptions {
    std::string bindAddress = "127.0.0.1";
    int port = 0;                         // 0: an ephemeral port
    std::filesystem::path dataFolder;     // holds service.db and, by default, accessories/
    ServiceConfig config;
    // The clock that slows down failed logins (tests give their own).
    LoginThrottle::Clock clock = &std::chrono::steady_clock::now;
};

class WebService {
public:
    explicit WebService(ServiceOptions options);
    ~WebService();
    WebService(const WebService&) = delete;
    WebService& operator=(const WebService&) = delete;

    // Binds and starts serving on a thread of its own. The port is bound alone (no
    // SO_REUSEPORT): when another socket holds it, throws std::system_error with
    // std::errc::address_in_use; other bind failures throw std::runtime_error.
    void Start();
    void Stop();

    int Port() const { return m_port; }
    // "http://127.0.0.1:PORT": the server address a client is given.
    std::string BaseUrl() const;
    std::string WsdlUrl() const;

    TestScript& Script() { return m_script; }
    SessionTable& Sessions() { return m_sessions; }
    Storage& Store() { return m_storage; }
    ServiceHandlers& Handlers() { return m_handlers; }
    // Connections open now (zero before Start).
    size_t OpenConnections() { return m_gate ? m_gate->OpenConnections() : 0; }
    // Request body bytes held now (zero before Start).
    size_t BufferedBytes() { return m_gate ? m_gate->BufferedBytes() : 0; }
    // Connections counted towards the account now (zero before Start).
    size_t AccountConnections(int64_t account) { return m_gate ? m_gate->AccountConnections(account) : 0; }

    // One SOAP exchange without HTTP: the response body; status receives 200 or 500.
    std::string Exchange(const std::string& body, const std::optional<std::string>& soapAction, int& status,
                         const std::string& clientAddress = {});

private:
    // An exchange's answer: the status, and the body or, for a file's Base64 as the result,
    // the answer made as it is sent.
    struct Reply {
        int status = 500;
        std::string body;
        std::shared_ptr<StreamedAnswer> streamed;
        bool plainText = false;  // a refusal before the method ran, not an envelope
    };
    Reply Answer(const std::string& body, const std::optional<std::string>& soapAction,
                 const std::string& clientAddress, const AccountClaim& claimAccount = {});
    std::string Location() const;

    ServiceOptions m_options;
    Storage m_storage;
    SessionTable m_sessions;
    service::Catalogue m_catalogue;
    ServiceHandlers m_handlers;
    TestScript m_script;
    std::unique_ptr<ConnectionGate> m_gate;
    std::unique_ptr<httplib::Server> m_server;
    std::filesystem::path m_engineFolder;
    std::thread m_thread;
    int m_port = 0;
};

}  // namespace service
