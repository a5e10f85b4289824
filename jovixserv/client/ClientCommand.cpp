/*
 * Carries a command through its life: SetNotify makes it ready, Execute takes it and records the
 * outcome, and Notify hands that outcome to the target window.
 */
#include "jovixserv/client/ClientCommand.h"

#include <new>

#include "jovixserv/common/ComException.h"
#include "platform/user/User.h"

HRESULT CClientCommand::SetNotify(const NotifyTarget& target) {
    m_notify = target;
    // Result and state start afresh, so a command that has finished or was cancelled can be posted
    // again.
    m_result = S_OK;
    m_state = CommandState::Ready;
    return S_OK;
}

HRESULT CClientCommand::Cancel() {
    m_state = CommandState::Cancelled;
    return S_OK;
}

HRESULT CClientCommand::Notify() {
    if (m_notify.window != nullptr && IsWindow(m_notify.window)) {
        CommandNotification notification{m_result.load(), m_notify.cookie, GetData()};
        // The notification lives on this stack frame; SendMessageW returns after the window has
        // handled it, so the receiver must not keep the pointer.
        SendMessageW(m_notify.window, WM_CLIENT_DONE, reinterpret_cast<WPARAM>(&notification), 0);
    }
    return S_OK;
}

NotifyTarget* CClientCommand::GetNotify(NotifyTarget* target) {
    if (target != nullptr) *target = m_notify;
    return target;
}

HRESULT CClientCommand::Execute(CSoapClientDriver* driver) {
    if (driver == nullptr) {
        m_result = E_INVALIDARG;
        return E_INVALIDARG;
    }
    // Take the command unless it was cancelled; a Cancel that comes later no longer skips it.
    CommandState state = m_state.load();
    // A failed exchange reloads `state`, so a Cancel that slips in after the first load is seen on
    // the next pass.
    do {
        if (state == CommandState::Cancelled) {
            m_result = kCommandCancelled;
            return kCommandCancelled;
        }
    } while (!m_state.compare_exchange_weak(state, CommandState::Running));

    HRESULT hr;
    try {
        hr = DoExecute(driver);
    } catch (const ComException& e) {
        hr = e.GetHResult();
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    // Stored before the state, so that a thread which sees the command finished also finds its
    // result.
    m_result = hr;
    m_state = FAILED(hr) ? CommandState::Failed : CommandState::Succeeded;
    return hr;
}
