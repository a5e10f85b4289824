/*
 * Offers pictures as a PipeWire video source and reports which programs link to it. Connect starts
 * a loop thread and listens to the registry; Publish creates the stream or changes its offered
 * format, and OnParamChanged then agrees on a format and buffers with the consumer. From then on
 * Push converts each picture into a free buffer and triggers the graph. Callbacks and public
 * methods share one Impl, which the public methods touch under the loop lock. Registry events
 * about links from our node drive the started and stopped reports.
 */
#include "jovixcam/pipewire/PipeWireCamSource.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "jovixcam/pipewire/CamFrameConverter.h"

namespace {

using Format = CCamFrameConverter::Format;

// Connect may run more than once in a process, while the library's initialisation is done by the
// first call alone.
std::once_flag g_pipeWireInit;

// Reads a decimal property, with 0 standing for unknown. A missing or empty text, trailing
// characters ("12a") or a value above 32 bits all give 0.
std::uint32_t NumberOf(const spa_dict* props, const char* key) {
    const char* text = props != nullptr ? spa_dict_lookup(props, key) : nullptr;
    if (text == nullptr || *text == '\0') return 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    return end != nullptr && *end == '\0' && value <= 0xFFFFFFFFul ? static_cast<std::uint32_t>(value) : 0;
}

std::string TextOf(const spa_dict* props, const char* key) {
    const char* text = props != nullptr ? spa_dict_lookup(props, key) : nullptr;
    return text != nullptr ? text : "";
}

// Maps a negotiated PipeWire format to the converter's. False means that the format is not one of
// those EnumFormat offers, and `format` is left as it was.
bool FormatOf(spa_video_format video, Format& format) {
    switch (video) {
    case SPA_VIDEO_FORMAT_BGRx: format = Format::Bgrx; return true;
    case SPA_VIDEO_FORMAT_RGBx: format = Format::Rgbx; return true;
    case SPA_VIDEO_FORMAT_YUY2: format = Format::Yuy2; return true;
    case SPA_VIDEO_FORMAT_I420: format = Format::I420; return true;
    default: return false;
    }
}

}  // namespace

// Everything tied to one connection. Its address is the data pointer of every listener, so it must
// stay in place on the heap while the hooks are attached.
struct CPipeWireCamSource::Impl {
    Events events;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    spa_hook coreListener{};
    pw_registry* registry = nullptr;
    spa_hook registryListener{};
    pw_stream* stream = nullptr;
    spa_hook streamListener{};

    Picture picture;
    // True from the moment a format matching `picture` is accepted until the next format change,
    // Publish with other values, or teardown. Push and Streaming depend on it.
    bool formatSet = false;
    pw_stream_state state = PW_STREAM_STATE_UNCONNECTED;
    Format format = Format::Bgrx;
    // 0 until the stream reaches the paused or streaming state, and again after DestroyStream.
    // While it is 0, links are not counted towards consumers.
    std::uint32_t nodeId = 0;
    std::uint64_t sequence = 0;
    std::uint64_t delivered = 0;

    struct Link {
        std::uint32_t outputNode = 0;
        std::uint32_t inputNode = 0;
    };
    struct Client {
        std::string application;
        std::uint32_t processId = 0;
    };
    struct Node {
        std::uint32_t client = 0;
        std::string application;
    };
    // A removal event carries just an id, so the ends of each link are remembered here to find the
    // consumer that it belonged to.
    std::map<std::uint32_t, Link> links;
    std::map<std::uint32_t, Node> nodes;
    std::map<std::uint32_t, Client> clients;
    std::map<std::uint32_t, int> consumers;  // consumer node -> links to our node

    // The thread is stopped first, so no callback can run while the rest is taken apart; the
    // caller must not hold the loop lock, as stopping waits for that thread. Objects then go in
    // reverse order of creation. The null checks let Connect give up at any step and leave the
    // cleanup to this destructor.
    ~Impl() {
        if (loop != nullptr) pw_thread_loop_stop(loop);
        DestroyStream();
        if (registry != nullptr) {
            spa_hook_remove(&registryListener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
        }
        if (core != nullptr) {
            spa_hook_remove(&coreListener);
            pw_core_disconnect(core);
        }
        if (context != nullptr) pw_context_destroy(context);
        if (loop != nullptr) pw_thread_loop_destroy(loop);
    }

    // Joins a node to its client. The client's application name wins over the node's own; if the
    // node or client is unknown, the name stays empty or the process id stays 0.
    Consumer ConsumerOf(std::uint32_t node) const {
        Consumer consumer;
        consumer.node = node;
        if (const auto n = nodes.find(node); n != nodes.end()) {
            consumer.application = n->second.application;
            if (const auto c = clients.find(n->second.client); c != clients.end()) {
                if (!c->second.application.empty()) consumer.application = c->second.application;
                consumer.processId = c->second.processId;
            }
        }
        return consumer;
    }

    // Every consumer is told that it stopped: the node is going down.
    void DropConsumers() {
        // The map is emptied before the callbacks run, so a handler finds no consumer still
        // counted.
        auto gone = std::move(consumers);
        consumers.clear();
        for (const auto& [node, count] : gone)
            if (events.stopped) events.stopped(ConsumerOf(node));
    }

    // Does nothing without a stream, so it can be called twice. The listener is removed before the
    // disconnect, which keeps OnStateChanged from running on a stream being destroyed. Since
    // nodeId is 0 afterwards, the later removal of its links does not report a consumer as stopped
    // a second time.
    void DestroyStream() {
        if (stream == nullptr) return;
        spa_hook_remove(&streamListener);
        pw_stream_disconnect(stream);
        pw_stream_destroy(stream);
        stream = nullptr;
        formatSet = false;
        state = PW_STREAM_STATE_UNCONNECTED;
        nodeId = 0;
        DropConsumers();
    }

    // The formats offered at the published size and rate.
    const spa_pod* EnumFormat(spa_pod_builder* builder) const {
        spa_rectangle size = SPA_RECTANGLE(static_cast<std::uint32_t>(picture.width),
                                           static_cast<std::uint32_t>(picture.height));
        spa_fraction rate = SPA_FRACTION(picture.rateNum, picture.rateDenom);
        // The I420 check decides for both YUV formats: when it fails, YUY2 is left out too and the
        // two 32-bit formats remain.
        const bool yuv = CCamFrameConverter::Fits(Format::I420, picture.width, picture.height);
        if (yuv)
            return static_cast<const spa_pod*>(spa_pod_builder_add_object(
                builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
                SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
                SPA_FORMAT_VIDEO_format,
                SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_RGBx,
                                       SPA_VIDEO_FORMAT_YUY2, SPA_VIDEO_FORMAT_I420),
                SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
                SPA_POD_Fraction(&rate)));
        // In an enum choice the first value is the preferred one and is listed again among the
        // alternatives, so 3 counts BGRx twice and RGBx once.
        return static_cast<const spa_pod*>(spa_pod_builder_add_object(
            builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
            SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_RGBx),
            SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)));
    }

    // ---- PipeWire's callbacks (on its loop thread)

    static void OnCoreError(void* data, std::uint32_t id, int, int res, const char*) {
        auto* self = static_cast<Impl*>(data);
        // Errors on other objects, or with another code, are ignored; a broken pipe on the core
        // itself means that the connection is lost.
        if (id == PW_ID_CORE && res == -EPIPE && self->events.disconnected) self->events.disconnected();
    }

    // Records clients, nodes and links as the registry announces them. A consumer may hold several
    // links to our node: the first raises its count from 0 to 1 and reports it as started, while a
    // second makes it 2 and reports nothing.
    static void OnGlobal(void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                         const spa_dict* props) {
        auto* self = static_cast<Impl*>(data);
        if (std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0) {
            Client client;
            client.application = TextOf(props, PW_KEY_APP_NAME);
            client.processId = NumberOf(props, PW_KEY_APP_PROCESS_ID);
            // The process id the client states for itself is preferred; the one PipeWire holds for
            // the connection fills in when that is missing or unreadable.
            if (client.processId == 0) client.processId = NumberOf(props, PW_KEY_SEC_PID);
            self->clients[id] = std::move(client);
        } else if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
            self->nodes[id] = Node{NumberOf(props, PW_KEY_CLIENT_ID), TextOf(props, PW_KEY_APP_NAME)};
        } else if (std::strcmp(type, PW_TYPE_INTERFACE_Link) == 0) {
            const Link link{NumberOf(props, PW_KEY_LINK_OUTPUT_NODE), NumberOf(props, PW_KEY_LINK_INPUT_NODE)};
            self->links[id] = link;
            // The test for 0 matters because NumberOf also gives 0 for a link without an output
            // node, which would otherwise match a node id not yet known. The count goes up even if
            // no started handler is set.
            if (self->nodeId != 0 && link.outputNode == self->nodeId && ++self->consumers[link.inputNode] == 1 &&
                self->events.started)
                self->events.started(self->ConsumerOf(link.inputNode));
        }
    }

    // The counterpart of OnGlobal: the consumer's count goes down with each link, and stopped is
    // reported when it reaches 0. With two links, the first removal leaves 1 and stays silent.
    static void OnGlobalRemove(void* data, std::uint32_t id) {
        auto* self = static_cast<Impl*>(data);
        if (const auto link = self->links.find(id); link != self->links.end()) {
            // A copy, because erasing the entry ends the life of what the iterator points to.
            const Link gone = link->second;
            self->links.erase(link);
            const auto consumer = self->consumers.find(gone.inputNode);
            if (self->nodeId != 0 && gone.outputNode == self->nodeId && consumer != self->consumers.end() &&
                --consumer->second == 0) {
                const Consumer who = self->ConsumerOf(gone.inputNode);
                self->consumers.erase(consumer);
                if (self->events.stopped) self->events.stopped(who);
            }
            return;
        }
        // The event does not tell the type, and ids are shared by all kinds of object, so both
        // maps are tried; erasing an absent id has no effect.
        self->nodes.erase(id);
        self->clients.erase(id);
    }

    static void OnStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*) {
        auto* self = static_cast<Impl*>(data);
        self->state = state;
        // The node has its id from the daemon by the time it is paused or streaming, so it is read
        // in these states.
        if (self->stream != nullptr && (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING))
            self->nodeId = pw_stream_get_node_id(self->stream);
    }

    // Runs when the consumer and the stream settle on a format, or drop it (a null `param`).
    // formatSet is cleared first, so each early return leaves Push idle until an acceptable format
    // comes.
    static void OnParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
        auto* self = static_cast<Impl*>(data);
        if (id != SPA_PARAM_Format) return;
        self->formatSet = false;
        if (param == nullptr) return;
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0 || !FormatOf(info.format, self->format)) return;
        // A format for a size that Publish has since replaced is refused here, as buffers would be
        // laid out for the wrong picture.
        if (static_cast<int>(info.size.width) != self->picture.width ||
            static_cast<int>(info.size.height) != self->picture.height)
            return;
        const auto stride = static_cast<std::int32_t>(CCamFrameConverter::Stride(self->format, self->picture.width));
        const auto bytes = static_cast<std::int32_t>(
            CCamFrameConverter::FrameBytes(self->format, self->picture.width, self->picture.height));
        std::uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod* params[2];
        // One block per buffer, because Push writes the whole frame into datas[0]. Four buffers
        // are preferred, and any number from 2 to 16 is accepted.
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
            SPA_POD_Int(bytes), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride), SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
        // Asks for a header beside each buffer, in which Push puts the time stamp and the sequence
        // number.
        params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
            SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
        pw_stream_update_params(self->stream, params, 2);
        self->formatSet = true;
    }

    // Pictures are queued as they arrive (Push). Called on the data thread (the stream is made
    // with PW_STREAM_FLAG_RT_PROCESS): otherwise each picture would wake the loop thread twice,
    // once for the trigger and once when the consumer gives the buffer back, to run nothing.
    static void OnProcess(void*) {}
};

namespace {

// The listener hooks keep a pointer to these tables, which therefore need static storage. Members
// not set here stay null, and PipeWire skips those events.
const pw_core_events kCoreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = &CPipeWireCamSource::Impl::OnCoreError;
    return events;
}();

const pw_registry_events kRegistryEvents = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = &CPipeWireCamSource::Impl::OnGlobal;
    events.global_remove = &CPipeWireCamSource::Impl::OnGlobalRemove;
    return events;
}();

const pw_stream_events kStreamEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = &CPipeWireCamSource::Impl::OnStateChanged;
    events.param_changed = &CPipeWireCamSource::Impl::OnParamChanged;
    events.process = &CPipeWireCamSource::Impl::OnProcess;
    return events;
}();

// Holds PipeWire's loop lock for a scope.
class LoopLock {
public:
    // Keeps the loop thread out of its callbacks for as long as the object lives, so that Impl can
    // be read or changed from another thread.
    explicit LoopLock(pw_thread_loop* loop) : m_loop(loop) { pw_thread_loop_lock(m_loop); }
    ~LoopLock() { pw_thread_loop_unlock(m_loop); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pw_thread_loop* m_loop;
};

}  // namespace

std::unique_ptr<CPipeWireCamSource> CPipeWireCamSource::Connect(Events events, std::string& why) {
    std::call_once(g_pipeWireInit, [] { pw_init(nullptr, nullptr); });
    auto impl = std::make_unique<Impl>();
    impl->events = std::move(events);
    impl->loop = pw_thread_loop_new("dezodu-pipewire", nullptr);
    if (impl->loop == nullptr) {
        why = "cannot make PipeWire's loop";
        return nullptr;
    }
    impl->context = pw_context_new(pw_thread_loop_get_loop(impl->loop), nullptr, 0);
    // The context is made before the thread starts, so it needs no lock; everything after the
    // start does.
    if (impl->context == nullptr || pw_thread_loop_start(impl->loop) < 0) {
        why = "cannot start PipeWire's loop";
        return nullptr;
    }
    {
        // The inner scope matters on failure as well: the lock is released before `impl` is
        // destroyed, and the destructor can then stop the thread.
        LoopLock lock(impl->loop);
        impl->core = pw_context_connect(impl->context, nullptr, 0);
        if (impl->core == nullptr) {
            why = std::string("no PipeWire daemon answers (") + std::strerror(errno) + ")";
            return nullptr;
        }
        pw_core_add_listener(impl->core, &impl->coreListener, &kCoreEvents, impl.get());
        impl->registry = pw_core_get_registry(impl->core, PW_VERSION_REGISTRY, 0);
        // Without a registry the connection is still returned, but no links are seen and no
        // consumer is reported.
        if (impl->registry != nullptr)
            pw_registry_add_listener(impl->registry, &impl->registryListener, &kRegistryEvents, impl.get());
    }
    return std::unique_ptr<CPipeWireCamSource>(new CPipeWireCamSource(std::move(impl)));
}

CPipeWireCamSource::CPipeWireCamSource(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

// The stream goes under the lock while the thread still runs. The lock must be released before the
// reset, which stops the thread and destroys the loop that the lock belongs to. Consumers still
// linked are reported as stopped on the calling thread.
CPipeWireCamSource::~CPipeWireCamSource() {
    {
        LoopLock lock(m_impl->loop);
        m_impl->DestroyStream();
    }
    m_impl.reset();
}

bool CPipeWireCamSource::Publish(const Picture& picture) {
    if (picture.width < 1 || picture.height < 1 || picture.rateNum == 0 || picture.rateDenom == 0) return false;
    LoopLock lock(m_impl->loop);
    Impl& impl = *m_impl;
    // Repeating the current size and rate leaves the consumers' agreed format alone.
    if (impl.stream != nullptr && impl.picture == picture) return true;
    impl.picture = picture;
    // The format object is built inside this array, so it must stay in scope until the calls that
    // take `params` return.
    std::uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[1] = {impl.EnumFormat(&builder)};
    if (impl.stream != nullptr) {
        // A new size or rate: the consumers negotiate the format anew.
        impl.formatSet = false;
        // The node, its id and its consumers stay. Push drops pictures until OnParamChanged
        // accepts a format of the new size.
        return pw_stream_update_params(impl.stream, params, 1) >= 0;
    }
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Camera",
        PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_NODE_NAME, "dezodu", PW_KEY_NODE_DESCRIPTION, "Dezodu",
        PW_KEY_NODE_NICK, "Dezodu", nullptr);
    // The stream takes ownership of `props`, even on failure, so they are not freed here.
    impl.stream = pw_stream_new(impl.core, "Dezodu", props);
    if (impl.stream == nullptr) return false;
    pw_stream_add_listener(impl.stream, &impl.streamListener, &kStreamEvents, &impl);
    // As the driver, this node sets the pace of the graph, which is why Push triggers each cycle.
    // Mapped buffers give Push a plain pointer to write through.
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS |
                                                    PW_STREAM_FLAG_RT_PROCESS);
    if (pw_stream_connect(impl.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0) {
        impl.DestroyStream();
        return false;
    }
    // Counting starts anew with a new node, but goes on through a change of size or rate.
    impl.delivered = 0;
    return true;
}

// The connection and the registry stay up, so Publish can create a new node later. The stopped
// handlers run on the calling thread, with the loop lock held.
void CPipeWireCamSource::Withdraw() {
    LoopLock lock(m_impl->loop);
    m_impl->DestroyStream();
}

bool CPipeWireCamSource::Published() const {
    LoopLock lock(m_impl->loop);
    return m_impl->stream != nullptr;
}

bool CPipeWireCamSource::Streaming() const {
    LoopLock lock(m_impl->loop);
    return m_impl->stream != nullptr && m_impl->formatSet && m_impl->state == PW_STREAM_STATE_STREAMING;
}

std::uint32_t CPipeWireCamSource::NodeId() const {
    LoopLock lock(m_impl->loop);
    return m_impl->nodeId;
}

std::uint64_t CPipeWireCamSource::Delivered() const {
    LoopLock lock(m_impl->loop);
    return m_impl->delivered;
}

// Holds the lock from the checks to the trigger, so the format and size cannot change while a
// frame is written. A picture that cannot be taken is dropped, not kept for later.
void CPipeWireCamSource::Push(const std::uint8_t* rgb24, int width, int height, std::uint64_t monotonicNs) {
    if (rgb24 == nullptr) return;
    LoopLock lock(m_impl->loop);
    Impl& impl = *m_impl;
    if (impl.stream == nullptr || !impl.formatSet || width != impl.picture.width || height != impl.picture.height)
        return;
    if (pw_stream_get_state(impl.stream, nullptr) != PW_STREAM_STATE_STREAMING) return;
    pw_buffer* buffer = pw_stream_dequeue_buffer(impl.stream);
    if (buffer == nullptr) return;  // the consumer still holds every buffer: this picture is skipped
    spa_buffer* spa = buffer->buffer;
    const std::size_t bytes = CCamFrameConverter::FrameBytes(impl.format, width, height);
    spa_data& data = spa->datas[0];
    // An unmapped or too small buffer is marked empty yet still queued below, since a dequeued
    // buffer that is not given back would be lost to the stream. It does not count as delivered.
    if (data.data == nullptr || data.maxsize < bytes) {
        data.chunk->size = 0;
    } else {
        CCamFrameConverter::Convert(impl.format, rgb24, width, height, static_cast<std::uint8_t*>(data.data));
        data.chunk->offset = 0;
        data.chunk->size = static_cast<std::uint32_t>(bytes);
        data.chunk->stride = static_cast<std::int32_t>(CCamFrameConverter::Stride(impl.format, width));
        data.chunk->flags = SPA_CHUNK_FLAG_NONE;
        ++impl.delivered;
    }
    // The header is absent if it was not negotiated, and the picture then goes out without a time
    // stamp.
    if (auto* header = static_cast<spa_meta_header*>(spa_buffer_find_meta_data(spa, SPA_META_Header, sizeof(spa_meta_header)));
        header != nullptr) {
        header->flags = 0;
        header->offset = 0;
        header->pts = static_cast<std::int64_t>(monotonicNs);
        header->dts_offset = 0;
        // Advances for each buffer sent with a header, empty ones included, and runs on across
        // Withdraw and Publish, so it can differ from `delivered`.
        header->seq = impl.sequence++;
    }
    pw_stream_queue_buffer(impl.stream, buffer);
    // The buffer has to be queued before the trigger, which starts the graph cycle that hands it
    // to the consumer.
    pw_stream_trigger_process(impl.stream);
}
