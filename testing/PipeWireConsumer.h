// A plain PipeWire consumer written on libpipewire, for the tests and benchmarks of the
// PipeWire bridge: a video stream of its own that takes raw BGRx pictures, served on a thread
// loop of its own. No session manager runs beside a test's daemon (PipeWireDaemon), so the
// stream is linked to a node by hand (LinkFrom), as a user links pipewiresrc with pw-link.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct pw_stream;
struct pw_thread_loop;
struct spa_buffer;
struct spa_pod;

namespace testing_support {

class PipeWireConsumer {
public:
    struct Handlers {
        // Each picture, on the loop's thread, before its buffer goes back to the stream.
        std::function<void(const spa_buffer& picture)> picture;
        // Each format the stream is given, on the loop's thread.
        std::function<void(const spa_pod& format)> format;
    };

    // Connects the stream `name` (the name of its node too). With `headerMeta` it asks for
    // the header meta with every format it is given: the producer's time stamps.
    PipeWireConsumer(const std::string& name, Handlers handlers, bool headerMeta = false);
    ~PipeWireConsumer();
    PipeWireConsumer(const PipeWireConsumer&) = delete;
    PipeWireConsumer& operator=(const PipeWireConsumer&) = delete;

    // Whether the stream was connected and its loop runs.
    bool Connected() const { return m_connected; }
    // Links the port `output` ("node:port") to the stream's input with pw-link, once; true
    // when linked. (The input port's name differs between PipeWire releases.)
    bool LinkFrom(const std::string& output) const;

private:
    static void OnProcess(void* data);
    static void OnParamChanged(void* data, std::uint32_t id, const spa_pod* param);

    const std::string m_name;
    const Handlers m_handlers;
    const bool m_headerMeta;
    pw_thread_loop* m_loop = nullptr;
    pw_stream* m_stream = nullptr;
    bool m_connected = false;
};

}  // namespace testing_support
