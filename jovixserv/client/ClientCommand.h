// CClientCommand: the base of the web-service commands. A command's web calls go in
// DoExecute; what the requester gets with the notification is GetData.
//
// The state and the result are atomic: Cancel (UI thread) may meet a command that the
// worker is just starting. A command cancelled before the worker takes it is skipped
// with result 1 (S_FALSE) and stays Cancelled; one that the worker has already taken runs
// to its end and gets the state of its outcome.
#pragma once

#include <atomic>

#include "jovixserv/client/IClientCommand.h"

class CClientCommand : public IClientCommand {
public:
    HRESULT SetNotify(const NotifyTarget& target) override;
    HRESULT Cancel() override;
    HRESULT Notify() override;
    HRESULT GetResult() override { return m_result.load(); }
    CommandState GetState() override { return m_state.load(); }
    NotifyTarget* GetNotify(NotifyTarget* target) override;
    HRESULT Execute(CSoapClientDriver* driver) override;

protected:
    CClientCommand() = default;

    // The command's web calls, on the worker. A ComException thrown here (a failed
    // dispatch call) ends the command with its code.
    virtual HRESULT DoExecute(CSoapClientDriver* driver) = 0;
    // Handed to the notify target as CommandNotification::data; none by default.
    virtual void* GetData() { return nullptr; }

private:
    std::atomic<HRESULT> m_result{S_OK};  // atomic
    NotifyTarget m_notify{nullptr, 0};  // UI thread only
    std::atomic<CommandState> m_state{CommandState::Ready};  // atomic
};
