/*
 * Runs a small HTTP server on the loopback that plays the recording search for tests. The handler
 * logs each query and user agent, picks the answer set for that query or the default, and can then
 * delay it, fail it with 503 or cut it off halfway. The handler runs on the server's threads while
 * the test calls the other methods, so they share State under its lock. The constructor returns
 * once the server is running, and the destructor ends all delays before stopping it.
 */
#include "platform/musicbrainz/tests/FakeMusicBrainz.h"

#include <httplib.h>

#include <condition_variable>
#include <stdexcept>

namespace testing_support {

struct FakeMusicBrainz::State {
    httplib::Server server;
    mutable std::mutex lock;
    std::condition_variable released;
    bool releasedAll = false;
    int delaysWaiting = 0;
    int delaysEnded = 0;
    std::map<std::string, Answer> table;
    std::map<std::string, int> failed;
    Answer fallback{200, Recordings({}), std::chrono::milliseconds(0), false, 0};
    std::vector<std::string> queries;
    std::vector<std::string> agents;
};

FakeMusicBrainz::FakeMusicBrainz(int port) : m_state(std::make_shared<State>()) {
    // The handler is stored in the server, which is itself part of State. A shared pointer
    // captured there would keep State alive forever, so a plain one is used.
    State* state = m_state.get();
    state->server.Get("/ws/2/recording/", [state](const httplib::Request& request, httplib::Response& response) {
        const std::string query = request.get_param_value("query");
        Answer answer;
        bool fail = false;
        {
            std::lock_guard guard(state->lock);
            state->queries.push_back(query);
            state->agents.push_back(request.get_header_value("User-Agent"));
            const auto found = state->table.find(query);
            // Copied under the lock, so a later Set does not affect a request already being
            // answered.
            answer = found != state->table.end() ? found->second : state->fallback;
            int& failed = state->failed[query];
            // Counted per query text, also for the default answer. With failuresFirst at 2, the
            // first two requests for a query get 503 and the third gets the real answer.
            if (failed < answer.failuresFirst) {
                ++failed;
                fail = true;
            }
        }
        if (answer.delay.count() > 0) {
            std::unique_lock guard(state->lock);
            ++state->delaysWaiting;
            // The wait gives up the lock, so other requests and the test can go on. It ends at the
            // time limit or on release; since the flag is never cleared, delays that start after a
            // release end at once.
            state->released.wait_for(guard, answer.delay, [state] { return state->releasedAll; });
            --state->delaysWaiting;
            ++state->delaysEnded;
        }
        if (fail) {
            response.status = 503;
            response.set_content("busy", "text/plain");
            return;
        }
        response.status = answer.status;
        if (!answer.truncate) {
            response.set_content(answer.body, "application/xml");
            return;
        }
        // The server calls the provider after this handler has returned, so the body needs shared
        // ownership.
        auto body = std::make_shared<std::string>(answer.body);
        // Announces the full length, sends half and then reports failure, which breaks the
        // connection: of a 200-byte body the client gets 100 bytes and a transfer error.
        response.set_content_provider(body->size(), "application/xml",
                                      [body](size_t offset, size_t, httplib::DataSink& sink) {
                                          if (offset > 0) return false;
                                          sink.write(body->data(), body->size() / 2);
                                          return false;
                                      });
    });
    // Port 0 takes any free port. Binding happens before the thread starts, so a failure can be
    // thrown from here and the port is already known.
    if (port == 0)
        m_port = state->server.bind_to_any_port("127.0.0.1");
    else
        m_port = state->server.bind_to_port("127.0.0.1", port) ? port : -1;
    if (m_port <= 0) throw std::runtime_error("the fake MusicBrainz server could not bind");
    m_thread = std::thread([state] { state->server.listen_after_bind(); });
    while (!state->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeMusicBrainz::~FakeMusicBrainz() {
    // Must come first: a handler still in its delay would hold up the stop and the join.
    ReleaseDelays();
    m_state->server.stop();
    if (m_thread.joinable()) m_thread.join();
}

std::string FakeMusicBrainz::Address() const { return "http://127.0.0.1:" + std::to_string(m_port); }

void FakeMusicBrainz::Set(const std::string& query, Answer answer) {
    std::lock_guard guard(m_state->lock);
    // Replaces the answer but keeps the count of failures already given for this query.
    m_state->table[query] = std::move(answer);
}

void FakeMusicBrainz::SetDefault(Answer answer) {
    std::lock_guard guard(m_state->lock);
    m_state->fallback = std::move(answer);
}

std::vector<std::string> FakeMusicBrainz::Queries() const {
    std::lock_guard guard(m_state->lock);
    return m_state->queries;
}

std::vector<std::string> FakeMusicBrainz::UserAgents() const {
    std::lock_guard guard(m_state->lock);
    return m_state->agents;
}

int FakeMusicBrainz::DelaysWaiting() const {
    std::lock_guard guard(m_state->lock);
    return m_state->delaysWaiting;
}

int FakeMusicBrainz::DelaysEnded() const {
    std::lock_guard guard(m_state->lock);
    return m_state->delaysEnded;
}

void FakeMusicBrainz::ReleaseDelays() {
    {
        std::lock_guard guard(m_state->lock);
        // Set under the lock so that a handler about to wait cannot miss the notification.
        m_state->releasedAll = true;
    }
    m_state->released.notify_all();
}

// The prefix stands for the extension namespace in both the declaration and the score attribute.
// Ids are inserted without escaping, so they must not contain characters special to XML.
std::string FakeMusicBrainz::Recordings(const std::vector<Hit>& hits, const std::string& prefix) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<metadata xmlns=\"http://musicbrainz.org/ns/mmd-2.0#\" xmlns:" +
        prefix + "=\"http://musicbrainz.org/ns/ext#-2.0\" created=\"2026-01-01T00:00:00.000Z\">"
                 "<recording-list count=\"" +
        std::to_string(hits.size()) + "\" offset=\"0\">";
    for (const Hit& hit : hits)
        xml += "<recording id=\"" + hit.id + "\" " + prefix + ":score=\"" + std::to_string(hit.score) +
               "\"><title>t</title><length>1000</length></recording>";
    xml += "</recording-list></metadata>";
    return xml;
}

}  // namespace testing_support
