// The web-service client's window messages and the records they carry.
#pragma once

#include "platform/kernel/HResult.h"
#include "platform/user/WinDef.h"

// Posted by the host to the executor window: wParam the IClientCommand, lParam 1 for an
// asynchronous call, 0 for a synchronous one.
constexpr UINT WM_CLIENT_EXECUTE = 0x0400 + 0x110;
// Posted by the executor to the host window after the command ran (same parameters);
// sent by IClientCommand::Notify to the requester's window with a CommandNotification*
// in wParam and 0 in lParam.
constexpr UINT WM_CLIENT_DONE = 0x0400 + 0x111;

enum class CommandState : std::int32_t {
    Ready = 0,  // new, or re-targeted by SetNotify
    Running = 1,
    Succeeded = 2,
    Cancelled = 3,
    Failed = 4,
};

// Where a command's completion goes. A null window, or one that is no longer a window,
// means nobody is notified; the cookie tells one window's requests apart.
struct NotifyTarget {
    HWND window;
    std::int32_t cookie;
};

// The result of a command cancelled before it ran: nothing was asked of the service, and
// the receiver has nothing to do.
constexpr HRESULT kCommandCancelled = S_FALSE;

// What the requester's window receives. `data` is valid only during the notification,
// except what a command hands over as a new allocation, which the receiver frees.
struct CommandNotification {
    HRESULT result;
    std::int32_t cookie;
    void* data;
};
