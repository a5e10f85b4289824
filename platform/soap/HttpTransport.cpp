/*
 * Runs one blocking GET or POST at a time on a libcurl easy handle kept for the transport's life,
 * and classifies and compares URLs with libcurl's own parser. Get and Post choose the method and
 * headers, then hand over to Perform, which sets the remaining options, runs the transfer and
 * turns libcurl's result into an HRESULT. Collect gathers the body meanwhile, and CancelWhenAsked
 * can stop the transfer through a flag registered per thread. Options stay on the handle between
 * calls, so each request has to replace what the one before it left.
 */
#include "platform/soap/HttpTransport.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/soap/Soap.h"

namespace platform::soap {
namespace {

// Transports may be constructed on several threads; the once-flag gives libcurl a single global
// initialisation, finished before the first easy handle is made.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t Collect(char* data, size_t size, size_t count, void* user) {
    auto* answer = static_cast<HttpAnswer*>(user);
    const size_t bytes = size * count;
    // Returning a count other than `bytes` makes libcurl stop with CURLE_WRITE_ERROR, which
    // Perform reports as SOAP_E_BADANSWER. A body of exactly kMaxAnswerBytes is still accepted.
    if (answer->body.size() + bytes > HttpTransport::kMaxAnswerBytes) return 0;  // ends the transfer
    answer->body.append(data, bytes);
    return bytes;
}

struct UrlParts {
    std::string scheme, host, port;
};

bool Split(const std::string& url, UrlParts& parts) {
    CURLU* handle = curl_url();
    if (handle == nullptr) return false;
    bool ok = curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    // `ok` stays false after the first failure and the later parts are then not read, so on a
    // false return `parts` may be only partly filled.
    auto take = [&](CURLUPart part, std::string& out, unsigned flags) {
        char* text = nullptr;
        if (ok && curl_url_get(handle, part, &text, flags) == CURLUE_OK) {
            out = text;
            curl_free(text);
        } else {
            ok = false;
        }
    };
    take(CURLUPART_SCHEME, parts.scheme, 0);
    take(CURLUPART_HOST, parts.host, 0);
    take(CURLUPART_PORT, parts.port, CURLU_DEFAULT_PORT);
    curl_url_cleanup(handle);
    std::transform(parts.scheme.begin(), parts.scheme.end(), parts.scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::transform(parts.host.begin(), parts.host.end(), parts.host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ok;
}

}  // namespace

HttpTransport::HttpTransport() {
    GlobalInit();
    m_curl.reset(curl_easy_init());
}

HttpTransport::~HttpTransport() = default;

HRESULT HttpTransport::Get(const std::string& url, HttpAnswer& answer, std::string& error) {
    if (!m_curl) return E_OUTOFMEMORY;
    // A Post before this call left the handle in POST mode, so the method is set back here.
    curl_easy_setopt(m_curl.get(), CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(m_curl.get(), CURLOPT_HTTPHEADER, nullptr);
    return Perform(url, answer, error);
}

HRESULT HttpTransport::Post(const std::string& url, std::string_view body, const std::string& soapAction,
                            HttpAnswer& answer, std::string& error) {
    if (!m_curl) return E_OUTOFMEMORY;
    curl_slist* headers = nullptr;
    const std::string action = "SOAPAction: \"" + soapAction + "\"";
    // An "Expect:" line without a value stops libcurl from sending "Expect: 100-continue" and
    // waiting for the server's go-ahead before the body. The list copies each line.
    for (const char* line : {"Content-Type: text/xml; charset=utf-8", action.c_str(), "Expect:"}) {
        curl_slist* next = curl_slist_append(headers, line);
        if (next == nullptr) {
            curl_slist_free_all(headers);
            return E_OUTOFMEMORY;
        }
        headers = next;
    }
    curl_easy_setopt(m_curl.get(), CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying, so `body` must stay alive until Perform returns.
    // The size is passed separately because a string_view need not end in a null.
    curl_easy_setopt(m_curl.get(), CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(m_curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(m_curl.get(), CURLOPT_HTTPHEADER, headers);
    const HRESULT hr = Perform(url, answer, error);
    // The handle outlives this call, so it must let go of the list and the body before the list is
    // freed.
    curl_easy_setopt(m_curl.get(), CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(m_curl.get(), CURLOPT_POSTFIELDS, nullptr);
    curl_slist_free_all(headers);
    return hr;
}

namespace {

// Each thread has its own pointer, and Perform reads it on the thread that runs the transfer, not
// the one that made the transport.
thread_local const std::atomic<bool>* t_cancel = nullptr;

// libcurl calls it about once a second while it waits, more often while data flows.
int CancelWhenAsked(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancel = static_cast<const std::atomic<bool>*>(flag);
    return cancel != nullptr && cancel->load() ? 1 : 0;
}

}  // namespace

void HttpTransport::CancelThreadTransfersWhen(const std::atomic<bool>* flag) { t_cancel = flag; }

HRESULT HttpTransport::Perform(const std::string& url, HttpAnswer& answer, std::string& error) {
    CURL* curl = m_curl.get();
    answer = {};
    char errorText[CURL_ERROR_SIZE] = {};
    // Set on each call because the proxy, the timeouts and the thread's cancel flag may have
    // changed since the last one.
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its time-outs, which would disturb a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, m_timeoutMs);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, m_connectTimeoutMs);
    // Without CURLOPT_PROXY libcurl reads the proxy from the environment. This computer's own
    // services are always reached directly, so nothing meant for loopback leaves the machine.
    const char* proxy = m_proxy == "<CURRENT_USER>" ? nullptr : m_proxy.c_str();
    if (IsLoopbackUrl(url)) proxy = "";
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    // libcurl calls the progress function only while NOPROGRESS is 0, so without a flag the
    // callback is not run at all.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, t_cancel != nullptr ? 0L : 1L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CancelWhenAsked);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, t_cancel);

    const CURLcode code = curl_easy_perform(curl);
    // `errorText` lives on this stack frame, while the handle goes on to later calls.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    if (code != CURLE_OK) {
        error = errorText[0] != 0 ? errorText : curl_easy_strerror(code);
        error = "the connection to " + url + " failed: " + error;
        switch (code) {
            case CURLE_OPERATION_TIMEDOUT: return HRESULT_FROM_WIN32(ERROR_INTERNET_TIMEOUT);
            case CURLE_COULDNT_RESOLVE_HOST:
            case CURLE_COULDNT_RESOLVE_PROXY: return HRESULT_FROM_WIN32(ERROR_INTERNET_NAME_NOT_RESOLVED);
            case CURLE_COULDNT_CONNECT: return HRESULT_FROM_WIN32(ERROR_INTERNET_CANNOT_CONNECT);
            case CURLE_WRITE_ERROR: error = "the answer from " + url + " is too large"; return SOAP_E_BADANSWER;
            case CURLE_OUT_OF_MEMORY: return E_OUTOFMEMORY;
            case CURLE_ABORTED_BY_CALLBACK: error = "the call to " + url + " was cancelled"; return E_ABORT;
            default: return SOAP_E_CONNECTION;
        }
    }
    // Reached for any completed exchange: a SOAP fault sent with status 500 also returns S_OK, and
    // the caller has to look at `status`.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    return S_OK;
}

bool IsLoopbackUrl(const std::string& url) {
    UrlParts parts;
    if (!Split(url, parts) || (parts.scheme != "http" && parts.scheme != "https")) return false;
    if (parts.host == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, parts.host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    std::string host = parts.host;
    // An IPv6 host comes with its brackets, which inet_pton does not accept: "[::1]" becomes
    // "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    in6_addr v6{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool SameOrigin(const std::string& a, const std::string& b) {
    UrlParts first, second;
    return Split(a, first) && Split(b, second) && first.scheme == second.scheme && first.host == second.host &&
           first.port == second.port;
}

bool CanCarryCredentials(const char* url) {
    if (url == nullptr) return false;
    // A URL that does not parse has an empty scheme and is therefore refused.
    const std::string text(url);
    const std::string scheme = UrlScheme(text);
    return scheme == "https" || (scheme == "http" && IsLoopbackUrl(text));
}

std::string UrlScheme(const std::string& url) {
    UrlParts parts;
    return Split(url, parts) ? parts.scheme : std::string();
}

}  // namespace platform::soap
