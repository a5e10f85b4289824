// WebService: where and how the MusicBrainz calls are sent.
//
// The server is a base address (scheme, host, optional port), by default the public
// service "https://musicbrainz.org". Plain http is accepted only for a loopback host
// (tests and local mirrors). Requests to a host that is not on the loopback are spaced
// at least one second apart in the process, as the public service asks. A request can
// be cancelled from another thread through the cancel flag.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

namespace MusicBrainz {

class WebService {
public:
    static constexpr const char* kDefaultServer = "https://musicbrainz.org";
    static constexpr const char* kUserAgent = "Dezodu/2.87 (Razazaza music library; +https://dezodu.invalid/)";

    explicit WebService(std::string server = kDefaultServer);

    // GET of `pathAndQuery` (starting with "/"); the body of a 200 answer.
    // Throws WebServiceError (with the HTTP status for an answer other than 200, 0 when
    // none came), RequestCancelled when the cancel flag was set.
    std::string Get(const std::string& pathAndQuery) const;

    // Set from any thread to stop the request in progress (and any later one).
    void SetCancelFlag(const std::atomic<bool>* cancel) { m_cancel = cancel; }
    void SetTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    const std::string& Server() const { return m_server; }
    bool IsLoopback() const { return m_loopback; }

    // Percent-encodes a query value.
    static std::string Escape(const std::string& text);

private:
    std::string m_server;
    bool m_loopback = false;
    const std::atomic<bool>* m_cancel = nullptr;
    std::chrono::milliseconds m_timeout{30000};
};

}  // namespace MusicBrainz
