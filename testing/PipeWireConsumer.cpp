/*
 * Receives video pictures through libpipewire on a separate thread. The constructor makes the
 * loop, then the stream on it, offers one format and starts the thread; from then on PipeWire
 * calls OnParamChanged when the format changes and OnProcess when a buffer is ready, and both pass
 * the data on to the handlers. Whatever the handlers share with the test's own thread needs its
 * own synchronisation.
 */
#include "testing/PipeWireConsumer.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>

#include <utility>

#include "testing/PipeWireDaemon.h"

namespace testing_support {

PipeWireConsumer::PipeWireConsumer(const std::string& name, Handlers handlers, bool headerMeta)
    : m_name(name), m_handlers(std::move(handlers)), m_headerMeta(headerMeta) {
    pw_init(nullptr, nullptr);
    m_loop = pw_thread_loop_new(m_name.c_str(), nullptr);
    // The stream keeps a pointer to this table, not a copy, so the table has to outlive the
    // constructor.
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.process = &PipeWireConsumer::OnProcess;
        e.param_changed = &PipeWireConsumer::OnParamChanged;
        return e;
    }();
    m_stream = pw_stream_new_simple(pw_thread_loop_get_loop(m_loop), m_name.c_str(),
                                    pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                      "Capture", PW_KEY_NODE_NAME, m_name.c_str(), nullptr),
                                    &events, this);
    std::uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    // The offer fixes only the pixel format; size and frame rate are left open for the producer to
    // decide.
    const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
        SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx)))};
    // The stream is connected before the loop's thread runs, so no loop lock is taken here; with
    // the thread running, this call would need it.
    m_connected =
        pw_stream_connect(m_stream, PW_DIRECTION_INPUT, PW_ID_ANY,
                          static_cast<pw_stream_flags>(PW_STREAM_FLAG_MAP_BUFFERS), params, 1) >= 0 &&
        pw_thread_loop_start(m_loop) >= 0;
}

PipeWireConsumer::~PipeWireConsumer() {
    // Stopping joins the thread, so no callback is running when the stream is destroyed; the
    // stream in turn goes before the loop it was made on.
    if (m_loop != nullptr) pw_thread_loop_stop(m_loop);
    if (m_stream != nullptr) pw_stream_destroy(m_stream);
    if (m_loop != nullptr) pw_thread_loop_destroy(m_loop);
}

bool PipeWireConsumer::LinkFrom(const std::string& output) const {
    for (const char* port : {":input_0", ":in_0"})
        if (PipeWireDaemon::Link(output, m_name + port)) return true;
    return false;
}

void PipeWireConsumer::OnProcess(void* data) {
    auto* self = static_cast<PipeWireConsumer*>(data);
    pw_buffer* buffer = pw_stream_dequeue_buffer(self->m_stream);
    if (buffer == nullptr) return;
    if (self->m_handlers.picture) self->m_handlers.picture(*buffer->buffer);
    // A dequeued buffer that is not queued again is lost to the stream, which would run dry after
    // a few pictures.
    pw_stream_queue_buffer(self->m_stream, buffer);
}

void PipeWireConsumer::OnParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
    auto* self = static_cast<PipeWireConsumer*>(data);
    // A null param means that the format was cleared, so there is nothing to report.
    if (id != SPA_PARAM_Format || param == nullptr) return;
    if (self->m_handlers.format) self->m_handlers.format(*param);
    if (!self->m_headerMeta) return;
    std::uint8_t buffer[256];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
        SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))))};
    pw_stream_update_params(self->m_stream, params, 1);
}

}  // namespace testing_support
