// One HTTP(S) connection for the SOAP client, over a libcurl easy handle that keeps its
// connection open between calls. Certificates and host names are checked; redirects are
// never followed; only http and https are spoken; answers are capped in size.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "platform/kernel/HResult.h"

namespace platform::soap {

struct HttpAnswer {
    long status = 0;
    std::string body;
};

class HttpTransport {
public:
    static constexpr long kDefaultTimeoutMs = 30000;
    static constexpr size_t kMaxAnswerBytes = 128u << 20;

    HttpTransport();
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // "<CURRENT_USER>": from the environment (libcurl's http_proxy, https_proxy, no_proxy);
    // "": none; anything else: that proxy.
    void SetProxy(std::string proxy) { m_proxy = std::move(proxy); }
    const std::string& Proxy() const { return m_proxy; }
    void SetTimeoutMs(long ms) { m_timeoutMs = ms; }
    long TimeoutMs() const { return m_timeoutMs; }
    void SetConnectTimeoutMs(long ms) { m_connectTimeoutMs = ms; }
    long ConnectTimeoutMs() const { return m_connectTimeoutMs; }

    // Transfers of the calling thread end with E_ABORT within about a second once `*flag` is
    // true (a worker that shuts down); null: none is cancelled. `flag` must outlive the
    // transfers of the thread.
    static void CancelThreadTransfersWhen(const std::atomic<bool>* flag);

    // A transport failure returns its HRESULT with `error` set; any HTTP answer is S_OK.
    HRESULT Get(const std::string& url, HttpAnswer& answer, std::string& error);
    HRESULT Post(const std::string& url, std::string_view body, const std::string& soapAction, HttpAnswer& answer,
                 std::string& error);

private:
    HRESULT Perform(const std::string& url, HttpAnswer& answer, std::string& error);

    struct CurlFree {
        void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    };
    std::unique_ptr<CURL, CurlFree> m_curl;
    std::string m_proxy = "<CURRENT_USER>";
    long m_timeoutMs = kDefaultTimeoutMs;
    long m_connectTimeoutMs = kDefaultTimeoutMs;
};

// True for http and https URLs whose host is a loopback address (localhost, 127.0.0.0/8, ::1).
bool IsLoopbackUrl(const std::string& url);
// True when both URLs have the same scheme, host and port.
bool SameOrigin(const std::string& a, const std::string& b);
// The URL's scheme in lower case ("" when it does not parse).
std::string UrlScheme(const std::string& url);

}  // namespace platform::soap
