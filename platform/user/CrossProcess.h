// Windows of other processes: internals of the window area.
//
// Window handles carry their process's id (WindowRecord.cpp), so a handle reaches its
// window from any process of the user.
//
// Directory: every top-level window (not message-only, no parent) is written down in its
// process's file "proc.<pid>/win" in the runtime folder: a table of fixed slots (handle,
// thread, styles, class, title and the first 128 extra window bytes) that only the owner
// writes, each slot under a sequence count, so that other processes read a consistent copy
// without a lock. FindWindow, EnumWindows, IsWindow, GetWindowLong, GetWindowText and
// GetWindowThreadProcessId read it for windows of other processes. A process that ended
// leaves its folder behind without the flock on its "lock" file: readers skip it and remove it.
//
// Messages: every process with a directory listens on the Unix socket "proc.<pid>/sock".
// A sender connects (one connection per request in flight, kept for later requests),
// writes the request and reads the answer; while it waits it serves messages sent to its
// own thread, so two processes that send to each other do not deadlock. Besides window
// messages the socket carries byte requests (ExchangeBytes), whose answer is bytes too:
// the COM layer's calls between processes. The listener
// checks the peer's user id (SO_PEERCRED) on every connection and refuses other users. On
// the receiving side a posted message goes into the window thread's queue; a sent one is
// handed to the window's thread as a message sent from another thread, and its result goes
// back. WM_COPYDATA carries its COPYDATASTRUCT and the bytes it points to (at most 64 MiB);
// the receiver sees them in its own memory for the duration of the call. Messages whose
// parameters point into the sender's memory do not cross, nor do a WM_TIMER that names a
// procedure and WM_DESTROY or WM_NCDESTROY (the receiver refuses them whatever was sent). The listener's
// connections, memory and patience are limited (MessageServerLimits below).
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/user/Window.h"

namespace platform {

class WindowRecord;

// The process id a window handle names (0 for none), and whether it is another process's.
DWORD WindowHandleProcess(HWND hwnd);
bool IsForeignWindowHandle(HWND hwnd);

constexpr size_t kPublishedExtraBytes = 128;

struct WindowInfo {
    HWND hwnd = nullptr;
    DWORD processId = 0;
    DWORD threadId = 0;
    LONG style = 0;
    LONG exStyle = 0;
    std::wstring className;
    std::wstring title;
    std::vector<BYTE> extra;  // the first bytes of the window's extra bytes
};

// Writes the window into this process's directory when it is top-level (again after a
// change), or takes it out when it no longer is. Never call with the window's lock held.
void PublishWindow(const WindowRecord& window);
void UnpublishWindow(HWND hwnd);
// Windows of other live processes, in process id and slot order.
std::vector<WindowInfo> ForeignWindows();
std::optional<WindowInfo> ForeignWindow(HWND hwnd);
// Every top-level window of the class `className` with the title `windowName` (null: any),
// this process's first and then other live processes', found in one walk of the directory,
// each with its process and its published extra bytes. FindWindowEx walks the directory on
// every call, so finding N windows with it one after the other costs N walks.
std::vector<WindowInfo> FindTopLevelWindows(LPCWSTR className, LPCWSTR windowName);
// A count that changes whenever any process of the user publishes, changes or takes out a
// top-level window, so a caller can keep what it found until the count moves. Windows of a
// process that dies go without a change of the count. 0 when the count is not available.
uint64_t WindowDirectoryGeneration();

// Delivery to a window of another process. False with the last error set when the window or
// its process is gone, the peer refused us or the time-out passed (ERROR_TIMEOUT).
struct CopyData {
    ULONG_PTR kind = 0;
    std::vector<BYTE> bytes;
};
bool PostToForeignWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
bool SendToForeignWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, const CopyData* data,
                         DWORD timeoutMs, LRESULT& result);

// Reads and the few changes that another process of the user may make on our windows,
// child windows included (they are not in the directory): answered by the owner, the
// reads on the connection's thread, the changes (ShowWindow, SetWindowPos) on the window's
// thread. Everything else stays refused across processes.
enum class WindowCall : uint32_t {
    IsWindow = 1,
    GetParent,
    IsVisible,
    IsEnabled,
    GetDlgItem,     // args: id
    GetLong,        // args: index, size (4 or 8); styles, id, parent and extra bytes only
    ShowWindow,     // args: command
    SetWindowPos,   // args: insert after, x, y, width, height, flags
    ActiveWindow,   // the process's active window (no window needed)
    FocusWindow,    // the process's focus window (no window needed)
};
constexpr size_t kWindowCallArgs = 6;
// False with the last error set when the window or its process is gone, the owner refused
// the call (ERROR_ACCESS_DENIED) or the call failed there (its last error).
bool CallForeignWindow(HWND hwnd, WindowCall call, const int64_t (&args)[kWindowCallArgs], int64_t& result);
// A call whose answer is a BOOL: FALSE also when the call failed.
BOOL ForeignWindowBool(HWND hwnd, WindowCall call, std::initializer_list<int64_t> args);
// A call that names no window (ActiveWindow, FocusWindow), to the process `pid`.
bool CallForeignProcess(DWORD pid, WindowCall call, int64_t& result);

// While a window procedure handles a message sent from another process: that process's id,
// as the socket's peer credentials give it (not what the message says). 0 otherwise.
DWORD SenderProcessId();

// Byte requests. The handler runs on the connection's own thread with the peer's process
// id (from its credentials) and the request, and fills the answer; it may hand work to
// another thread and wait. Requests and answers are at most 64 MiB.
using ByteRequestHandler = std::function<void(DWORD peerPid, const std::vector<BYTE>& request,
                                              std::vector<BYTE>& reply)>;
void SetByteRequestHandler(ByteRequestHandler handler);
// Sends `request` to the process `pid` and waits for its answer, serving messages sent to
// the calling thread meanwhile. ERROR_SUCCESS; ERROR_CONNECTION_REFUSED when the process
// cannot be reached (nothing was delivered); ERROR_ACCESS_DENIED when the peer is another
// user's or refused us; ERROR_BROKEN_PIPE when the connection broke after the request went
// out (the peer may have handled it: it ended meanwhile); ERROR_NOT_SUPPORTED when the peer
// has no handler; ERROR_TIMEOUT; ERROR_INVALID_PARAMETER for a request that is too long.
DWORD ExchangeBytes(DWORD pid, const std::vector<BYTE>& request, std::vector<BYTE>& reply, DWORD timeoutMs);
// Starts this process's listener on its socket (idempotent); false when it cannot.
bool StartMessageServer();

// Peer checks of the message socket. The source gives a connection's peer credentials;
// tests replace it to play a peer of another user.
using PeerCredentialsSource = std::function<bool(int fd, ucred& peer)>;
void SetPeerCredentialsSource(PeerCredentialsSource source);
// Only the user's own processes may talk to our windows.
bool PeerAllowed(const ucred& peer);

// Limits of the message socket's listener. Each connection has a thread of its own, so
// their number is capped: a connection beyond the cap is answered ERROR_BUSY and closed.
// WM_COPYDATA bytes are taken as they arrive (never set aside for the announced size),
// and all connections together hold at most maxBufferedBytes; a request that would pass
// it drops its connection. A request must arrive whole within `stall` of its first byte,
// and a connection idle for `idle` between requests is closed (a sender reconnects).
struct MessageServerLimits {
    size_t maxConnections = 64;
    uint64_t maxBufferedBytes = uint64_t{256} << 20;
    std::chrono::milliseconds stall{10000};
    std::chrono::milliseconds idle{120000};
};
void SetMessageServerLimits(const MessageServerLimits& limits);
// Starts this process's listener when it runs none yet (creating a top-level window does).
bool StartMessageServer();
// Connections the listener serves now, and the WM_COPYDATA bytes they hold (for tests).
size_t MessageServerConnections();
uint64_t MessageServerBufferedBytes();

}  // namespace platform
