// CDidiCommunication: the peer link. It holds the link block that travels in the picture
// and the mouse state, runs the link's states on the messages it reads from the peer,
// starts and stops the shared tool through IToolStatusCB, and renders each frame (3D
// engine, outgoing message, code strip).
//
// Locks: the block lock (decoder callbacks, mouse reports) before the message lock
// (current message and tool). IToolStatusCB is always called with no lock held: the
// tool manager answers on the UI thread (the start question waits for the user), and
// the UI thread takes the block lock for every mouse event on the preview. What a call
// needs is taken under the locks, the call is made, and its answer applied under them
// again. RenderFrame never takes the block lock; the block's engine bytes and the mouse
// state are shared with RenderFrame under a short frame lock.
//
// The callback holds no reference: a call made with it is counted under the callback lock,
// and SetToolStatusCallback and StopDecoding return only when no call is running (serving
// the messages sent to the calling thread meanwhile, since the call may be waiting for
// that very thread). So after SetToolStatusCallback(nullptr) the old callback may go, and
// after StopDecoding the decoder calls nothing more.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "jovixserv/common/Section.h"
#include "jovixserv/engine/link/IDidiMessage.h"
#include "jovixserv/engine/link/IMouseEvents.h"
#include "jovixserv/engine/link/IToolStatusCB.h"
#include "jovixserv/engine/link/MessageFactory.h"
#include "jovixserv/engine/records/DidiLinkBlock.h"
#include "jovixserv/engine/records/FaceData.h"
#include "jovixserv/engine/records/ImageDescriptor.h"
#include "jovixserv/engine/records/LinkMouseState.h"
#include "outside/rodaraduvid/IDecodeResult.h"
#include "platform/user/WinDef.h"

enum DidiLinkState : std::int32_t {
    DIDI_LINK_IDLE = 0,       // no peer picture
    DIDI_LINK_FOUND = 1,      // the peer's picture is found, CONN is sent
    DIDI_LINK_CONNECTED = 2,
    DIDI_LINK_TOOL_RUNNING = 3,
};

// The link is not in the state the operation needs.
constexpr HRESULT DIDI_E_WRONG_STATE = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x000A);
// No tool-status callback is set.
constexpr HRESULT DIDI_E_NO_CALLBACK = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x000B);
// A tool is already current.
constexpr HRESULT DIDI_E_TOOL_CURRENT = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x000C);
// No tool is current (a success code).
constexpr HRESULT DIDI_S_NO_TOOL = MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_ITF, 0x006F);

class CDidiCommunication : public IMouseEvents, public IDecodeResult {
public:
    // Longest tool name whose SELT request fits the block's text.
    static constexpr std::size_t kMaxToolName = 33;

    CDidiCommunication();
    ~CDidiCommunication();
    CDidiCommunication(const CDidiCommunication&) = delete;
    CDidiCommunication& operator=(const CDidiCommunication&) = delete;

    // Replaces the callback; a call made with the previous one has ended when it returns.
    void SetToolStatusCallback(IToolStatusCB* callback);
    DidiLinkState GetState() const { return m_state.load(); }
    IMouseEvents* GetMouseEvents() { return this; }

    HRESULT StartDecoding(HWND window);
    // Stops the decoder; none of its callbacks runs any more when it returns.
    HRESULT StopDecoding();
    HRESULT StartTool(const char* tool);
    HRESULT StopTool();
    HRESULT RenderFrame(const ImageDescriptor* in, const ImageDescriptor* out, const FaceData* face);

    // IUnknown: a member, not reference counted.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // IMouseEvents
    HRESULT STDMETHODCALLTYPE OnMouseEvent(int x, int y, int flags) override;

    // IDecodeResult, on the decoder's thread
    void OnDecodeResult(const unsigned char* block) override;
    int OnDecoderQuery(int first, int second) override;
    void OnDecoderStatus(int status) override;
    void OnRemoteMouse(int x, int y, int flags) override;

    // The current outgoing message's text, empty when nothing is sent.
    std::string CurrentMessageText();
    std::string CurrentTool();

private:
    // A tool-status call decided under the locks, made after they are left.
    struct ToolCall {
        enum class Kind { None, Ask, Stop } kind = Kind::None;
        std::string tool;
    };

    ToolCall HandleMessage(IDidiMessage* message);
    // Makes `call` (no lock may be held) and applies the answer to a start question.
    void MakeToolCall(const ToolCall& call);
    // The callback for one call, counted as running (null: none set), and the call's end.
    IToolStatusCB* BeginCallback();
    void EndCallback();
    // Waits until no callback call runs, serving the messages sent to this thread.
    void WaitForCallbacks();
    // Writes the outgoing message into `block` (bytes 0-3 zeroed first).
    void SerializeOutgoing(DidiLinkBlock& block);
    // Replaces the current message; the caller holds the message lock. A NULL `value`
    // makes a message without parameters.
    void Replace(int type, bool response, const char* name, const char* value);
    bool CurrentIs(int type, bool response) const;
    // The stop call for the current tool; the caller holds the message lock.
    ToolCall StopCall() const { return ToolCall{ToolCall::Kind::Stop, m_tool}; }
    void SetState(DidiLinkState state) { m_state.store(state); }
    static void StoreMouse(std::int32_t& x, std::int32_t& y, std::int32_t& event, int newX, int newY, int flags);

    // Written under m_blockLock and m_frameLock both; RenderFrame reads and writes them
    // under m_frameLock alone.
    DidiLinkBlock m_block{};
    LinkMouseState m_mouse{};
    Wrappers::CSection m_blockLock;
    Wrappers::CSection m_messageLock;
    std::mutex m_frameLock;  // m_block and m_mouse against RenderFrame
    std::atomic<DidiLinkState> m_state{DIDI_LINK_IDLE};  // atomic
    CMessageFactory m_factory;  // keeps no state
    std::unique_ptr<IDidiMessage> m_message;  // guarded by m_messageLock
    std::atomic<IToolStatusCB*> m_callback{nullptr};  // set under m_callbackLock
    std::mutex m_callbackLock;
    int m_callsRunning = 0;  // guarded by m_callbackLock
    std::string m_tool;      // guarded by m_messageLock
};
