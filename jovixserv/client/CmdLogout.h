// CCmdLogout: ends the session on the service.
#pragma once

#include "jovixserv/client/ClientCommand.h"

class CCmdLogout final : public CClientCommand {
public:
    CCmdLogout() = default;

protected:
    HRESULT DoExecute(CSoapClientDriver* driver) override;

private:

};
