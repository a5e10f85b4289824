// IClientCommand: one web call (or a few) packed into a reference-counted object that
// travels from the UI thread to the client worker and back (see CClientHost).
#pragma once

#include "jovixserv/client/ClientMessages.h"
#include "jovixserv/client/SoapClientDriver.h"
#include "jovixserv/common/IUnknownImpl.h"

class IClientCommand : public IUnknownImpl {
public:
    // State := Ready, result := 0, notify target := `target`.
    virtual HRESULT SetNotify(const NotifyTarget& target) = 0;
    // State := Cancelled: a command that has not run yet is skipped with result 1.
    virtual HRESULT Cancel() = 0;
    // Sends WM_CLIENT_DONE with a CommandNotification to the target window, if it is
    // one, and waits for it to return. Returns 0 in every case.
    virtual HRESULT Notify() = 0;
    virtual HRESULT GetResult() = 0;
    virtual CommandState GetState() = 0;
    // Copies the notify target into `target` and returns `target`.
    virtual NotifyTarget* GetNotify(NotifyTarget* target) = 0;
    // Runs the command once on the worker and returns its result.
    virtual HRESULT Execute(CSoapClientDriver* driver) = 0;
};
