// CCmdIAmAlive: keeps the session alive.
#pragma once

#include "jovixserv/client/ClientCommand.h"

class CCmdIAmAlive final : public CClientCommand {
public:
    CCmdIAmAlive() = default;

protected:
    HRESULT DoExecute(CSoapClientDriver* driver) override;

private:

};
