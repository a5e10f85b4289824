// A plain TCP client for tests that need what an HTTP library will not do: send a
// request a byte at a time, stall halfway, come from another loopback address
// (127.0.0.2 ...), or send a chunked body of any shape.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "service/tests/SoapCaller.h"

namespace service::testing {

class RawClient {
public:
    // Connects to 127.0.0.1:port from the loopback address `source`.
    explicit RawClient(int port, const std::string& source = "127.0.0.1");
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return m_fd >= 0; }
    // False when the service has closed or reset the connection.
    bool Send(std::string_view bytes);
    // No more bytes from this side.
    void FinishSending();
    // What the service sends until it closes the connection; stops at the hang guard.
    std::string ReadToEnd(std::chrono::seconds guard = std::chrono::seconds(60));
    // True once the service has closed the connection (waits at most the hang guard).
    bool WaitForClose(std::chrono::seconds guard = std::chrono::seconds(60));

private:
    int m_fd = -1;
    std::string m_read;
};

// A POST of a SOAP call to the service path, with the SOAPAction of `method`.
std::string SoapPostHead(const std::string& method, size_t contentLength);
std::string SoapPostHeadChunked(const std::string& method);
// A whole SOAP call without a session over a raw connection from `source`, with
// `extraHeader` (whole lines) added to the head; the answer as sent.
std::string RawCall(int port, const std::string& source, const std::string& method, const Args& args = {},
                    const std::string& extraHeader = {});
// Reads the HTTP status out of an answer ("HTTP/1.1 200 OK..." gives 200; 0 when none).
int StatusOf(const std::string& answer);

}  // namespace service::testing
