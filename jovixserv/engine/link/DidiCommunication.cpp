/*
 * Runs the link to a peer whose data blocks travel as a code strip inside the video picture.
 * Received blocks come in through OnDecodeResult, which stores them and lets HandleMessage advance
 * the link state and choose the next message; RenderFrame draws a frame and stamps the current
 * message into it, again in each frame until it is replaced. m_blockLock is taken before
 * m_frameLock or m_messageLock, and those two are not held together. Calls to the tool callback
 * are returned as a ToolCall and made after the locks are released.
 */
#include "jovixserv/engine/link/DidiCommunication.h"

#include <cstring>
#include <thread>

#include "dezuzevov/Dezuzevov.h"
#include "jovixserv/common/TracePoint.h"
#include "jovixserv/engine/records/CodeStripGeometry.h"
#include "outside/doviv3dengine/Doviv3Dengine.h"
#include "outside/rodaraduvid/Rodaraduvid.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Handle.h"
#include "platform/kernel/Wait.h"
#include "platform/user/Messages.h"

namespace {

// Looks at the first parameter only; a message without one matches nothing.
bool ParamIs(IDidiMessage* message, const char* value) {
    const char* first = message->GetParamValue(0);
    return first != nullptr && std::strcmp(first, value) == 0;
}

// A frame the strip can be stamped into: rows of exactly the strip's frame.
bool CanStamp(const ImageDescriptor* out) {
    return out->stride == static_cast<std::int32_t>(CodeStripGeometry::kRowBytes) &&
           out->height >= CodeStripGeometry::kFirstRow + CodeStripGeometry::kRowCount;
}

// The input picture unchanged in the output frame.
void CopyPicture(const ImageDescriptor* in, const ImageDescriptor* out) {
    // If both descriptors share one buffer the picture is already in place, and copying it onto
    // itself is not allowed for memcpy. Pictures of different sizes are not scaled, so the output
    // stays as it is.
    if (in->data == out->data || in->width != out->width || in->height != out->height) return;
    const std::size_t rowBytes = static_cast<std::size_t>(out->width) * 3;
    // Rows are copied one by one because the strides may differ. A stride shorter than a row, a
    // negative one included, is refused, as the copy would run outside the row.
    if (in->stride < static_cast<std::int32_t>(rowBytes) || out->stride < static_cast<std::int32_t>(rowBytes)) return;
    for (std::int32_t row = 0; row < out->height; ++row)
        std::memcpy(out->data + static_cast<std::size_t>(row) * out->stride,
                    in->data + static_cast<std::size_t>(row) * in->stride, rowBytes);
}

}  // namespace

CDidiCommunication::CDidiCommunication() {
    // -1 lies outside the picture and stands until the first event stores a position.
    m_mouse.remoteX = m_mouse.remoteY = m_mouse.localX = m_mouse.localY = -1;
}

// RenderFrame notes each sent block under this object's address, so the notes must go before the
// address can belong to another object.
CDidiCommunication::~CDidiCommunication() { RodaraduvidForgetSentBlocks(this); }

HRESULT CDidiCommunication::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IMouseEvents || riid == IID_IUnknown) {
        *object = static_cast<IMouseEvents*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT CDidiCommunication::StartDecoding(HWND window) {
    if (window == nullptr) return TRACE_POINT().Check(E_INVALIDARG);
    // Only the listed codes count as failures; every other value means that decoding has started.
    switch (RodaraduvidStart(window, this)) {
    case -5:
    case -3:
    case -1:
        return TRACE_POINT().Check(E_FAIL);
    case -2:
        return TRACE_POINT().Check(E_INVALIDARG);
    default:
        return S_OK;
    }
}

// When this returns, no call into the old callback is running any more, so its owner may destroy
// it. It must not be called from inside a callback: that call is itself counted, and the wait
// would never end.
void CDidiCommunication::SetToolStatusCallback(IToolStatusCB* callback) {
    {
        std::lock_guard guard(m_callbackLock);
        m_callback.store(callback);
    }
    WaitForCallbacks();
}

HRESULT CDidiCommunication::StopDecoding() {
    // The decoder's thread is waited for on another thread while this one serves the
    // messages sent to it: a callback running on the decoder's thread may be waiting for
    // this thread's answer.
    HANDLE stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Without an event there is nothing to wait on while serving messages, so the decoder is
    // stopped directly on this thread.
    if (stopped == nullptr) {
        RodaraduvidStop();
        return S_OK;
    }
    std::thread stopper([stopped] {
        RodaraduvidStop();
        SetEvent(stopped);
    });
    // Only sent messages wake the wait; posted ones stay in the queue for the normal message loop.
    while (MsgWaitForMultipleObjects(1, &stopped, FALSE, INFINITE, QS_SENDMESSAGE) != WAIT_OBJECT_0) {
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // serves the sent messages
    }
    // The event is closed after the join, because the other thread still uses the handle in
    // SetEvent.
    stopper.join();
    CloseHandle(stopped);
    WaitForCallbacks();
    return S_OK;
}

IToolStatusCB* CDidiCommunication::BeginCallback() {
    // The pointer is read and the call counted under one lock. SetToolStatusCallback thus either
    // swaps the pointer first or finds the call in the count. A null callback is not counted, so
    // EndCallback belongs only to a non-null result.
    std::lock_guard guard(m_callbackLock);
    IToolStatusCB* callback = m_callback.load();
    if (callback != nullptr) ++m_callsRunning;
    return callback;
}

void CDidiCommunication::EndCallback() {
    std::lock_guard guard(m_callbackLock);
    --m_callsRunning;
}

void CDidiCommunication::WaitForCallbacks() {
    for (;;) {
        {
            std::lock_guard guard(m_callbackLock);
            if (m_callsRunning == 0) return;
        }
        // With no handles to wait for, this sleeps up to 10 ms but wakes at once for a sent
        // message. The running callback may be waiting for this thread to answer one, so a plain
        // sleep could block both.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_SENDMESSAGE);
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // serves the sent messages
    }
}

HRESULT CDidiCommunication::StartTool(const char* tool) {
    if (tool == nullptr) return E_INVALIDARG;
    // A longer name would not fit the block's text: the peer could never read the request.
    if (std::strlen(tool) > kMaxToolName) return E_INVALIDARG;
    if (GetState() != DIDI_LINK_CONNECTED) return DIDI_E_WRONG_STATE;
    if (m_callback.load() == nullptr) return DIDI_E_NO_CALLBACK;
    Wrappers::CSectionGuard guard(m_messageLock);
    if (!m_tool.empty()) return DIDI_E_TOOL_CURRENT;
    // The request now goes out with each stamped frame. m_tool is set with it under the same lock,
    // since HandleMessage accepts the peer's answer only while a tool is named.
    Replace(DIDI_MESSAGE_SELT, false, "N", tool);
    m_tool = tool;
    return S_OK;
}

// Only asks for the stop. m_tool and the state stay as they are until the peer's answer reaches
// HandleMessage or the link is lost.
HRESULT CDidiCommunication::StopTool() {
    Wrappers::CSectionGuard guard(m_messageLock);
    if (m_tool.empty()) return DIDI_S_NO_TOOL;
    if (GetState() != DIDI_LINK_TOOL_RUNNING) return DIDI_E_WRONG_STATE;
    if (m_callback.load() == nullptr) return DIDI_E_NO_CALLBACK;
    Replace(DIDI_MESSAGE_STTL, false, nullptr, nullptr);
    return S_OK;
}

HRESULT CDidiCommunication::RenderFrame(const ImageDescriptor* in, const ImageDescriptor* out, const FaceData* face) {
    if (in == nullptr || out == nullptr || in->data == nullptr || out->data == nullptr)
        return TRACE_POINT().Check(E_POINTER);

    // The engine works on copies, so that the decoder's thread can go on writing.
    std::uint8_t engineData[sizeof m_block.engineData];
    LinkMouseState mouse;
    {
        std::lock_guard guard(m_frameLock);
        std::memcpy(engineData, m_block.engineData, sizeof engineData);
        mouse = m_mouse;
    }
    int result = 0;
    const int rendered = Doviv3DengineRender(in, out, face, engineData, &mouse, &result);
    if (rendered < 0) {
        // A frame the engine cannot draw shows the camera's picture; the video goes on.
        LogError(TRACE_POINT(), E_FAIL, L"The 3D engine failed a frame with %d", rendered);
        CopyPicture(in, out);
    }

    DidiLinkBlock outgoing;
    {
        std::lock_guard guard(m_frameLock);
        // After a failed render the engine's copy is dropped, so the stored data keeps its last
        // good state.
        if (rendered >= 0) std::memcpy(m_block.engineData, engineData, sizeof engineData);
        // The events just rendered are consumed; one reported meanwhile stays for the next frame.
        if (m_mouse.remoteEvent == mouse.remoteEvent) m_mouse.remoteEvent = LinkMouseState::kEventNone;
        if (m_mouse.localEvent == mouse.localEvent) m_mouse.localEvent = LinkMouseState::kEventNone;
        outgoing = m_block;
    }
    SerializeOutgoing(outgoing);
    // A frame of another size is still a good picture; it goes out without a strip and counts as
    // success.
    if (!CanStamp(out)) return S_OK;
    RodaraduvidNoteSentBlock(this, reinterpret_cast<const unsigned char*>(&outgoing));
    if (Encode(reinterpret_cast<unsigned char*>(&outgoing), out->data) != ENCODE_OK) return TRACE_POINT().Check(E_FAIL);
    return S_OK;
}

void CDidiCommunication::SerializeOutgoing(DidiLinkBlock& block) {
    // The block is a copy of the last one received and still holds the peer's text. Clearing its
    // start keeps that text from being sent back when there is no message of our own.
    std::memset(block.text, 0, 4);
    Wrappers::CSectionGuard guard(m_messageLock);
    if (m_message) m_message->Serialize(block.text);
}

void CDidiCommunication::StoreMouse(std::int32_t& x, std::int32_t& y, std::int32_t& event, int newX, int newY,
                                    int flags) {
    // A press not yet rendered is kept.
    if (event == LinkMouseState::kEventButtonDown) return;
    x = newX;
    y = newY;
    // Only a value of exactly 0x100 is a press; other flags count as a move.
    event = flags == 0x100 ? LinkMouseState::kEventButtonDown : LinkMouseState::kEventMove;
}

HRESULT CDidiCommunication::OnMouseEvent(int x, int y, int flags) {
    Wrappers::CSectionGuard guard(m_blockLock);
    std::lock_guard frame(m_frameLock);
    StoreMouse(m_mouse.localX, m_mouse.localY, m_mouse.localEvent, x, y, flags);
    return S_OK;
}

void CDidiCommunication::OnRemoteMouse(int x, int y, int flags) {
    Wrappers::CSectionGuard guard(m_blockLock);
    std::lock_guard frame(m_frameLock);
    StoreMouse(m_mouse.remoteX, m_mouse.remoteY, m_mouse.remoteEvent, x, y, flags);
}

int CDidiCommunication::OnDecoderQuery(int, int) { return 3; }

void CDidiCommunication::OnDecodeResult(const unsigned char* block) {
    if (block == nullptr) return;
    ToolCall call;
    {
        Wrappers::CSectionGuard guard(m_blockLock);
        char text[sizeof m_block.text];
        {
            std::lock_guard frame(m_frameLock);
            std::memcpy(&m_block, block, sizeof m_block);
            // The text is copied out so that parsing does not need m_frameLock and a frame can be
            // rendered meanwhile.
            std::memcpy(text, m_block.text, sizeof text);
        }
        IDidiMessage* message = nullptr;
        // A text that cannot be parsed ends the call here, but the rest of the block has been
        // stored and is used by the next frame.
        if (FAILED(m_factory.ParseMessage(text, &message)) || message == nullptr) return;
        std::unique_ptr<IDidiMessage> owned(message);
        call = HandleMessage(owned.get());
    }
    // Made after m_blockLock is released, since the callback may take as long as the user needs to
    // answer.
    MakeToolCall(call);
}

void CDidiCommunication::OnDecoderStatus(int status) {
    ToolCall call;
    {
        Wrappers::CSectionGuard guard(m_blockLock);
        if (status != RODARADUVID_STATUS_STANDBY && status != RODARADUVID_STATUS_CAPTURING) return;
        // Standby drops the link and its message; capturing means a peer is in sight, and the
        // connection request starts to go out. Other status values leave the state alone.
        SetState(status == RODARADUVID_STATUS_STANDBY ? DIDI_LINK_IDLE : DIDI_LINK_FOUND);
        Wrappers::CSectionGuard messages(m_messageLock);
        if (status == RODARADUVID_STATUS_STANDBY)
            m_message.reset();
        else
            Replace(DIDI_MESSAGE_CONN, false, nullptr, nullptr);
        // The tool stops with the link: the manager must not keep it marked as running.
        if (!m_tool.empty()) call = StopCall();
        m_tool.clear();
    }
    MakeToolCall(call);
}

void CDidiCommunication::MakeToolCall(const ToolCall& call) {
    if (call.kind == ToolCall::Kind::None) return;
    IToolStatusCB* callback = BeginCallback();
    switch (call.kind) {
    case ToolCall::Kind::None:
        return;
    case ToolCall::Kind::Stop:
        if (callback != nullptr) {
            callback->OnStopTool(call.tool.c_str(), 0);
            EndCallback();
        }
        return;
    case ToolCall::Kind::Ask: {
        // Without a callback nobody can accept, so the peer gets "REJ".
        const bool accepted = callback != nullptr && callback->OnStartTool(call.tool.c_str(), 0) != 0;
        if (callback != nullptr) EndCallback();
        // The locks are taken again only now, block before message as elsewhere. The answer
        // replaces whatever message was current by then.
        Wrappers::CSectionGuard guard(m_blockLock);
        Wrappers::CSectionGuard messages(m_messageLock);
        Replace(DIDI_MESSAGE_SELT, true, "Response", accepted ? "OK" : "REJ");
        // The state does not change yet: this side moves to DIDI_LINK_TOOL_RUNNING when the peer
        // reports "RUN".
        if (accepted) m_tool = call.tool;
        return;
    }
    }
}

bool CDidiCommunication::CurrentIs(int type, bool response) const {
    return m_message && m_message->GetType() == type && m_message->IsResponse() == response;
}

// The caller holds m_messageLock. The old message is dropped first, so a failed creation leaves
// none and the frames carry an empty text. A null value adds no parameter.
void CDidiCommunication::Replace(int type, bool response, const char* name, const char* value) {
    IDidiMessage* message = nullptr;
    m_message.reset();
    if (FAILED(TRACE_POINT().Check(m_factory.CreateMessage(type, response, &message)))) return;
    m_message.reset(message);
    if (value != nullptr) m_message->AddParam(name, value);
}

// Called with m_blockLock held. A tool start runs like this: our SELT request with the tool's
// name, the peer's SELT answer "OK", our STAT "RUN" and the state DIDI_LINK_TOOL_RUNNING; the peer
// follows when it reads that "RUN". Repeated messages are normal, as each one is sent in many
// frames, so the branches check state and current message before acting.
CDidiCommunication::ToolCall CDidiCommunication::HandleMessage(IDidiMessage* message) {
    const bool response = message->IsResponse();
    switch (message->GetType()) {
    case DIDI_MESSAGE_CONN: {
        Wrappers::CSectionGuard guard(m_messageLock);
        if (!response) {
            // Answering a request does not change the state; this side becomes connected through
            // the peer's "OK" or its STAT "CN".
            Replace(DIDI_MESSAGE_CONN, true, "Response", "OK");
        } else if (ParamIs(message, "OK")) {
            Replace(DIDI_MESSAGE_STAT, false, "Status", "CN");
            SetState(DIDI_LINK_CONNECTED);
        }
        break;
    }
    case DIDI_MESSAGE_STAT: {
        Wrappers::CSectionGuard guard(m_messageLock);
        const DidiLinkState state = GetState();
        if (ParamIs(message, "CN")) {
            // When already connected, "CN" matters only while our answer to a stop is still being
            // sent: it shows that the peer has read it, so the answer can give way to the plain
            // status.
            if (state == DIDI_LINK_FOUND || (state == DIDI_LINK_CONNECTED && CurrentIs(DIDI_MESSAGE_STTL, true))) {
                Replace(DIDI_MESSAGE_STAT, false, "Status", "CN");
                SetState(DIDI_LINK_CONNECTED);
            }
        } else if (ParamIs(message, "RUN") && state == DIDI_LINK_CONNECTED) {
            Replace(DIDI_MESSAGE_STAT, false, "Status", "RUN");
            SetState(DIDI_LINK_TOOL_RUNNING);
        }
        break;
    }
    case DIDI_MESSAGE_SELT: {
        const char* value = message->GetParamValue(0);
        if (value == nullptr) break;
        if (!response) {
            const std::string tool = value;
            Wrappers::CSectionGuard guard(m_messageLock);
            // Our answer is already on its way, and the peer repeats its request until it reads
            // it; without this check the user would be asked again.
            if (CurrentIs(DIDI_MESSAGE_SELT, true)) break;
            // The user is asked with no lock held (MakeToolCall): frames keep their message
            // and the preview its mouse meanwhile.
            if ((m_tool.empty() || m_tool == tool) && m_callback.load() != nullptr)
                return ToolCall{ToolCall::Kind::Ask, tool};
            // Reached when a different tool is in use or no callback is set; the user is not
            // asked.
            Replace(DIDI_MESSAGE_SELT, true, "Response", "REJ");
        } else {
            Wrappers::CSectionGuard guard(m_messageLock);
            // The peer repeats its answer in every frame until it reads our next message: only an
            // answer while our request waits (connected, the tool named) counts. A late "OK" read
            // after a stop was asked must not start the tool again with nothing running.
            if (GetState() != DIDI_LINK_CONNECTED || m_tool.empty()) break;
            if (std::strcmp(value, "OK") == 0) {
                Replace(DIDI_MESSAGE_STAT, false, "Status", "RUN");
                SetState(DIDI_LINK_TOOL_RUNNING);
            } else {
                Replace(DIDI_MESSAGE_STAT, false, "Status", "CN");
                // The tool was started here for the request; the peer refused it.
                const ToolCall stop = StopCall();
                m_tool.clear();
                return stop;
            }
        }
        break;
    }
    case DIDI_MESSAGE_STTL: {
        Wrappers::CSectionGuard guard(m_messageLock);
        if (!response)
            Replace(DIDI_MESSAGE_STTL, true, "Response", m_tool.empty() ? "FAIL" : "OK");
        else
            Replace(DIDI_MESSAGE_STAT, false, "Status", "CN");
        // Request and answer end alike: the stop call is built while m_tool still names the tool,
        // then the name is cleared and the link falls back to connected.
        const ToolCall stop = StopCall();
        SetState(DIDI_LINK_CONNECTED);
        m_tool.clear();
        return stop;
    }
    default:
        break;
    }
    return {};
}

std::string CDidiCommunication::CurrentMessageText() {
    // The buffer starts zeroed, so without a current message the result is an empty string.
    char text[DIDI_MESSAGE_TEXT_SIZE] = {};
    Wrappers::CSectionGuard guard(m_messageLock);
    if (m_message) m_message->Serialize(text);
    return text;
}

// Returns a copy made under the lock, as the decoder's thread may change the name at any time.
std::string CDidiCommunication::CurrentTool() {
    Wrappers::CSectionGuard guard(m_messageLock);
    return m_tool;
}
