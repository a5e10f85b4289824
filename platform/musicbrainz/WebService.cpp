/*
 * Sends GET requests with libcurl and returns the body of a 200 answer. The constructor works out
 * once whether the server is on the loopback; Get uses that to decide if plain http is allowed and
 * if the request must wait for its turn. During a transfer curl calls OnData and OnProgress, which
 * share a Transfer object with Get and can stop the request for size or cancellation. Get then
 * turns curl's result into the matching exception.
 */
#include "platform/musicbrainz/WebService.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <thread>

#include "platform/musicbrainz/WebServiceError.h"

namespace MusicBrainz {

namespace {

constexpr size_t kMaxAnswerBytes = 4 * 1024 * 1024;
constexpr auto kPublicSpacing = std::chrono::seconds(1);

// curl's global setup must come before other curl use and run once, even when threads race. Escape
// calls this too, as it is static and may run before any WebService exists.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyFree {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextFree {
    void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextFree>;

struct Transfer {
    std::string body;
    bool tooLarge = false;
    const std::atomic<bool>* cancel = nullptr;
};

size_t OnData(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // Returning fewer bytes than offered makes curl abort with a general write error; the flag
    // lets Get name the real cause. A body of exactly 4 MiB still passes.
    if (transfer->body.size() + bytes > kMaxAnswerBytes) {
        transfer->tooLarge = true;
        return 0;
    }
    transfer->body.append(data, bytes);
    return bytes;
}

bool Cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero result makes curl stop with CURLE_ABORTED_BY_CALLBACK.
    return Cancelled(static_cast<Transfer*>(user)->cancel) ? 1 : 0;
}

// Waits until a second has passed since the last request to the public service.
void SpaceRequests(const std::atomic<bool>* cancel) {
    static std::mutex lock;
    static std::chrono::steady_clock::time_point last{};
    std::unique_lock guard(lock);
    while (std::chrono::steady_clock::now() < last + kPublicSpacing) {
        if (Cancelled(cancel)) throw RequestCancelled();
        // The lock is released while sleeping so that other callers can check the time and their
        // own cancel flag. The loop tests again afterwards, because another thread may have taken
        // the turn meanwhile.
        guard.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        guard.lock();
    }
    // Set under the same lock as the test, so two waiting threads cannot both take one turn.
    last = std::chrono::steady_clock::now();
}

}  // namespace

// Trailing slashes are dropped because request paths start with one.
WebService::WebService(std::string server) : m_server(std::move(server)) {
    while (!m_server.empty() && m_server.back() == '/') m_server.pop_back();
    GlobalInit();
    const std::unique_ptr<CURLU, UrlFree> url(curl_url());
    // An address that cannot be parsed counts as not loopback, so the stricter rules apply to it.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, m_server.c_str(), 0) != CURLUE_OK) return;
    char* host = nullptr;
    if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        const CurlText owned(host);
        const std::string name(host);
        // curl returns an IPv6 host with its brackets.
        m_loopback = name == "localhost" || name == "[::1]" || name.rfind("127.", 0) == 0;
    }
}

// For example, artist:"A B" becomes artist%3A%22A%20B%22.
std::string WebService::Escape(const std::string& text) {
    GlobalInit();
    const CurlText escaped(curl_easy_escape(nullptr, text.c_str(), static_cast<int>(text.size())));
    if (!escaped) throw WebServiceError("out of memory");
    return escaped.get();
}

std::string WebService::Get(const std::string& pathAndQuery) const {
    if (Cancelled(m_cancel)) throw RequestCancelled();
    const std::string url = m_server + pathAndQuery;
    const bool secure = m_server.rfind("https://", 0) == 0;
    const bool plain = m_server.rfind("http://", 0) == 0;
    // Refused before anything is sent or a turn is used up. Status 400 makes the error permanent,
    // so callers can see that a retry is pointless.
    if (!secure && !(plain && m_loopback))
        throw WebServiceError("the MusicBrainz server address must use https: " + m_server, 400);
    if (!m_loopback) SpaceRequests(m_cancel);

    const std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
    if (!curl) throw WebServiceError("out of memory");
    Transfer transfer;
    transfer.cancel = m_cancel;
    const long timeout = static_cast<long>(m_timeout.count());
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, kUserAgent);
    // Keeps curl from using signals for time-outs, which does not suit a program with several
    // threads.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, timeout);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, timeout);
    curl_easy_setopt(curl.get(), CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &OnData);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &transfer);
    // Despite its name this must be 0, or curl never calls OnProgress and a running transfer
    // cannot be cancelled.
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &transfer);
    const CURLcode code = curl_easy_perform(curl.get());
    // The specific causes come first: both a cancelled and an oversized transfer also end with a
    // code other than CURLE_OK.
    if (code == CURLE_ABORTED_BY_CALLBACK) throw RequestCancelled();
    if (transfer.tooLarge) throw WebServiceError("the answer is too large");
    if (code != CURLE_OK) throw WebServiceError(std::string("request failed: ") + curl_easy_strerror(code));
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // curl does not follow redirects by default, so a 301 ends here as well.
    if (status != 200) throw WebServiceError("the service answered " + std::to_string(status), status);
    return std::move(transfer.body);
}

}  // namespace MusicBrainz
