#include "service/WebService.h"

#include <httplib.h>
#include <libxml/parser.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <system_error>

#include "service/SoapEnvelope.h"
#include "service/SoapRequest.h"
#include "service/WebPages.h"
#include "service/WsdlWriter.h"

namespace service {
namespace {

constexpr const char* kXmlType = "text/xml; charset=utf-8";
constexpr size_t kMaxRequest = 8u << 20;

std::filesystem::path PrepareData(const std::filesystem::path& folder) {
    if (folder.empty()) throw std::runtime_error("the service needs a data folder");
    std::filesystem::create_directories(folder);
    return folder;
}

std::filesystem::path CatalogueFolder(const ServiceOptions& o) {
    return o.config.catalogueFolder.empty() ? o.dataFolder / "accessories" : o.config.catalogueFolder;
}

std::optional<std::string> Unquoted(const httplib::Request& req, const char* name) {
    if (!req.has_header(name)) return std::nullopt;
    std::string value = req.get_header_value(name);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
}

bool IsWsdlQuery(const httplib::Request& req) {
    for (const auto& [key, value] : req.params)
        if (key == "wsdl" || key == "WSDL") return true;
    return false;
}

// Why the address cannot be bound, found by binding it again as the server does: a
// std::system_error with std::errc::address_in_use when another socket holds the port.
[[noreturn]] void ThrowBindFailure(const std::string& host, int port) {
    const std::string where = host + ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const int resolved = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (resolved != 0) throw std::runtime_error("cannot bind " + where + ": " + gai_strerror(resolved));
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
    int error = 0;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        const int sock = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (sock < 0) {
            error = errno;
            continue;
        }
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        error = bind(sock, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        close(sock);
        if (error == EADDRINUSE) break;
    }
    if (error == EADDRINUSE)
        throw std::system_error(error, std::generic_category(),
                                "port " + std::to_string(port) + " is in use");
    throw std::runtime_error("cannot bind " + where +
                             (error != 0 ? std::string(": ") + std::strerror(error) : ""));
}

}  // namespace

WebService::WebService(ServiceOptions options)
    : m_options(std::move(options)),
      m_storage((PrepareData(m_options.dataFolder), m_options.dataFolder / "service.db")),
      m_sessions(std::chrono::seconds(m_options.config.sessionIdleSeconds)),
      m_catalogue(CatalogueFolder(m_options), m_options.config.maxArchiveBytes),
      m_handlers(m_options.config, m_storage, m_sessions, m_catalogue) {
    xmlInitParser();
}

WebService::~WebService() { Stop(); }

std::string WebService::BaseUrl() const {
    std::string host = m_options.bindAddress;
    if (host == "0.0.0.0") host = "127.0.0.1";
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    return "http://" + host + ":" + std::to_string(m_port);
}

std::string WebService::WsdlUrl() const { return BaseUrl() + std::string(kServicePath) + "?wsdl"; }

std::string WebService::Location() const {
    const std::string base = m_options.config.publicUrl.empty() ? BaseUrl() : m_options.config.publicUrl;
    return base + std::string(kServicePath);
}

std::string WebService::Exchange(const std::string& body, const std::optional<std::string>& soapAction, int& status) {
    try {
        SoapRequest request = SoapRequest::Read(body, soapAction);
        const std::string_view method = request.Method().name;
        if (m_script.IsOmitted(method))
            throw SoapFault::Client("UnknownMethod", "The service has no method " + std::string(method));
        TestScript::Action action = m_script.Next(method);
        if (action.delay.count() > 0 && !m_script.Sleep(action.delay))
            throw SoapFault::Server("ShuttingDown", "The service is shutting down");
        if (action.fault) throw *action.fault;
        MethodAnswer answer = m_handlers.Handle(request);
        if (action.reply) answer.result = *action.reply;
        status = 200;
        return WriteResponseEnvelope(request.Method(), answer);
    } catch (const SoapFault& fault) {
        status = 500;
        return WriteFaultEnvelope(fault);
    } catch (const std::exception& e) {
        std::cerr << "dezodu-service: internal error: " << e.what() << "\n";
        status = 500;
        return WriteFaultEnvelope(SoapFault::Server("Internal", "The service failed to answer"));
    }
}

void WebService::Start() {
    if (m_server) return;
    m_script.Resume();
    auto server = std::make_unique<httplib::Server>();
    server->set_payload_max_length(kMaxRequest);
    server->set_tcp_nodelay(true);  // headers and body go out in separate writes: no Nagle stall between them
    const std::string path(kServicePath);
    server->Get(path, [this](const httplib::Request& req, httplib::Response& res) {
        if (!IsWsdlQuery(req)) {
            res.status = 404;
            res.set_content("Ask for the service description with ?wsdl\n", "text/plain");
            return;
        }
        res.set_content(WriteWsdl(Location(), m_script.Omitted()), kXmlType);
    });
    // The web site's pages that the program opens in the browser.
    server->Get("/help.aspx", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(HelpPage(), "text/html; charset=utf-8");
    });
    server->Get("/gui.aspx", [this](const httplib::Request& req, httplib::Response& res) {
        auto page = m_handlers.AccountPage(req.get_param_value("login"), req.get_param_value("hash"));
        if (!page) {
            res.status = 403;
            res.set_content(RefusedPage(), "text/html; charset=utf-8");
            return;
        }
        res.set_content(std::move(*page), "text/html; charset=utf-8");
    });
    server->Post(path, [this](const httplib::Request& req, httplib::Response& res) {
        const std::string type = req.get_header_value("Content-Type");
        if (type.rfind("text/xml", 0) != 0) {
            res.status = 415;
            res.set_content("SOAP 1.1 requests are text/xml\n", "text/plain");
            return;
        }
        const auto action = Unquoted(req, "SOAPAction");
        int status = 500;
        std::string body = action ? Exchange(req.body, action, status)
                                  : WriteFaultEnvelope(SoapFault::Client("BadRequest", "The SOAPAction header is missing"));
        res.status = status;
        res.set_content(std::move(body), kXmlType);
    });

    // The library's own socket options add SO_REUSEPORT, with which a second service on the
    // same port binds too and the kernel shares the requests out between the two: bind alone.
    server->set_socket_options([](socket_t sock) {
        // SO_REUSEADDR alone: connections of an earlier run still closing do not block a restart.
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    int port = m_options.port;
    if (port == 0) {
        port = server->bind_to_any_port(m_options.bindAddress);
        if (port < 0) ThrowBindFailure(m_options.bindAddress, 0);
    } else if (!server->bind_to_port(m_options.bindAddress, port)) {
        ThrowBindFailure(m_options.bindAddress, port);
    }
    m_port = port;
    m_server = std::move(server);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    m_thread = std::thread([server = m_server.get(), ended] {
        server->listen_after_bind();
        *ended = true;
    });
    while (!m_server->is_running() && !*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (*ended) {
        Stop();
        throw std::runtime_error("the service could not start listening");
    }
}

void WebService::Stop() {
    if (!m_server) return;
    m_script.Interrupt();
    m_server->stop();
    if (m_thread.joinable()) m_thread.join();
    m_server.reset();
}

}  // namespace service
