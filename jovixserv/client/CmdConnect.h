// CCmdConnect: makes the SOAP client and reads the service description from the
// server address setting. Ends with 1 when the SOAP client cannot be made.
#pragma once

#include "jovixserv/client/ClientCommand.h"

class CCmdConnect final : public CClientCommand {
public:
    CCmdConnect() = default;

protected:
    HRESULT DoExecute(CSoapClientDriver* driver) override;

private:

};
