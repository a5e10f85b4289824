// A fake MusicBrainz search service on 127.0.0.1 for tests: it answers recording
// searches from a table keyed by the search text, and can fail, delay and cut answers.
// The program dezodu-musicbrainz-standin (outside/musicbrainzstandin) serves it on its own.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class FakeMusicBrainz {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::chrono::milliseconds delay{0};  // ReleaseDelays cuts it short
        bool truncate = false;  // announce the whole body, send half of it, close
        int failuresFirst = 0;  // answer 503 this many times before answering as above
    };
    struct Hit {
        std::string id;
        int score;
    };

    // Listens on `port` of 127.0.0.1, any free one when 0; throws std::runtime_error when it cannot.
    explicit FakeMusicBrainz(int port = 0);
    ~FakeMusicBrainz();
    FakeMusicBrainz(const FakeMusicBrainz&) = delete;
    FakeMusicBrainz& operator=(const FakeMusicBrainz&) = delete;

    // "http://127.0.0.1:<port>"
    std::string Address() const;
    // The answer to the search `query` (the decoded "query" parameter).
    void Set(const std::string& query, Answer answer);
    // What searches not in the table get (default: 200 with no recordings).
    void SetDefault(Answer answer);
    // The decoded search texts received, in order.
    std::vector<std::string> Queries() const;
    // User-Agent headers received.
    std::vector<std::string> UserAgents() const;
    // Answers now waiting out their delay, and those whose delay has ended (waited out or
    // released); tests wait for these states instead of for time to pass.
    int DelaysWaiting() const;
    int DelaysEnded() const;
    // Ends every delay now and skips later ones.
    void ReleaseDelays();

    // A search answer with these recordings; the score attribute carries `prefix`.
    static std::string Recordings(const std::vector<Hit>& hits, const std::string& prefix = "ns2");

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
    int m_port = 0;
};

}  // namespace testing_support
