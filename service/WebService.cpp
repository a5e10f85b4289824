/*
 * Runs the HTTP side of the service. A ConnectionGate owns the public port and passes traffic to
 * an httplib server that listens on a Unix socket in a private folder. SOAP posts go through
 * Answer, which reads the request, applies the test script, calls the handlers and wraps the
 * result or fault in an envelope; other routes serve the WSDL and web pages. Start brings up the
 * engine before the gate, and Stop takes the gate down first.
 */
#include "service/WebService.h"

#include <httplib.h>
#include <libxml/parser.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <system_error>

#include "platform/kernel/Places.h"
#include "service/SoapEnvelope.h"
#include "service/SoapFault.h"
#include "service/SoapRequest.h"
#include "service/WebPages.h"
#include "service/WsdlWriter.h"

namespace service {
namespace {

constexpr const char* kXmlType = "text/xml; charset=utf-8";

// Made for this user only, like every folder of ours that holds secrets.
std::filesystem::path PrepareData(const std::filesystem::path& folder) {
    if (folder.empty()) throw std::runtime_error("the service needs a data folder");
    // Cleared so that an old error is not reported; if the call fails without setting errno,
    // ENOTDIR is used instead.
    errno = 0;
    if (!platform::CreateDirectories(folder, 0700))
        throw std::system_error(errno != 0 ? errno : ENOTDIR, std::generic_category(),
                                "cannot make the data folder " + folder.string());
    return folder;
}

std::filesystem::path CatalogueFolder(const ServiceOptions& o) {
    return o.config.catalogueFolder.empty() ? o.dataFolder / "accessories" : o.config.catalogueFolder;
}

// Tells a missing header (nullopt) from an empty one. One surrounding pair of quotes is removed,
// so "\"urn:a\"" becomes "urn:a"; a lone quote is kept as it is.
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

GateLimits LimitsOf(const ServiceConfig& c) {
    GateLimits limits;
    limits.headerTimeout = std::chrono::seconds(c.headerSeconds);
    limits.bodyTimeout = std::chrono::seconds(c.bodySeconds);
    limits.sendTimeout = std::chrono::seconds(c.sendSeconds);
    limits.maxBodyBytes = c.maxBodyBytes;
    limits.maxBufferedBytes = c.maxBufferedBytes;
    limits.connectionsPerAddress = c.connectionsPerAddress;
    limits.connectionsPerAccount = c.connectionsPerAccount;
    limits.trustedProxies = c.trustedProxies;
    limits.maxConnections = c.maxConnections;
    limits.workers = c.workerThreads;
    return limits;
}

// The values are matched by position, so their order must follow the fields of StorageQuota. All
// three are int64_t there, and a swap could go unnoticed.
StorageQuota QuotaOf(const ServiceConfig& c) { return StorageQuota{c.maxDocuments, c.maxTracks, c.maxBytes}; }

constexpr const char* kPrivateFolderPrefix = "dezodu-service-";

// Removes the private folders that services of this user left behind when they were
// killed: a folder whose recorded process has ended. A folder without a record (still
// being made, or made before the record existed) is left alone.
void RemoveFoldersOfEndedServices(const std::filesystem::path& base) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kPrivateFolderPrefix, 0) != 0) continue;
        struct stat info {};
        // lstat does not follow symbolic links, so a link with a matching name is skipped, as are
        // plain files and folders of other users.
        if (lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) continue;
        std::ifstream record(entry.path() / "pid");
        long long pid = 0;
        // An unreadable or non-positive pid is skipped. This also matters for the call below,
        // where zero and negative numbers address process groups.
        if (!(record >> pid) || pid <= 0 || pid == getpid()) continue;
        // Signal 0 only tests whether the process exists. Only ESRCH proves that it has ended; a
        // permission error means it is running, so the folder stays.
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::error_code removed;
        std::filesystem::remove_all(entry.path(), removed);
    }
}

// A folder only this user can enter, for the engine's socket; it records this process, so
// that the next service removes it if this one is killed.
std::filesystem::path PrivateSocketFolder() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    // A socket path holds at most 107 bytes.
    if (ec || base.native().size() > 60) base = "/tmp";
    RemoveFoldersOfEndedServices(base);
    std::string pattern = (base / (std::string(kPrivateFolderPrefix) + "XXXXXX")).native();
    // mkdtemp overwrites the X characters in place and creates the folder with mode 0700, so
    // pattern holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "cannot make a folder in " + base.string());
    std::ofstream(std::filesystem::path(pattern) / "pid") << getpid() << "\n";
    return pattern;
}

}  // namespace

WebService::WebService(ServiceOptions options)
    : m_options(std::move(options)),
      m_storage((PrepareData(m_options.dataFolder), m_options.dataFolder / "service.db"), QuotaOf(m_options.config)),
      m_sessions(std::chrono::seconds(m_options.config.sessionIdleSeconds)),
      m_catalogue(CatalogueFolder(m_options), m_options.config.maxArchiveBytes),
      m_handlers(m_options.config, m_storage, m_sessions, m_catalogue, m_options.clock) {
    // libxml2 wants its global state set up before several threads parse; the request threads
    // start later, in Start.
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

// The address written into the WSDL. A configured public URL wins over the bound address, which
// clients may be unable to reach, for example behind a proxy.
std::string WebService::Location() const {
    const std::string base = m_options.config.publicUrl.empty() ? BaseUrl() : m_options.config.publicUrl;
    return base + std::string(kServicePath);
}

// Answers a request without a connection: a streamed result is collected into one string, so the
// whole file is held in memory here.
std::string WebService::Exchange(const std::string& body, const std::optional<std::string>& soapAction, int& status,
                                 const std::string& clientAddress) {
    Reply reply = Answer(body, soapAction, clientAddress);
    status = reply.status;
    return reply.streamed ? reply.streamed->Whole() : std::move(reply.body);
}

// Turns each outcome into a Reply: failures derived from std::exception become a status and a body
// instead of leaving this method. The script is consulted after the request is parsed, since its
// rules go by method name.
WebService::Reply WebService::Answer(const std::string& body, const std::optional<std::string>& soapAction,
                                     const std::string& clientAddress, const AccountClaim& claimAccount) {
    Reply reply;
    try {
        SoapRequest request = SoapRequest::Read(body, soapAction);
        const std::string_view method = request.Method().name;
        // Checked before Next, so a call to a hidden method does not use up counted rules.
        if (m_script.IsOmitted(method))
            throw SoapFault::Client("UnknownMethod", "The service has no method " + std::string(method));
        TestScript::Action action = m_script.Next(method);
        // The delay comes before the fault, so a rule pair can script a slow failure. An
        // interrupted delay ends the call before the handler has run.
        if (action.delay.count() > 0 && !m_script.Sleep(action.delay))
            throw SoapFault::Server("ShuttingDown", "The service is shutting down");
        if (action.fault) throw *action.fault;
        // The handler runs even when a scripted reply replaces its result, so whatever it changes
        // still takes effect.
        MethodAnswer answer = m_handlers.Handle(request, clientAddress, claimAccount);
        if (action.reply) {
            answer.result = *action.reply;
            // Without this the file would win over the scripted text, because a set base64File
            // selects the streamed form below.
            answer.base64File.reset();
        }
        reply.status = 200;
        if (answer.base64File)
            reply.streamed = std::make_shared<StreamedAnswer>(WriteResponseEnvelopeAround(request.Method(), answer),
                                                              answer.base64File);
        else
            reply.body = WriteResponseEnvelope(request.Method(), answer);
    } catch (const SoapFault& fault) {
        // SOAP 1.1 over HTTP sends faults with status 500, client faults included.
        reply.status = 500;
        reply.body = WriteFaultEnvelope(fault);
    } catch (const AccountConnectionsFull& full) {
        // Refused as a connection over the cap of its address is.
        reply.status = 503;
        reply.body = std::string(full.what()) + "\n";
        reply.plainText = true;
    } catch (const std::exception& e) {
        // The details go to the log only; the client gets a general fault.
        std::cerr << "dezodu-service: internal error: " << e.what() << "\n";
        reply.status = 500;
        reply.body = WriteFaultEnvelope(SoapFault::Server("Internal", "The service failed to answer"));
    }
    return reply;
}

// Does nothing when already running. m_server marks the running state, so it is set only once the
// engine has its socket.
void WebService::Start() {
    if (m_server) return;
    // Stop leaves the script interrupted; without this, every scripted delay after a restart would
    // fail at once.
    m_script.Resume();
    auto gate = std::make_unique<ConnectionGate>(LimitsOf(m_options.config));
    // Binding comes first, so an unusable address or port fails before a folder or thread exists.
    // The returned port is the one BaseUrl reports.
    const int port = gate->Bind(m_options.bindAddress, m_options.port);

    auto server = std::make_unique<httplib::Server>();
    server->set_payload_max_length(m_options.config.maxBodyBytes);
    // One request per engine connection; the connection is closed after its answer.
    server->set_keep_alive_max_count(1);
    // The gate passes the answer on as fast as the client takes it: the engine's writes
    // may wait as long as the client is allowed to.
    server->set_write_timeout(std::chrono::seconds(m_options.config.sendSeconds + 5));
    const size_t workers = m_options.config.workerThreads;
    server->new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    const std::string path(kServicePath);
    server->Get(path, [this](const httplib::Request& req, httplib::Response& res) {
        if (!IsWsdlQuery(req)) {
            res.status = 404;
            res.set_content("Ask for the service description with ?wsdl\n", "text/plain");
            return;
        }
        // Built anew for each request, so a change to the hidden methods shows in the next
        // description.
        res.set_content(WriteWsdl(Location(), m_script.Omitted()), kXmlType);
    });
    // The web site's pages that the program opens in the browser.
    server->Get("/help.aspx", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(HelpPage(), "text/html; charset=utf-8");
    });
    // The pages of the other sites that the local service stands in for.
    server->Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(CommunityStartPage(), "text/html; charset=utf-8");
    });
    server->Get("/channels/signup", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(StreamingSignupPage(), "text/html; charset=utf-8");
    });
    server->Get("/gui.aspx", [this](const httplib::Request& req, httplib::Response& res) {
        std::optional<std::string> page;
        try {
            page = m_handlers.AccountPage(req.get_param_value("login"), req.get_param_value("hash"),
                                          req.get_header_value(kClientAddressHeader));
        } catch (const SoapFault& refused) {
            // Closed after failures (429), or the hashing slots are full (503).
            res.status = refused.ErrorCode() == "Busy" ? 503 : 429;
            res.set_content(RefusedPage(refused.what()), "text/html; charset=utf-8");
            return;
        }
        if (!page) {
            res.status = 403;
            res.set_content(RefusedPage(), "text/html; charset=utf-8");
            return;
        }
        res.set_content(std::move(*page), "text/html; charset=utf-8");
    });
    server->Post(path, [this](const httplib::Request& req, httplib::Response& res) {
        const std::string type = req.get_header_value("Content-Type");
        // Only the start is compared, so "text/xml; charset=utf-8" passes too.
        if (type.rfind("text/xml", 0) != 0) {
            res.status = 415;
            res.set_content("SOAP 1.1 requests are text/xml\n", "text/plain");
            return;
        }
        const auto action = Unquoted(req, "SOAPAction");
        // The gate numbers each connection; the number counts it towards the caller's account.
        AccountClaim claim;
        const std::string connection = req.get_header_value(kConnectionHeader);
        if (!connection.empty()) {
            // The claim is called with the account number once the handler knows it; the
            // connection number is captured here because only the HTTP request carries it.
            claim = [this, id = std::stoull(connection)](int64_t account) {
                return m_gate && m_gate->ClaimForAccount(id, account);
            };
        }
        Reply reply;
        if (action)
            reply = Answer(req.body, action, req.get_header_value(kClientAddressHeader), claim);
        else
            reply.body = WriteFaultEnvelope(SoapFault::Client("BadRequest", "The SOAPAction header is missing"));
        res.status = reply.status;
        if (!reply.streamed) {
            res.set_content(std::move(reply.body), reply.plainText ? "text/plain" : kXmlType);
            return;
        }
        // A large result is read and encoded a piece at a time as it goes out.
        res.set_content_provider(static_cast<size_t>(reply.streamed->Length()), kXmlType,
                                 [streamed = reply.streamed](size_t offset, size_t, httplib::DataSink& sink) {
                                     // The length is announced beforehand, so a file that can no
                                     // longer be read cannot turn into a fault here. An empty
                                     // piece returns false, which aborts the transfer.
                                     const std::string piece = streamed->Piece(offset);
                                     return !piece.empty() && sink.write(piece.data(), piece.size());
                                 });
    });

    m_engineFolder = PrivateSocketFolder();
    const std::filesystem::path socketPath = m_engineFolder / "http.sock";
    server->set_address_family(AF_UNIX);
    // For a Unix socket the host argument is the path, and the port number selects nothing.
    if (!server->bind_to_port(socketPath.string(), 80)) {
        // Stop would return early because m_server is not set yet, so the folder is removed here.
        std::filesystem::remove_all(m_engineFolder);
        throw std::runtime_error("cannot listen on " + socketPath.string());
    }
    m_port = port;
    m_server = std::move(server);
    // Shared with the thread and set when listening returns. Without it, the wait below would
    // never finish if the engine failed before it was running.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    m_thread = std::thread([server = m_server.get(), ended] {
        server->listen_after_bind();
        *ended = true;
    });
    while (!m_server->is_running() && !*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (*ended) {
        // m_server is already set, so Stop joins the thread and removes the folder; the gate has
        // not been started.
        Stop();
        throw std::runtime_error("the service could not start listening");
    }
    // Started last, when the engine already accepts connections on the socket that the gate
    // forwards to.
    gate->Start(socketPath);
    m_gate = std::move(gate);
}

// Can be called repeatedly, and the destructor relies on that. Scripted delays are interrupted
// first, since joining the engine thread would otherwise have to wait for them to run out.
void WebService::Stop() {
    if (!m_server) return;
    m_script.Interrupt();
    if (m_gate) m_gate->Stop();
    m_gate.reset();
    m_server->stop();
    if (m_thread.joinable()) m_thread.join();
    m_server.reset();
    std::error_code ec;
    // The overload with an error code is used because this also runs from the destructor, where a
    // throw would end the program.
    std::filesystem::remove_all(m_engineFolder, ec);
}

}  // namespace service
