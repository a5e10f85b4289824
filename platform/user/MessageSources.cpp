#include <poll.h>

#include <algorithm>
#include <atomic>

#include "platform/user/UserInternal.h"

namespace platform {
namespace {

struct MessageSource {
    // Set under SourcesLock() before the source is listed, constant after.
    MessageSourceId id;
    int fd;
    short events;
    std::function<void()> onReady;
    std::mutex running;  // one thread at a time reads the source
    std::atomic<bool> retired{false};  // atomic
};

std::mutex& SourcesLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

std::vector<std::shared_ptr<MessageSource>>& Sources() {
    static auto* sources = new std::vector<std::shared_ptr<MessageSource>>;
    return *sources;
}

std::vector<std::shared_ptr<MessageSource>> Snapshot() {
    std::lock_guard guard(SourcesLock());
    return Sources();
}

}  // namespace

MessageSourceId AddMessageSource(int fd, short events, std::function<void()> onReady) {
    static MessageSourceId nextId = 1;
    std::lock_guard guard(SourcesLock());
    auto source = std::make_shared<MessageSource>();
    source->id = nextId++;
    source->fd = fd;
    source->events = events;
    source->onReady = std::move(onReady);
    Sources().push_back(source);
    return source->id;
}

void RemoveMessageSource(MessageSourceId id) {
    std::shared_ptr<MessageSource> removed;
    {
        std::lock_guard guard(SourcesLock());
        auto& sources = Sources();
        auto it = std::find_if(sources.begin(), sources.end(), [id](const auto& s) { return s->id == id; });
        if (it == sources.end()) return;
        removed = *it;
        sources.erase(it);
    }
    // Wait for a callback that is running on another thread.
    std::lock_guard running(removed->running);
}

void RetireMessageSources(int fd) {
    std::lock_guard guard(SourcesLock());
    for (const auto& s : Sources())
        if (s->fd == fd) s->retired = true;
}

std::vector<WaitSource> MessageSourceFds() {
    std::vector<WaitSource> fds;
    std::lock_guard guard(SourcesLock());
    for (const auto& s : Sources())
        if (!s->retired) fds.push_back({s->fd, s->events});
    return fds;
}

void RunReadyMessageSources() {
    for (const auto& source : Snapshot()) {
        if (source->retired) continue;
        pollfd fd{source->fd, source->events, 0};
        if (poll(&fd, 1, 0) <= 0 || fd.revents == 0) continue;
        // A thread that is reading the source already reads what is pending. Waiting for it
        // could wait for ever: its callback may be sending a message to this thread.
        std::unique_lock running(source->running, std::try_to_lock);
        if (!running.owns_lock()) continue;
        source->onReady();
    }
}

}  // namespace platform
